/*
 * Runs a script source in a Lua interpreter with a reduced library set and answers subroutine
 * events by calling the global Lua function named in the event. pushDescriptor turns descriptors
 * into Lua values and toDescriptor turns them back: lists become sequences, records become tables
 * carrying a shared marker metatable, and other types travel as userdata copies. Scripts reach
 * applications through app(name), whose objects look up commands on index and hand back closures
 * that convert arguments, run the command and convert its answer. The Lua state is built once by
 * compileAndReturnError, kept in state_ for later events and closed by the destructor. Errors
 * travel inside Lua as a two-slot table of message and number, and reach the caller as an error
 * dictionary.
 */
#include "platform/osa/script.h"

#include "platform/osa/application.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

// Lua reports errors by longjmp. Every C function it calls goes through guarded(), which turns
// C++ exceptions into Lua errors, and none keeps an object with a destructor alive across a Lua
// call that may raise.

namespace velmora::osa {

namespace {

// Registry keys and the null marker: addresses unique to this file.
char descriptorMetaKey;
char applicationMetaKey;
char recordMetaKey;
char errorMetaKey;
// Pushed as the global `null` and used for nulls nested in tables, where nil would drop the entry.
char nullMarker;

// Limits recursion in both directions of conversion; going deeper throws ConversionError.
constexpr int kMaxDepth = 200;
// A leading '=' makes Lua show the rest of the name verbatim in error messages.
constexpr const char* kChunkName = "=script";

// executeAppleEvent catches this directly when converting an answer outside a protected call;
// inside guarded it is a std::exception and so gets kRuntimeErrorNumber.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Built by placement new inside a full userdata; its destructor runs only through the __gc
// metamethod, and the shared_ptr keeps the application alive while the script holds the object.
struct ApplicationHandle {
    std::shared_ptr<const Application> application;
    QString name;
};

template <int (*Body)(lua_State*)> int guarded(lua_State* L);

// The metatable lets errorFromTop tell this table apart from other error values and lets tostring
// print slot 1.
void pushErrorObject(lua_State* L, const char* message, int number) {
    lua_createtable(L, 2, 0);
    lua_pushstring(L, message);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, number);
    lua_rawseti(L, -2, 2);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &errorMetaKey);
    lua_setmetatable(L, -2);
}

// results starts at -1, so any caught exception leaves it negative with the error object on top of
// the stack.
template <int (*Body)(lua_State*)> int guarded(lua_State* L) {
    int results = -1;
    try {
        results = Body(L);
    } catch (const ScriptError& e) {
        pushErrorObject(L, e.what(), e.number());
    } catch (const std::exception& e) {
        pushErrorObject(L, e.what(), kRuntimeErrorNumber);
    } catch (...) {
        pushErrorObject(L, "unexpected failure", kRuntimeErrorNumber);
    }
    // lua_error longjmps, so it is called only after the catch block has ended and the exception
    // object has been destroyed.
    if (results < 0) {
        return lua_error(L);
    }
    return results;
}

