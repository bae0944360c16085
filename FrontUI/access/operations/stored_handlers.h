#pragma once

// The calling pattern of every operation that runs a stored handler: the text of its key,
// lower-cased where the store's table says so, compiled afresh (see CompiledHandlersScope) and
// called under "g_script_lock". Script errors pass on as BridgeException; nothing here catches
// them.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace velmora::access {

inline constexpr const char* kScriptLockToken = "g_script_lock";
// What a handler gets in place of a field the caller left out.
inline constexpr const char* kAbsentField = "nil_just_for_recognise";

QVariant runStoredHandler(const QString& key, const QString& handler,
                          const QVariantList& parameters);
// While one lives, the stored handlers run on this thread are compiled once and each compiled
// script serves every later call of the same key: a delete of thousands of rows runs one
// handler per row. The handlers keep no state of their own between calls. One opened inside
// another joins it.
class CompiledHandlersScope {
public:
    CompiledHandlersScope();
    ~CompiledHandlersScope();
    CompiledHandlersScope(const CompiledHandlersScope&) = delete;
    CompiledHandlersScope& operator=(const CompiledHandlersScope&) = delete;

private:
    bool joined_ = false;
};
// A script text of our own, run through one handler under the lock.
QVariant runInlineHandler(const QString& source, const QString& handler,
                          const QVariantList& parameters = {});

// The ten fields of an edit or an addition in the order the handlers take them, absent ones
// as kAbsentField and the rating as its text.
QVariantList trackFieldParameters(const QVariantMap& fields);
// Whether an edit asks for something while holding none of those fields ("albumrating"
// alone): there is nothing a handler could write.
bool asksOnlyForUnwrittenFields(const QVariantMap& fields);

// A change succeeded only when the handler answered exactly the text "0"; any other text is
// the reason it was refused, kept for changeRefusal.
bool isChangeDone(const QVariant& answer);
// The reason the last change judged on this thread was refused, when its handler told one;
// empty once taken.
QString takeChangeRefusal();
// The record of an addition, or nothing when there is none or its "fileid" is "nil".
std::optional<QVariantMap> additionRecord(const QVariant& answer);

} // namespace velmora::access
