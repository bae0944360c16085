/*
 * Exercises the bridge that calls handlers of an osa::Script and turns the results into QVariants.
 * Each test compiles its own Script from the kCounting text and sends handler names in mixed case.
 * The throwing forms turn script failures, unknown handlers and an absent parameter into
 * BridgeException. The error forms fill a caller's dictionary instead, but still throw for a value
 * that cannot be converted. The remaining tests cover how dwqHandleASError picks the reason text,
 * and the raw descriptor path, which skips translation on both sides.
 */
#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/access/scripting/script_translation.h"

#include <QSize>

#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::access;

namespace {

// Runs the call and answers the exception it threw, failing the test when it threw none.
template <typename Call> BridgeException thrownBy(Call call) {
    // Only BridgeException is caught; any other exception type escapes the lambda and fails the
    // test on its own.
    try {
        call();
    } catch (const BridgeException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    // The placeholder has an empty name and reason, so the caller's later EXPECT_EQs on it also
    // fail visibly instead of reading garbage.
    return BridgeException("", QString());
}

// take hands back its arguments as a list, so a result can be compared directly with what was
// sent. calls counts how often take ran. kind reports the type the script saw. boom's message is
// expected back as the exact reason text.
const char* kCounting = R"(
    calls = 0
    function playlistcount() return 3 end
    function take(...) calls = calls + 1 return {...} end
    function calls_made() return calls end
    function kind(x) return type(x) end
    function boom() error("the device went away", 0) end
)";

// Lets nested lists be written inline; for example, list({list({1, 2})}) is a one-item list
// holding [1, 2].
QVariantList list(std::initializer_list<QVariant> items) {
    return QVariantList(items);
}

} // namespace

TEST(ScriptBridge, HandlerNamesAreSentLowerCased) {
    osa::Script script(QString::fromUtf8(kCounting));
    // The name is sent as "playlistcount", the only spelling the script defines. The answer keeps
    // the Int meta type rather than being widened.
    const QVariant answer = executeHandler(script, QStringLiteral("playlistCount"));
    EXPECT_EQ(answer.metaType().id(), QMetaType::Int);
    EXPECT_EQ(answer.toInt(), 3);
}

TEST(ScriptBridge, ParametersArriveInOrderInEveryForm) {
    osa::Script script(QString::fromUtf8(kCounting));
    const QString take = QStringLiteral("take");
    EXPECT_EQ(executeHandlerWithParameter(script, take, QStringLiteral("a")),
              QVariant(list({QStringLiteral("a")})));
    EXPECT_EQ(executeHandlerWithParameters(script, take, {QStringLiteral("a"), 2, true}),
              QVariant(list({QStringLiteral("a"), 2, true})));
    // The array form spreads {1, 2} into two arguments, unlike the single-parameter form below,
    // which wraps a list as one argument and so gets [[1, 2]] back.
    EXPECT_EQ(executeHandlerWithParametersFromArray(script, take, {1, 2}), QVariant(list({1, 2})));
    // One list parameter stays one parameter.
    EXPECT_EQ(executeHandlerWithParameter(script, take, list({1, 2})),
              QVariant(list({list({1, 2})})));
    QVariantMap error;
    EXPECT_EQ(executeHandlerErrorWithParameters(script, take, &error, {QStringLiteral("x"), 1}),
              QVariant(list({QStringLiteral("x"), 1})));
    // A call that succeeds leaves the error dictionary as it was, here empty.
    EXPECT_TRUE(error.isEmpty());
}

TEST(ScriptBridge, AbsentParameterIsRefusedBeforeAnythingIsSent) {
    osa::Script script(QString::fromUtf8(kCounting));
    const BridgeException e =
        thrownBy([&] { executeHandlerWithParameter(script, QStringLiteral("take"), QVariant()); });
    EXPECT_EQ(e.name(), QLatin1String(kInvalidArgumentName));
    EXPECT_EQ(e.reason(), QStringLiteral("Parameter cannot be nil."));
    // A count of zero shows that the invalid QVariant was rejected before take was ever invoked.
    EXPECT_EQ(executeHandler(script, QStringLiteral("calls_made")).toInt(), 0);
}