// Raw equality with the table stored under `key` in the registry. A value without a metatable
// gives false and leaves the stack unchanged; otherwise both pushed tables are popped.
bool hasMetatable(lua_State* L, int index, const void* key) {
    if (!lua_getmetatable(L, index)) {
        return false;
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// Throws rather than raising a Lua error, so that conversion code can run outside a protected
// call.
void reserveStack(lua_State* L, int needed) {
    if (!lua_checkstack(L, needed)) {
        throw ConversionError("the value is nested too deeply");
    }
}

// Widens through 'comp' so that a 'magn' above INT32_MAX stays positive; a value that does not
// coerce reads as 0.
std::int64_t int64Of(const Descriptor& d) {
    std::int64_t value = 0;
    if (auto wide = d.coerceToDescriptorType(kSInt64)) {
        std::memcpy(&value, wide->data().constData(), sizeof value);
    }
    return value;
}

// The explicit length keeps embedded NUL characters.
void pushText(lua_State* L, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    lua_pushlstring(L, utf8.constData(), std::size_t(utf8.size()));
}

// Pushes a user-field key; false (nothing pushed) when it cannot key a table.
bool pushKey(lua_State* L, const Descriptor& key) {
    const DescType type = key.descriptorType();
    if (isTextType(type)) {
        pushText(L, key.stringValue());
        return true;
    }
    // An integer key becomes an integer table key, which tableToDescriptor later reads as a
    // keyword, not as a user field.
    if (isIntegerType(type)) {
        lua_pushinteger(L, int64Of(key));
        return true;
    }
    return false;
}

// Pushes exactly one value or throws; depth counts the nesting of tables.
void pushDescriptor(lua_State* L, const Descriptor& d, int depth) {
    if (depth > kMaxDepth) {
        throw ConversionError("the value is nested too deeply");
    }
    // Leaves room for a table, a key, a value and one spare slot; each level of recursion reserves
    // again.
    reserveStack(L, 4);
    switch (const DescType type = d.descriptorType()) {
    case kNull:
        // At the top, a null reads as nil for a handler parameter or a command answer; inside a
        // table the marker keeps the slot, so a list (1, null, 3) keeps length 3.
        if (depth == 0) {
            lua_pushnil(L);
        } else {
            lua_pushlightuserdata(L, &nullMarker);
        }
        return;
    case kBoolean:
    case kTrue:
    case kFalse:
        lua_pushboolean(L, d.booleanValue());
        return;
    case kSInt16:
    case kSInt32:
    case kUInt32:
    case kSInt64:
        lua_pushinteger(L, int64Of(d));
        return;
    case kFloat32:
    case kFloat64:
    case kLongDouble:
        lua_pushnumber(L, d.float64Value());
        return;
    case kList:
        // Preallocates the array part; Lua index i holds descriptor item i, since both count from
        // 1.
        lua_createtable(L, d.numberOfItems(), 0);
        for (int i = 1; i <= d.numberOfItems(); ++i) {
            pushDescriptor(L, *d.descriptorAtIndex(i), depth + 1);
            lua_rawseti(L, -2, i);
        }
        return;
    case kRecord:
        lua_createtable(L, 0, d.numberOfItems());
        for (int i = 1; i <= d.numberOfItems(); ++i) {
            const Descriptor item = *d.descriptorAtIndex(i);
            const DescType keyword = d.keywordForDescriptorAtIndex(i);
            // The 'usrf' list alternates key and value. A trailing odd item is left out by the j +
            // 1 bound, and pairs whose key is neither text nor integer are skipped.
            if (keyword == kUserFields && item.isList()) {
                for (int j = 1; j + 1 <= item.numberOfItems(); j += 2) {
                    if (pushKey(L, *item.descriptorAtIndex(j))) {
                        pushDescriptor(L, *item.descriptorAtIndex(j + 1), depth + 1);
                        lua_rawset(L, -3);
                    }
                }
            } else {
                // The key is the unsigned four-character code, which lies within 0..UINT32_MAX and
                // so reads back as a keyword.
                lua_pushinteger(L, lua_Integer(keyword));
                pushDescriptor(L, item, depth + 1);
                lua_rawset(L, -3);
            }
        }
        // The mark keeps a record a record on the way back, even when it looks like a list.
        lua_rawgetp(L, LUA_REGISTRYINDEX, &recordMetaKey);
        lua_setmetatable(L, -2);
        return;
    default:
        if (isTextType(type)) {
            pushText(L, d.stringValue());
            return;
        }
        // Dates, events and types the host does not know pass through untouched.
        new (lua_newuserdatauv(L, sizeof(Descriptor), 0)) Descriptor(d);
        lua_rawgetp(L, LUA_REGISTRYINDEX, &descriptorMetaKey);
        lua_setmetatable(L, -2);
        return;
    }
}

// Converts the Lua value at `index` (absolute). Throws ConversionError, never raises a Lua
// error, so it can run outside a protected call.
Descriptor toDescriptor(lua_State* L, int index, int depth, std::vector<const void*>& path);

// `path` holds the tables being converted on the way down, so a table nested inside itself throws,
// while one table reached twice through siblings is converted twice.
Descriptor tableToDescriptor(lua_State* L, int index, int depth, std::vector<const void*>& path) {
    const void* identity = lua_topointer(L, index);
    if (std::find(path.begin(), path.end(), identity) != path.end()) {
        throw ConversionError("a table that contains itself cannot be converted");
    }
    path.push_back(identity);
    reserveStack(L, 4);

    // A marked table skips the sequence test and always becomes a record.
    const bool markedRecord = hasMetatable(L, index, &recordMetaKey);
    lua_Integer count = 0;
    bool sequence = !markedRecord;
    // First pass: counts every entry and checks that all keys are integers.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++count;
        lua_pop(L, 1);
        if (sequence && !lua_isinteger(L, -1)) {
            sequence = false;
        }
    }
    // Second pass: count distinct integer keys that all lie in 1..count must be exactly 1..count.
    // Example: {[1]=a, [3]=b} has count 2, and key 3 makes it a record. An empty table becomes an
    // empty list.
    if (sequence) {
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const lua_Integer key = lua_tointeger(L, -2);
            lua_pop(L, 1);
            if (key < 1 || key > count) {
                sequence = false;
                // Leaving lua_next early leaves its key on the stack, so it is popped here.
                lua_pop(L, 1);
                break;
            }
        }
    }

    Descriptor result;
    if (sequence) {
        result = Descriptor::listDescriptor();
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, index, i);
            // Index 0 appends, keeping Lua order; lua_gettop gives the absolute index of the value
            // just pushed.
            result.insertDescriptor(toDescriptor(L, lua_gettop(L), depth + 1, path), 0);
            lua_pop(L, 1);
        }
    } else {
        std::vector<std::pair<DescType, Descriptor>> keywords;
        std::vector<std::pair<QString, Descriptor>> fields;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const int value = lua_gettop(L);
            const int key = value - 1;
            // The type is checked first because lua_tolstring on a number key would turn it into a
            // string in place and break lua_next.
            if (lua_type(L, key) == LUA_TSTRING) {
                std::size_t size = 0;
                const char* text = lua_tolstring(L, key, &size);
                fields.emplace_back(QString::fromUtf8(text, qsizetype(size)),
                                    toDescriptor(L, value, depth + 1, path));
            } else if (lua_isinteger(L, key) && lua_tointeger(L, key) >= 0 &&
                       lua_tointeger(L, key) <= lua_Integer(UINT32_MAX)) {
                keywords.emplace_back(DescType(lua_tointeger(L, key)),
                                      toDescriptor(L, value, depth + 1, path));
            } else {
                throw ConversionError(std::string("a table with a ") +
                                      lua_typename(L, lua_type(L, key)) +
                                      " key that is not a keyword cannot be converted");
            }
            // Pops the value and keeps the key for the next lua_next.
            lua_pop(L, 1);
        }
        // Sorted, so the same table always gives the same record.
        std::sort(keywords.begin(), keywords.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(fields.begin(), fields.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        result = Descriptor::recordDescriptor();
        for (const auto& [keyword, value] : keywords) {
            result.setDescriptor(value, keyword);
        }
        // String keys go into one 'usrf' list of alternating key and value, the layout
        // pushDescriptor reads. Example: {b=2, a=1} gives ("a", 1, "b", 2).
        if (!fields.empty()) {
            Descriptor userFields = Descriptor::listDescriptor();
            for (const auto& [key, value] : fields) {
                userFields.insertDescriptor(Descriptor::descriptorWithString(key), 0);
                userFields.insertDescriptor(value, 0);
            }
            result.setDescriptor(userFields, kUserFields);
        }
    }
    path.pop_back();
    return result;
}

