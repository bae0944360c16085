/*
 * Runs script handlers for the access operations under one shared lock and reads their answers.
 * runStoredHandler takes a key's text from the script store once per process and keeps it; it then
 * compiles that text for each call or, while a CompiledHandlersScope is open on the thread, reuses
 * one compiled Script per key. Stored and inline runs both end in callLocked, which picks the
 * bridge entry point by parameter count. The rest shapes track fields into the handlers'
 * positional parameters and judges change and addition answers, keeping the last refusal per
 * thread until it is taken.
 */
#include "FrontUI/access/operations/stored_handlers.h"

#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/access/scripting/script_store.h"
#include "platform/foundation/threads.h"
#include "platform/osa/script.h"

#include <QHash>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::access {

namespace {

// A null text is nil: the bridge refuses it as an absent parameter.
QVariantList withNil(QVariantList parameters) {
    // Only null QString values become invalid QVariants; an empty non-null string still passes as
    // text.
    for (QVariant& p : parameters)
        if (p.metaType().id() == QMetaType::QString && p.toString().isNull())
            p = QVariant();
    return parameters;
}

// Null while no scope is open on this thread; the map belongs to the outermost
// CompiledHandlersScope and is keyed by store key.
thread_local std::map<QString, std::unique_ptr<osa::Script>>* compiledScripts = nullptr;

QVariant callLocked(osa::Script& script, const QString& handler, const QVariantList& parameters) {
    // The lock is taken only around execution; the Script was already built by the caller.
    foundation::Synchronized lock(QString::fromLatin1(kScriptLockToken));
    // A single parameter goes through its own entry point as itself, not as a one-element array.
    if (parameters.isEmpty())
        return executeHandler(script, handler);
    if (parameters.size() == 1)
        return executeHandlerWithParameter(script, handler, withNil(parameters).first());
    return executeHandlerWithParametersFromArray(script, handler, withNil(parameters));
}

} // namespace

QVariant runStoredHandler(const QString& key, const QString& handler,
                          const QVariantList& parameters) {
    // The store never changes while the program runs: each text is decoded once, not once per
    // item of a delete of thousands.
    static std::mutex decodedMutex;
    // Process-wide and guarded by decodedMutex, since any thread may ask for a key.
    static QHash<QString, QString> decoded;
    QString text;
    {
        std::lock_guard lock(decodedMutex);
        const auto found = decoded.constFind(key);
        if (found != decoded.constEnd()) {
            text = *found;
        } else {
            initScriptDir();
            text = script_dir->getScriptString(key);
            const StoredScript* entry = storedScript(key);
            // A key with no table entry is lower-cased as well; only an entry whose lowerCased is
            // false keeps its case.
            if (!entry || entry->lowerCased)
                text = text.toLower();
            decoded.insert(key, text);
        }
    }
    // Compiling and running happen after decodedMutex is released, so one slow handler does not
    // hold up other threads' text lookups.
    if (compiledScripts) {
        // operator[] inserts an empty pointer on the first use of a key, filled by the next line;
        // the compiled script lives until the scope closes.
        std::unique_ptr<osa::Script>& kept = (*compiledScripts)[key];
        if (!kept)
            kept = std::make_unique<osa::Script>(text);
        return callLocked(*kept, handler, parameters);
    }
    // Without a scope each call compiles its own Script, destroyed on return.
    osa::Script script(text);
    return callLocked(script, handler, parameters);
}

CompiledHandlersScope::CompiledHandlersScope() {
    // An inner scope only marks itself joined and leaves the outer map in place, so its destructor
    // does nothing.
    if (compiledScripts)
        joined_ = true;
    else
        compiledScripts = new std::map<QString, std::unique_ptr<osa::Script>>;
}

CompiledHandlersScope::~CompiledHandlersScope() {
    if (joined_)
        return;
    // Clears the thread's pointer and frees the map, and with it every Script compiled on this
    // thread.
    delete std::exchange(compiledScripts, nullptr);
}

QVariant runInlineHandler(const QString& source, const QString& handler,
                          const QVariantList& parameters) {
    osa::Script script(source);
    return callLocked(script, handler, parameters);
}

namespace {

// The positional order the handlers receive; trackFieldParameters and asksOnlyForUnwrittenFields
// share it.
const char* const kTrackFieldKeys[] = {"filename",   "fileartist",  "filealbum", "filegenre",
                                       "filerating", "fileyear",    "fileshow",  "filedescription",
                                       "fileseason", "filecomposer"};

} // namespace

QVariantList trackFieldParameters(const QVariantMap& fields) {
    QVariantList out;
    for (const char* key : kTrackFieldKeys) {
        const QVariant value = fields.value(QString::fromLatin1(key));
        // {"filerating": 60} gives "60" in fifth place and kAbsentField in the other nine.
        out.append(value.isValid() && !value.isNull()
                       ? QVariant(value.toString())
                       : QVariant(QString::fromLatin1(kAbsentField)));
    }
    return out;
}

bool asksOnlyForUnwrittenFields(const QVariantMap& fields) {
    // An empty edit asks for nothing, so it does not count as asking only for unwritten fields.
    if (fields.isEmpty())
        return false;
    for (const char* key : kTrackFieldKeys)
        if (fields.contains(QString::fromLatin1(key)))
            return false;
    return true;
}

namespace {
// Per thread, so one thread never takes the reason for another thread's refused change.
thread_local QString lastRefusal;
} // namespace

bool isChangeDone(const QVariant& answer) {
    const bool text = answer.metaType().id() == QMetaType::QString;
    const bool done = text && answer.toString() == QLatin1String("0");
    // Cleared on success and on any non-text answer: the text "1" fails and keeps "1", while the
    // integer 0 fails and keeps nothing.
    lastRefusal = done || !text ? QString() : answer.toString();
    return done;
}

QString takeChangeRefusal() {
    return std::exchange(lastRefusal, QString());
}

std::optional<QVariantMap> additionRecord(const QVariant& answer) {
    // Only a map answer counts, and a "fileid" that is missing or the text "nil" means nothing was
    // added; the other keys pass through unchanged.
    if (answer.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap record = answer.toMap();
    const QVariant id = record.value(QStringLiteral("fileid"));
    if (!id.isValid() || id.toString() == QLatin1String("nil"))
        return std::nullopt;
    return record;
}

} // namespace velmora::access
