/*
 * Runs Lua source through Script, which compiles it and answers subroutine Apple events by calling
 * the global function they name. Failures are reported in a QVariantMap under kErrorNumberKey and
 * kErrorMessageKey. The helpers build each call as a kScriptSuite/kSubroutineEvent event with the
 * handler name under kSubroutineName and a parameter list as the direct object, so every test
 * reaches executeAppleEvent through run(). Descriptors become Lua values on the way in and
 * descriptors again on the way out, and the tests pin that mapping, its failures, the libraries
 * left open and per-script state. The fixture registers an Application whose commands scripts
 * reach through app(name).
 */
#include "platform/osa/application.h"
#include "platform/osa/script.h"

#include <gtest/gtest.h>

using namespace velmora::osa;

namespace {

Descriptor text(const char* s) {
    return Descriptor::descriptorWithString(QString::fromUtf8(s));
}

// Each item is inserted at index 0, which appends, so the list keeps the order of the initializer.
Descriptor listOf(std::initializer_list<Descriptor> items) {
    Descriptor list = Descriptor::listDescriptor();
    for (const Descriptor& item : items) {
        list.insertDescriptor(item, 0);
    }
    return list;
}

// The parameters travel as one list under kDirectObject, yet the handler receives them as separate
// arguments, as echo(...) below shows.
Descriptor subroutine(const char* name, const Descriptor& parameters) {
    Descriptor event = Descriptor::appleEventWithEventClass(
        kScriptSuite, kSubroutineEvent, Descriptor(kProcessID, QByteArray(4, '\0')), -1, 0);
    event.setParamDescriptor(text(name), kSubroutineName);
    event.setParamDescriptor(parameters, kDirectObject);
    return event;
}

struct Outcome {
    std::optional<Descriptor> answer;
    QVariantMap error;
    // A missing key gives an invalid QVariant, so number() is 0 and message() is empty when no
    // error was reported.
    int number() const { return error.value(QString::fromLatin1(kErrorNumberKey)).toInt(); }
    QString message() const {
        return error.value(QString::fromLatin1(kErrorMessageKey)).toString();
    }
};

// executeAppleEvent returns an empty optional on failure and fills the map through the pointer.
// Keeping the answer and the error together lets each test check both.
Outcome run(Script& script, const char* handler,
            std::initializer_list<Descriptor> parameters = {}) {
    Outcome outcome;
    outcome.answer =
        script.executeAppleEvent(subroutine(handler, listOf(parameters)), &outcome.error);
    return outcome;
}

// This overload makes a fresh Script for every call, so no state carries over between calls.
Outcome run(const char* source, const char* handler,
            std::initializer_list<Descriptor> parameters = {}) {
    Script script(QString::fromUtf8(source));
    return run(script, handler, parameters);
}

} // namespace

TEST(Script, ErrorsCarryThePlatformNumbers) {
    // The unbalanced parenthesis makes compilation fail and the script stays uncompiled. Executing
    // it later reports the syntax error number again instead of running anything.
    Script broken(QStringLiteral("function f( return 1 end"));
    QVariantMap error;
    EXPECT_FALSE(broken.compileAndReturnError(&error));
    EXPECT_EQ(error.value(QString::fromLatin1(kErrorNumberKey)).toInt(), kSyntaxErrorNumber);
    EXPECT_FALSE(error.value(QString::fromLatin1(kErrorMessageKey)).toString().isEmpty());
    EXPECT_FALSE(broken.isCompiled());
    EXPECT_EQ(run(broken, "f").number(), kSyntaxErrorNumber);

    // An error raised while the chunk itself runs counts as a runtime error, even though no
    // handler was reached.
    EXPECT_EQ(run("error('at load')", "f").number(), kRuntimeErrorNumber);

    // The handler's own message reaches the caller: 'bad ' .. x with x = 'input' must appear as
    // 'bad input'.
    const Outcome failed = run("function f(x) error('bad ' .. x) end", "f", {text("input")});
    EXPECT_FALSE(failed.answer);
    EXPECT_EQ(failed.number(), kRuntimeErrorNumber);
    EXPECT_TRUE(failed.message().contains(QStringLiteral("bad input")));

    // Calling an undefined handler gives kUnknownHandlerNumber, and the message names the handler
    // in double quotes.
    const Outcome unknown = run("function f() end", "g");
    EXPECT_EQ(unknown.number(), kUnknownHandlerNumber);
    EXPECT_TRUE(unknown.message().contains(QStringLiteral("\"g\"")));
    // A global that is not a function is no handler either.
    EXPECT_EQ(run("g = 3", "g").number(), kUnknownHandlerNumber);
    // Precompiled chunks are refused: they could break the interpreter.
    EXPECT_EQ(run("\x1bLua", "f").number(), kSyntaxErrorNumber);
    // The empty script compiles and understands nothing.
    EXPECT_EQ(run("", "anything").number(), kUnknownHandlerNumber);
}