Descriptor toDescriptor(lua_State* L, int index, int depth, std::vector<const void*>& path) {
    if (depth > kMaxDepth) {
        throw ConversionError("the value is nested too deeply");
    }
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
        return Descriptor::nullDescriptor();
    case LUA_TBOOLEAN:
        return Descriptor::descriptorWithBoolean(lua_toboolean(L, index));
    case LUA_TNUMBER:
        if (lua_isinteger(L, index)) {
            const lua_Integer value = lua_tointeger(L, index);
            // Integers within int32 become 'long'; larger ones become 'doub', so 2^40 reads as
            // 1099511627776.0, and past 2^53 low digits are lost.
            if (value >= INT32_MIN && value <= INT32_MAX) {
                return Descriptor::descriptorWithInt32(std::int32_t(value));
            }
            return Descriptor::descriptorWithFloat64(double(value));
        }
        // A Lua float always becomes 'doub', even 2.0.
        return Descriptor::descriptorWithFloat64(lua_tonumber(L, index));
    case LUA_TSTRING: {
        std::size_t size = 0;
        const char* text = lua_tolstring(L, index, &size);
        return Descriptor::descriptorWithString(QString::fromUtf8(text, qsizetype(size)));
    }
    case LUA_TTABLE:
        return tableToDescriptor(L, index, depth, path);
    case LUA_TLIGHTUSERDATA:
        // Any other light userdata falls through to the error below.
        if (lua_touserdata(L, index) == &nullMarker) {
            return Descriptor::nullDescriptor();
        }
        break;
    case LUA_TUSERDATA:
        if (hasMetatable(L, index, &descriptorMetaKey)) {
            return *static_cast<const Descriptor*>(lua_touserdata(L, index));
        }
        if (hasMetatable(L, index, &applicationMetaKey)) {
            throw ConversionError("an application object cannot be converted");
        }
        break;
    default:
        break;
    }
    // For example, a function gives "a function cannot be converted".
    throw ConversionError(std::string("a ") + lua_typename(L, lua_type(L, index)) +
                          " cannot be converted");
}

