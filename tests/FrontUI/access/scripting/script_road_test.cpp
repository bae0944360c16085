// The whole road of a stored script: packed into the build's resources, loaded by key,
// compiled, called through the bridge with values and answered with values.

#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/access/scripting/script_store.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::access;

namespace {

// The key under which the store holds the check script used by these tests.
const QString kKey = QStringLiteral("ScriptHostCheck");

// initScriptDir must run before script_dir is used. An unknown key gives empty text, which
// HandlersAnswerValues asserts against first.
QString storedSource() {
    initScriptDir();
    return script_dir->getScriptString(kKey);
}

// Like thrownBy in the bridge test, but fixed to the single-parameter form used here.
BridgeException failureOf(osa::Script& script, const QString& handler, const QVariant& parameter) {
    try {
        executeHandlerWithParameter(script, handler, parameter);
    } catch (const BridgeException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return BridgeException("", QString());
}

} // namespace

// The parameter chooses whether the text is compiled as stored (false) or lower-cased whole
// (true). Handler names such as "Echo" and "syncDelete" are sent in mixed case, so each test must
// pass both ways.
class ScriptRoad : public ::testing::TestWithParam<bool> {
protected:
    // The text as stored, and lower-cased as a whole as most operations compile it.
    osa::Script script{GetParam() ? storedSource().toLower() : storedSource()};
};

TEST_P(ScriptRoad, HandlersAnswerValues) {
    ASSERT_FALSE(storedSource().isEmpty());
    const QVariantMap record{{QStringLiteral("Path"), QStringLiteral("/Music/A Song.mp3")},
                             {QStringLiteral("Rating"), 80}};
    // Echo hands back its six arguments in order. This checks each value's round trip, including
    // the nested list and the record.
    const QVariant echoed =
        executeHandlerWithParameters(script, QStringLiteral("Echo"),
                                     {QStringLiteral("Mixed Case"), 42, 2.5, true,
                                      QVariantList{QStringLiteral("a"), 1}, record});
    const QVariantList items = echoed.toList();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0], QVariant(QStringLiteral("Mixed Case")));
    EXPECT_EQ(items[1].metaType().id(), QMetaType::Int);
    EXPECT_EQ(items[1].toInt(), 42);
    // 2.5 comes back with the Float meta type, not Double; it is exactly representable, so the
    // equality check is exact.
    EXPECT_EQ(items[2].metaType().id(), QMetaType::Float);
    EXPECT_EQ(items[2].toFloat(), 2.5f);
    EXPECT_EQ(items[3], QVariant(true));
    EXPECT_EQ(items[4], QVariant(QVariantList{QStringLiteral("a"), 1}));
    EXPECT_EQ(items[5], QVariant(record));

    // The sum mixes ints and a float: 1 + 2 + 3.5 = 6.5, over a count of 3.
    const QVariantMap total =
        executeHandlerWithParameter(script, QStringLiteral("total"), QVariantList{1, 2, 3.5})
            .toMap();
    EXPECT_EQ(total.value(QStringLiteral("sum")).toFloat(), 6.5f);
    EXPECT_EQ(total.value(QStringLiteral("count")).toInt(), 3);

    const QVariantMap described = executeHandlerWithParameters(script, QStringLiteral("describe"),
                                                               {record, QStringLiteral("Path")})
                                      .toMap();
    // The record's key names come back with their case as sent, because the keys travel as data
    // and are not part of the compiled text.
    EXPECT_EQ(described.value(QStringLiteral("names")), QVariant(QStringLiteral("Path,Rating")));
    EXPECT_EQ(described.value(QStringLiteral("value")),
              QVariant(QStringLiteral("/Music/A Song.mp3")));
}

TEST_P(ScriptRoad, FailuresEndInTheScriptException) {
    const BridgeException failed =
        failureOf(script, QStringLiteral("fail"), QStringLiteral("Disk Full"));
    EXPECT_EQ(failed.name(), QLatin1String(kScriptExceptionName));
    EXPECT_EQ(failed.reason(), QStringLiteral("Disk Full"));

    // The reason quotes the lower-cased name, and the number is the unknown-handler code rather
    // than the runtime one.
    const BridgeException unknown = failureOf(script, QStringLiteral("syncDelete"), 1);
    EXPECT_EQ(unknown.name(), QLatin1String(kScriptExceptionName));
    EXPECT_EQ(unknown.reason(),
              QStringLiteral("script doesn't understand the \"syncdelete\" message"));
    EXPECT_EQ(unknown.userInfo().value(QLatin1String(osa::kErrorNumberKey)).toInt(),
              osa::kUnknownHandlerNumber);
}

// Bool() runs every ScriptRoad test twice, once with false (as stored) and once with true
// (lower-cased).
INSTANTIATE_TEST_SUITE_P(AsStoredAndLowerCased, ScriptRoad, ::testing::Bool());