TEST(Script, RejectsEventsOtherThanASubroutineCall) {
    Script script(QStringLiteral("function f() return 1 end"));
    QVariantMap error;
    // Class 'core' with ID 'getd' is not a subroutine call, so 'f' is not run even though it
    // exists. A plain text descriptor is refused as well, with a null error pointer accepted.
    Descriptor other = Descriptor::appleEventWithEventClass(
        fourCharCode("core"), fourCharCode("getd"), Descriptor(), -1, 0);
    other.setParamDescriptor(text("f"), kSubroutineName);
    EXPECT_FALSE(script.executeAppleEvent(other, &error));
    EXPECT_EQ(error.value(QString::fromLatin1(kErrorNumberKey)).toInt(), kUnknownHandlerNumber);
    EXPECT_FALSE(script.executeAppleEvent(text("f"), nullptr));
}

TEST(Script, AnswersComeBackInTheirDescriptorTypes) {
    const char* source = R"(
        function str() return "Grüße" end
        function small() return -7 end
        function wide() return 1 << 40 end
        function real() return 0.25 end
        function yes() return true end
        function nothing() end
        function seq() return {"a", 2, {3}} end
        function rec() return {name = "x", count = 2} end
        function empty() return {} end
        function withnull() return {1, null, 3} end
    )";
    Script script(QString::fromUtf8(source));
    // Integers in the 32-bit range come back as Int32, while 1 << 40 does not fit and comes back
    // as Float64. A function that returns nothing answers with nullDescriptor.
    EXPECT_EQ(*run(script, "str").answer, text("Grüße"));
    EXPECT_EQ(*run(script, "small").answer, Descriptor::descriptorWithInt32(-7));
    EXPECT_EQ(*run(script, "wide").answer, Descriptor::descriptorWithFloat64(double(1LL << 40)));
    EXPECT_EQ(*run(script, "real").answer, Descriptor::descriptorWithFloat64(0.25));
    EXPECT_EQ(*run(script, "yes").answer, Descriptor::descriptorWithBoolean(true));
    EXPECT_EQ(*run(script, "nothing").answer, Descriptor::nullDescriptor());
    // A Lua sequence becomes a list, and nested tables become nested lists.
    EXPECT_EQ(*run(script, "seq").answer, listOf({text("a"), Descriptor::descriptorWithInt32(2),
                                                  listOf({Descriptor::descriptorWithInt32(3)})}));
    // A string-keyed table becomes a record with one kUserFields list of alternating keys and
    // values. The expected order here is count then name, the reverse of the order in the source.
    Descriptor record = Descriptor::recordDescriptor();
    record.setDescriptor(
        listOf({text("count"), Descriptor::descriptorWithInt32(2), text("name"), text("x")}),
        kUserFields);
    EXPECT_EQ(*run(script, "rec").answer, record);
    // An empty table answers as an empty list, not as a record. The script's null keeps its slot
    // as a default Descriptor instead of cutting the sequence short.
    EXPECT_EQ(*run(script, "empty").answer, Descriptor::listDescriptor());
    EXPECT_EQ(*run(script, "withnull").answer,
              listOf({Descriptor::descriptorWithInt32(1), Descriptor(),
                      Descriptor::descriptorWithInt32(3)}));
}