// Makes the index absolute, since values pushed during conversion would shift a negative index,
// and starts an empty path.
Descriptor toDescriptor(lua_State* L, int index) {
    std::vector<const void*> path;
    return toDescriptor(L, lua_absindex(L, index), 0, path);
}

// app(name) and the application objects.

int callCommand(lua_State* L) {
    // Upvalue 1 is the application object and upvalue 2 is the command name, both set by
    // applicationIndex.
    auto* handle = static_cast<ApplicationHandle*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Both app(x):cmd(...) and app(x).cmd(...) work.
    const int first = lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1;
    Arguments arguments;
    for (int i = first; i <= lua_gettop(L); ++i) {
        // A ConversionError here goes up to guarded and is raised as a Lua error with
        // kRuntimeErrorNumber.
        arguments.append(toDescriptor(L, i));
    }
    std::size_t size = 0;
    const char* name = lua_tolstring(L, lua_upvalueindex(2), &size);
    // The name is looked up again; applicationIndex found it when it made this closure.
    const Command* command = handle->application->command(QString::fromUtf8(name, qsizetype(size)));
    const Descriptor answer = (*command)(arguments);
    // Clears the arguments so the answer is the only value returned.
    lua_settop(L, 0);
    pushDescriptor(L, answer, 0);
    return 1;
}

// __index metamethod: slot 1 is the userdata and slot 2 the key. Non-string keys and unknown names
// throw ScriptError with kUnknownHandlerNumber, and each lookup makes a new closure.
int applicationIndex(lua_State* L) {
    auto* handle = static_cast<ApplicationHandle*>(lua_touserdata(L, 1));
    if (lua_type(L, 2) != LUA_TSTRING) {
        throw ScriptError(
            QStringLiteral("application \"%1\" has no such command").arg(handle->name),
            kUnknownHandlerNumber);
    }
    if (handle->application->command(QString::fromUtf8(lua_tostring(L, 2))) == nullptr) {
        throw ScriptError(QStringLiteral("application \"%1\" doesn't understand the \"%2\" message")
                              .arg(handle->name, QString::fromUtf8(lua_tostring(L, 2))),
                          kUnknownHandlerNumber);
    }
    // The object as an upvalue keeps its handle alive for as long as the closure exists.
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &guarded<callCommand>, 2);
    return 1;
}

// Lua frees userdata memory without running C++ destructors, so __gc does it here.
int collectApplication(lua_State* L) {
    static_cast<ApplicationHandle*>(lua_touserdata(L, 1))->~ApplicationHandle();
    return 0;
}

int collectDescriptor(lua_State* L) {
    static_cast<Descriptor*>(lua_touserdata(L, 1))->~Descriptor();
    return 0;
}

int app(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        throw ScriptError(QStringLiteral("app() needs the name of an application"),
                          kRuntimeErrorNumber);
    }
    const QString name = QString::fromUtf8(lua_tostring(L, 1));
    auto application = registeredApplication(name);
    if (!application) {
        throw ScriptError(QStringLiteral("application \"%1\" is not available").arg(name),
                          kRuntimeErrorNumber);
    }
    // The metatable is set right after construction so that __gc will destroy the handle; the name
    // is kept for messages.
    new (lua_newuserdatauv(L, sizeof(ApplicationHandle), 0))
        ApplicationHandle{std::move(application), name};
    lua_rawgetp(L, LUA_REGISTRYINDEX, &applicationMetaKey);
    lua_setmetatable(L, -2);
    return 1;
}

