#pragma once

// A script object: a Lua source text with its own interpreter state. Compiling runs the chunk
// once, which defines the script's handlers as global functions; a subroutine event then calls
// one handler with converted parameters and converts its answer back.
//
// Scripts get the safe parts of the Lua library (base without file loading and printing, string,
// table, math, utf8, coroutine), the value `null` for a null inside a list or record, and
// `app(name)` for the registered applications (Application.h). Values cross as follows:
// text <-> string, 'shor'/'long'/'magn'/'comp' <-> integer (an answer beyond 32 bits goes back
// as 'doub'), 'sing'/'doub' <-> float, booleans <-> boolean, 'null' <-> nil (or `null` inside a
// container), a list <-> a sequence, a record <-> a table keyed by strings (user fields) and by
// integers (keywords). Any other descriptor reaches the script as an opaque value and comes
// back unchanged.
//
// One object is used by one thread at a time; separate objects are independent.

#include "platform/osa/descriptor.h"

#include <QString>
#include <QVariantMap>

#include <optional>

struct lua_State;

namespace velmora::osa {

inline constexpr int kRuntimeErrorNumber = -2700;
inline constexpr int kUnknownHandlerNumber = -1708;
inline constexpr int kSyntaxErrorNumber = -2741;

inline constexpr const char* kErrorMessageKey = "NSAppleScriptErrorMessage";
inline constexpr const char* kErrorNumberKey = "NSAppleScriptErrorNumber";

class Script {
public:
    explicit Script(QString source);
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    const QString& source() const { return source_; }
    bool isCompiled() const { return state_ != nullptr; }

    // On failure fills the error dictionary (when given) and leaves the script uncompiled.
    bool compileAndReturnError(QVariantMap* errorInfo);

    // Runs a subroutine event (class 'ascr', ID 'psbr', handler name under 'snam', parameters
    // as a list under '----'), compiling first when needed. Nothing, with the error dictionary
    // filled, on a compile error, an unknown handler or a runtime error.
    std::optional<Descriptor> executeAppleEvent(const Descriptor& event, QVariantMap* errorInfo);

private:
    QString source_;
    lua_State* state_ = nullptr;
};

} // namespace velmora::osa