TEST(Script, ParametersRoundTripUnchanged) {
    Script script(QStringLiteral("function echo(...) return {...} end\n"
                                 "function kind(x) return type(x) end"));
    // The record mixes a four-char keyword with user fields. echo must return it unchanged, so the
    // conversion in both directions keeps the two kinds of key apart.
    Descriptor record = Descriptor::recordDescriptor();
    record.setDescriptor(Descriptor::descriptorWithInt32(5), fourCharCode("pcnt"));
    record.setDescriptor(listOf({text("path"), text("/a b")}), kUserFields);
    // A record whose only keyword is 1 would look like a list to Lua; it stays a record.
    Descriptor oneKeyword = Descriptor::recordDescriptor();
    oneKeyword.setDescriptor(text("first"), 1);
    // A date and an alias of raw bytes have no plain Lua form; kind shows the date arrives as
    // userdata. Both must come back with their type and bytes intact.
    const Descriptor date = Descriptor::descriptorWithLongDateTime(3600);
    const Descriptor alias(fourCharCode("alis"), QByteArrayLiteral("\x01\x02"));
    // Nulls and empty containers inside a list must survive, and an empty record must not come
    // back as an empty list.
    const Descriptor nested = listOf({Descriptor(), listOf({}), Descriptor::recordDescriptor()});
    const std::initializer_list<Descriptor> parameters = {text("s"),
                                                          Descriptor::descriptorWithInt32(-3),
                                                          Descriptor::descriptorWithFloat64(1.5),
                                                          Descriptor::descriptorWithBoolean(false),
                                                          record,
                                                          oneKeyword,
                                                          date,
                                                          alias,
                                                          nested};
    EXPECT_EQ(*run(script, "echo", parameters).answer, listOf(parameters));

    // A null parameter arrives as nil and a 16-bit integer as an ordinary number.
    EXPECT_EQ(*run(script, "kind", {Descriptor()}).answer, text("nil"));
    EXPECT_EQ(*run(script, "kind", {Descriptor::descriptorWithInt16(2)}).answer, text("number"));
    EXPECT_EQ(*run(script, "kind", {record}).answer, text("table"));
    EXPECT_EQ(*run(script, "kind", {date}).answer, text("userdata"));
}

TEST(Script, UnconvertibleAnswersAreErrorsNotCrashes) {
    const char* source = R"(
        function loop() local t = {} t.self = t return t end
        function deep() local t = {} for i = 1, 1000 do t = {t} end return t end
        function fn() return print or function() end end
        function badkey() return {[true] = 1} end
        function shared() local s = {1} return {s, s} end
    )";
    Script script(QString::fromUtf8(source));
    // A table that contains itself, a nesting 1000 deep, a function value and a boolean key have
    // no descriptor form. Each must fail with kRuntimeErrorNumber and no answer.
    for (const char* handler : {"loop", "deep", "fn", "badkey"}) {
        const Outcome outcome = run(script, handler);
        EXPECT_FALSE(outcome.answer) << handler;
        EXPECT_EQ(outcome.number(), kRuntimeErrorNumber) << handler;
    }
    // The same table twice is no cycle.
    const Descriptor one = listOf({Descriptor::descriptorWithInt32(1)});
    EXPECT_EQ(*run(script, "shared").answer, listOf({one, one}));
    // The script stays usable after a failed answer.
    EXPECT_TRUE(run(script, "shared").answer);
}

TEST(Script, OnlySafeLibrariesAreOpen) {
    const char* source = R"(
        function reach()
            return {io == nil, os == nil, require == nil, package == nil, debug == nil,
                    load == nil, loadfile == nil, dofile == nil, print == nil}
        end
        function usable() return string.upper(("ab"):rep(2)) .. math.floor(2.5) .. #utf8.char(233) end
    )";
    Script script(QString::fromUtf8(source));
    // reach returns one comparison per global, so every item must be true for io, os, require,
    // package, debug, load, loadfile, dofile and print all to be absent.
    const Outcome reach = run(script, "reach");
    ASSERT_TRUE(reach.answer);
    for (int i = 1; i <= reach.answer->numberOfItems(); ++i) {
        EXPECT_TRUE(reach.answer->descriptorAtIndex(i)->booleanValue()) << i;
    }
    // string, math and utf8 stay open: ('ab'):rep(2) upper-cased is 'ABAB', math.floor(2.5) is 2,
    // and utf8.char(233) is two bytes long, which gives 'ABAB22'.
    EXPECT_EQ(*run(script, "usable").answer, text("ABAB22"));
}