// __tostring gives slot 1, the message.
int errorToString(lua_State* L) {
    lua_rawgeti(L, 1, 1);
    return 1;
}

// Stored in the registry under the address `key`, where lua_rawgetp finds it again.
void newMetatable(lua_State* L, const void* key, std::initializer_list<luaL_Reg> methods) {
    lua_newtable(L);
    for (const luaL_Reg& method : methods) {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable"); // scripts cannot reach or swap it
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

// Runs under lua_pcall through guarded, because opening libraries can raise. With its last
// argument 1, luaL_requiref also sets each library as a global, and the copy it leaves on the
// stack is popped.
int openSandbox(lua_State* L) {
    const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_STRLIBNAME, luaopen_string},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    // Loading code (bytecode included) and writing to the terminal stay out of reach.
    for (const char* name : {"dofile", "loadfile", "load", "print", "warn"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    newMetatable(L, &descriptorMetaKey, {{"__gc", &collectDescriptor}});
    newMetatable(L, &applicationMetaKey,
                 {{"__gc", &collectApplication}, {"__index", &guarded<applicationIndex>}});
    // Empty: it serves only as the mark that keeps a record a record.
    newMetatable(L, &recordMetaKey, {});
    newMetatable(L, &errorMetaKey, {{"__tostring", &errorToString}});
    lua_pushcfunction(L, &guarded<app>);
    lua_setglobal(L, "app");
    // Lets scripts put a null inside a table.
    lua_pushlightuserdata(L, &nullMarker);
    lua_setglobal(L, "null");
    return 0;
}

QVariantMap errorDictionary(const QString& message, int number) {
    return {{QString::fromLatin1(kErrorMessageKey), message},
            {QString::fromLatin1(kErrorNumberKey), number}};
}

// The error value on top of the stack as an error dictionary; pops it.
QVariantMap errorFromTop(lua_State* L, int defaultNumber) {
    QString message;
    int number = defaultNumber;
    // Plain strings, such as syntax errors and error("x"), keep defaultNumber.
    if (lua_type(L, -1) == LUA_TSTRING) {
        message = QString::fromUtf8(lua_tostring(L, -1));
    } else if (lua_type(L, -1) == LUA_TTABLE && hasMetatable(L, -1, &errorMetaKey)) {
        lua_rawgeti(L, -1, 1);
        message = QString::fromUtf8(lua_tostring(L, -1));
        lua_rawgeti(L, -2, 2);
        number = int(lua_tointeger(L, -1));
        lua_pop(L, 2);
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        message = lua_isinteger(L, -1) ? QString::number(lua_tointeger(L, -1))
                                       : QString::number(lua_tonumber(L, -1));
    } else {
        // Example: error({}) gives "error object is a table value".
        message = QStringLiteral("error object is a %1 value")
                      .arg(QString::fromLatin1(luaL_typename(L, -1)));
    }
    lua_pop(L, 1);
    return errorDictionary(message, number);
}

// Does nothing when the caller passed no error map.
void fill(QVariantMap* errorInfo, QVariantMap error) {
    if (errorInfo) {
        *errorInfo = std::move(error);
    }
}

// Passed to callHandler as light userdata; `parameters` points at a local of executeAppleEvent,
// which lives for the whole protected call. `unknown` is set when the global is not a function.
struct HandlerCall {
    QByteArray name;
    const Descriptor* parameters;
    bool unknown = false;
};

// Runs inside lua_pcall, so errors from the handler, from conversion and from the stack check all
// come back as the pcall status.
int callHandler(lua_State* L) {
    auto* call = static_cast<HandlerCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushglobaltable(L);
    lua_pushlstring(L, call->name.constData(), std::size_t(call->name.size()));
    // Any non-function, nil included, marks the handler unknown; the 0 results are padded by pcall
    // to one nil.
    if (lua_rawget(L, 1) != LUA_TFUNCTION) {
        call->unknown = true;
        return 0;
    }
    const int count = call->parameters->numberOfItems();
    // One slot for the function plus one per parameter; this check raises a Lua error rather than
    // throwing.
    luaL_checkstack(L, count + 1, "too many parameters");
    for (int i = 1; i <= count; ++i) {
        pushDescriptor(L, *call->parameters->descriptorAtIndex(i), 0);
    }
    // An unprotected call, so errors reach the pcall in executeAppleEvent; a handler that returns
    // nothing gives nil.
    lua_call(L, count, 1);
    return 1;
}

} // namespace

// Only stores the source; compilation waits for compileAndReturnError.
Script::Script(QString source) : source_(std::move(source)) {}

Script::~Script() {
    if (state_) {
        lua_close(state_);
    }
}

// Once state_ is set this returns true at once. Otherwise it builds a state, opens the sandbox,
// loads the text and runs the chunk once so its global handlers exist; any failure closes the
// state, and the next call starts over.
bool Script::compileAndReturnError(QVariantMap* errorInfo) {
    if (state_) {
        return true;
    }
    lua_State* L = luaL_newstate();
    if (!L) {
        fill(errorInfo, errorDictionary(QStringLiteral("not enough memory"), kRuntimeErrorNumber));
        return false;
    }
    lua_pushcfunction(L, &guarded<openSandbox>);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fill(errorInfo, errorFromTop(L, kRuntimeErrorNumber));
        lua_close(L);
        return false;
    }
    const QByteArray text = source_.toUtf8();
    // Text only: precompiled chunks could break the interpreter.
    if (luaL_loadbufferx(L, text.constData(), std::size_t(text.size()), kChunkName, "t") !=
        LUA_OK) {
        // Load failures get kSyntaxErrorNumber; failures while running the chunk get
        // kRuntimeErrorNumber.
        fill(errorInfo, errorFromTop(L, kSyntaxErrorNumber));
        lua_close(L);
        return false;
    }
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fill(errorInfo, errorFromTop(L, kRuntimeErrorNumber));
        lua_close(L);
        return false;
    }
    state_ = L;
    return true;
}