TEST(ScriptBridge, ScriptErrorsThrowWithTheScriptsDictionary) {
    osa::Script script(QString::fromUtf8(kCounting));
    const BridgeException runtime =
        thrownBy([&] { executeHandler(script, QStringLiteral("boom")); });
    EXPECT_EQ(runtime.name(), QLatin1String(kScriptExceptionName));
    EXPECT_EQ(runtime.reason(), QStringLiteral("the device went away"));
    EXPECT_EQ(runtime.userInfo().value(QLatin1String(osa::kErrorNumberKey)).toInt(),
              osa::kRuntimeErrorNumber);

    const BridgeException unknown =
        thrownBy([&] { executeHandler(script, QStringLiteral("NoSuchHandler")); });
    EXPECT_EQ(unknown.name(), QLatin1String(kScriptExceptionName));
    // The name in the reason is already lower-cased, so lower-casing happens before the handler is
    // looked up.
    EXPECT_EQ(unknown.reason(),
              QStringLiteral("script doesn't understand the \"nosuchhandler\" message"));

    // An empty script (a missing stored text) fails the same way.
    osa::Script empty{QString()};
    EXPECT_EQ(thrownBy([&] { executeHandler(empty, QStringLiteral("addfile")); }).name(),
              QLatin1String(kScriptExceptionName));
    // The text does not compile, so the failure carries the syntax error number rather than the
    // runtime one.
    osa::Script broken(QStringLiteral("function ("));
    EXPECT_EQ(thrownBy([&] { executeHandler(broken, QStringLiteral("f")); })
                  .userInfo()
                  .value(QLatin1String(osa::kErrorNumberKey))
                  .toInt(),
              osa::kSyntaxErrorNumber);
}

TEST(ScriptBridge, ErrorFormsStoreTheDictionaryAndLetOtherExceptionsPass) {
    osa::Script script(QString::fromUtf8(kCounting));
    QVariantMap error{{QStringLiteral("untouched"), 1}};
    // The pre-filled entry survives a successful call; success does not clear the dictionary.
    EXPECT_EQ(executeHandler(script, QStringLiteral("playlistcount"), &error).toInt(), 3);
    EXPECT_EQ(error, (QVariantMap{{QStringLiteral("untouched"), 1}}));

    const QVariant failed = executeHandler(script, QStringLiteral("boom"), &error);
    EXPECT_FALSE(failed.isValid());
    EXPECT_EQ(error.value(QLatin1String(osa::kErrorMessageKey)).toString(),
              QStringLiteral("the device went away"));
    // A null dictionary pointer is accepted: the failure is swallowed and only the invalid result
    // shows it.
    EXPECT_FALSE(executeHandler(script, QStringLiteral("boom"), nullptr).isValid());

    // The error form does not check for an absent parameter; it goes as null.
    EXPECT_EQ(executeHandlerErrorWithParameter(script, QStringLiteral("kind"), &error, QVariant()),
              QVariant(QStringLiteral("nil")));

    // QSize has no script form, so the conversion fails before the call. That exception is thrown
    // even by an error form, which absorbs only script failures.
    const BridgeException conversion = thrownBy([&] {
        executeHandlerErrorWithParametersFromArray(script, QStringLiteral("take"), &error,
                                                   {QSize(1, 2)});
    });
    EXPECT_EQ(conversion.name(), QLatin1String(kUnsupportedConversionName));
}

// The reason is picked by priority. The message key wins first, then the brief message, then
// "Error number N." built from the number, then a fixed fallback. For example, {brief "b", number
// -1728} yields "b", because the brief outranks the number. userInfo always carries the dictionary
// unchanged.
TEST(ScriptBridge, ReasonTextFollowsWhatTheDictionaryHolds) {
    const auto reasonFor = [](const QVariantMap& info) {
        const BridgeException e = thrownBy([&] { dwqHandleASError(&info); });
        EXPECT_EQ(e.name(), QLatin1String(kScriptExceptionName));
        EXPECT_EQ(e.userInfo(), info);
        return e.reason();
    };
    const QString message = QLatin1String(osa::kErrorMessageKey);
    const QString number = QLatin1String(osa::kErrorNumberKey);
    const QString brief = QStringLiteral("NSAppleScriptErrorBriefMessage");
    EXPECT_EQ(reasonFor({{message, QStringLiteral("m")}, {brief, QStringLiteral("b")}}),
              QStringLiteral("m"));
    EXPECT_EQ(reasonFor({{brief, QStringLiteral("b")}, {number, -1728}}), QStringLiteral("b"));
    EXPECT_EQ(reasonFor({{number, -1728}}), QStringLiteral("Error number -1728."));
    EXPECT_EQ(reasonFor({}), QStringLiteral("AppleScript error, no further info."));
    EXPECT_NO_THROW(dwqHandleASError(nullptr));
}

TEST(ScriptBridge, RawResultsAreUntranslated) {
    osa::Script script(QString::fromUtf8(kCounting));
    QVariantMap error;
    osa::Descriptor parameters = osa::Descriptor::listDescriptor();
    parameters.insertDescriptor(osa::Descriptor::descriptorWithInt16(5), 0);
    // The upper-case "TAKE" still reaches take. The parameter list is a prebuilt descriptor and
    // the answer stays one, with no QVariant conversion either way.
    const auto raw =
        dwqExecuteWithoutTranslationHandler(script, QStringLiteral("TAKE"), &error, parameters);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->isList());
    // The Int16 value sent comes back equal to an Int32 descriptor of 5, read at index 1 of the
    // answer list.
    EXPECT_EQ(*raw->descriptorAtIndex(1), osa::Descriptor::descriptorWithInt32(5));
}