TEST(Script, EachScriptHasItsOwnState) {
    // The global n lives in each Script's own state. Two calls on first reach 2, while second
    // starts from 0 and answers 1.
    const char* source = "n = 0 function bump() n = n + 1 return n end";
    Script first(QString::fromUtf8(source));
    Script second(QString::fromUtf8(source));
    run(first, "bump");
    EXPECT_EQ(*run(first, "bump").answer, Descriptor::descriptorWithInt32(2));
    EXPECT_EQ(*run(second, "bump").answer, Descriptor::descriptorWithInt32(1));
}

class ScriptApplications : public ::testing::Test {
protected:
    // Each test gets a fresh Application registered as 'Test App'. Join joins the stringValue of
    // its arguments with '+', and refuse throws a ScriptError whose message and number must reach
    // the script's caller.
    void SetUp() override {
        auto application = std::make_shared<Application>();
        application->addCommand(QStringLiteral("Join"), [](const Arguments& arguments) {
            QStringList parts;
            for (const Descriptor& argument : arguments) {
                parts << argument.stringValue();
            }
            return Descriptor::descriptorWithString(parts.join(QLatin1Char('+')));
        });
        application->addCommand(QStringLiteral("refuse"), [](const Arguments&) -> Descriptor {
            throw ScriptError(QStringLiteral("device is read only"), -10003);
        });
        registerApplication(QStringLiteral("Test App"), application);
    }
    // The lower-case name differs from the registered one; the scripts below also reach the app as
    // 'test app' and 'TEST APP' and call join for the command added as Join.
    void TearDown() override { unregisterApplication(QStringLiteral("test app")); }
};

TEST_F(ScriptApplications, ScriptsCallRegisteredCommands) {
    const char* source = R"(
        function colon(a, b) return app("test app"):join(a, b) end
        function dot(a) return app("TEST APP").join(a, 2) end
        function refused() return app("test app"):refuse() end
        function caught()
            local ok, e = pcall(function() return app("test app"):refuse() end)
            return {ok, tostring(e)}
        end
        function missing() return app("test app"):nosuchthing() end
        function absent() return app("no such app") end
    )";
    Script script(QString::fromUtf8(source));
    // Both call forms work: with a colon Lua passes the app object as self, with a dot it does
    // not. The integer 2 joins as '2' through stringValue.
    EXPECT_EQ(*run(script, "colon", {text("a"), {text("b")}}).answer, text("a+b"));
    EXPECT_EQ(*run(script, "dot", {text("x")}).answer, text("x+2"));

    // The thrown ScriptError reaches the caller with its own number and message. Inside Lua, pcall
    // catches it and tostring gives the bare message.
    const Outcome refused = run(script, "refused");
    EXPECT_EQ(refused.number(), -10003);
    EXPECT_EQ(refused.message(), QStringLiteral("device is read only"));
    EXPECT_EQ(*run(script, "caught").answer,
              listOf({Descriptor::descriptorWithBoolean(false), text("device is read only")}));

    // An unknown command gives the unknown-handler number, while an unknown application name gives
    // a runtime error.
    EXPECT_EQ(run(script, "missing").number(), kUnknownHandlerNumber);
    EXPECT_EQ(run(script, "absent").number(), kRuntimeErrorNumber);
}

TEST_F(ScriptApplications, ApplicationObjectsAreNotValues) {
    // The object app() returns cannot be converted to an answer, so returning it fails like any
    // other unconvertible value.
    const Outcome outcome = run("function f() return app('test app') end", "f");
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(outcome.number(), kRuntimeErrorNumber);
}