// Takes only events of class 'ascr' with ID 'psbr' and a 'snam' parameter. The direct object
// becomes the parameter list, and a missing one or one that does not coerce gives an empty list.
std::optional<Descriptor> Script::executeAppleEvent(const Descriptor& event,
                                                    QVariantMap* errorInfo) {
    if (!compileAndReturnError(errorInfo)) {
        return std::nullopt;
    }
    const auto name = event.paramDescriptorForKeyword(kSubroutineName);
    if (!event.isEvent() || event.eventClass() != kScriptSuite ||
        event.eventID() != kSubroutineEvent || !name) {
        fill(errorInfo, errorDictionary(QStringLiteral("the script does not handle this event"),
                                        kUnknownHandlerNumber));
        return std::nullopt;
    }
    const Descriptor parameters = event.paramDescriptorForKeyword(kDirectObject)
                                      .value_or(Descriptor::listDescriptor())
                                      .coerceToDescriptorType(kList)
                                      .value_or(Descriptor::listDescriptor());
    const QString handler = name->stringValue();
    HandlerCall call{handler.toUtf8(), &parameters};

    // The state persists between events, so the stack is cleared before each call.
    lua_State* L = state_;
    lua_settop(L, 0);
    lua_pushcfunction(L, &guarded<callHandler>);
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        fill(errorInfo, errorFromTop(L, kRuntimeErrorNumber));
        lua_settop(L, 0);
        return std::nullopt;
    }
    // Checked before conversion, since an unknown handler also leaves a nil result.
    if (call.unknown) {
        lua_settop(L, 0);
        fill(errorInfo,
             errorDictionary(
                 QStringLiteral("script doesn't understand the \"%1\" message").arg(handler),
                 kUnknownHandlerNumber));
        return std::nullopt;
    }
    std::optional<Descriptor> answer;
    try {
        // Converted outside a protected call because toDescriptor only throws; on failure `answer`
        // stays empty. A nil result gives the null descriptor.
        answer = toDescriptor(L, -1);
    } catch (const ConversionError& e) {
        fill(errorInfo,
             errorDictionary(
                 QStringLiteral("can't return the answer: %1").arg(QString::fromUtf8(e.what())),
                 kRuntimeErrorNumber));
    }
    // Empties the stack, the result included, so the state is left empty between events.
    lua_settop(L, 0);
    return answer;
}

} // namespace velmora::osa
