/*
 * Pins down how the foundation value helpers read values leniently and how the string path helpers
 * behave, using fixed inputs and expected outputs. The value tests separate a null marker from an
 * empty QVariant. They check that numbers report the kind they were stored as, and show how
 * strings are read as integers, reals and booleans. The path tests cover splitting, joining and
 * extensions, including trailing slashes, the root and empty strings. The cases share no state and
 * may run in any order.
 */
#include "platform/foundation/paths.h"
#include "platform/foundation/values.h"

#include <gtest/gtest.h>

#include <climits>

using namespace velmora::foundation;

TEST(Values, NullMarkerDiffersFromAbsent) {
    EXPECT_TRUE(isNull(null()));
    EXPECT_FALSE(isNull(QVariant()));
    EXPECT_TRUE(null().isValid());
    EXPECT_FALSE(isNull(QVariant(0)));
}

TEST(Values, NumberKeepsItsOwnKind) {
    EXPECT_EQ(numberKind(QVariant(true)), NumberKind::Bool);
    EXPECT_EQ(numberKind(QVariant::fromValue<short>(3)), NumberKind::Short);
    EXPECT_EQ(numberKind(QVariant(3)), NumberKind::Int);
    EXPECT_EQ(numberKind(QVariant(3u)), NumberKind::UInt);
    EXPECT_EQ(numberKind(QVariant(3ll)), NumberKind::LongLong);
    EXPECT_EQ(numberKind(QVariant(3.0f)), NumberKind::Float);
    EXPECT_EQ(numberKind(QVariant(3.0)), NumberKind::Double);
    EXPECT_EQ(numberKind(QVariant(QStringLiteral("3"))), std::nullopt);
}

TEST(Values, LenientIntegerReading) {
    // Leading spaces and a sign are accepted, and reading stops at the first non-digit, so "12abc"
    // gives 12, "3.9" gives 3 and a string with no digits gives 0.
    EXPECT_EQ(intValue(QStringLiteral("12abc")), 12);
    EXPECT_EQ(intValue(QStringLiteral("  -7 ")), -7);
    EXPECT_EQ(intValue(QStringLiteral("+5")), 5);
    EXPECT_EQ(intValue(QStringLiteral("abc")), 0);
    EXPECT_EQ(intValue(QString()), 0);
    // Out-of-range integers clamp to the int limits instead of wrapping, while longLongValue keeps
    // all eleven digits.
    EXPECT_EQ(intValue(QStringLiteral("99999999999")), INT_MAX);
    EXPECT_EQ(intValue(QStringLiteral("-99999999999")), INT_MIN);
    EXPECT_EQ(longLongValue(QStringLiteral("99999999999x")), 99999999999ll);
    EXPECT_EQ(intValue(QStringLiteral("3.9")), 3);
}

TEST(Values, LenientRealReading) {
    EXPECT_DOUBLE_EQ(doubleValue(QStringLiteral("1.5GB")), 1.5);
    EXPECT_DOUBLE_EQ(doubleValue(QStringLiteral(" .25")), 0.25);
    EXPECT_DOUBLE_EQ(doubleValue(QStringLiteral("2e3")), 2000.0);
    // Only decimal forms with an optional exponent count: "nan", a hex prefix and a leading letter
    // all read as 0.
    EXPECT_DOUBLE_EQ(doubleValue(QStringLiteral("nan")), 0.0);
    EXPECT_DOUBLE_EQ(doubleValue(QStringLiteral("0x10")), 0.0);
    EXPECT_DOUBLE_EQ(doubleValue(QStringLiteral("x1")), 0.0);
    EXPECT_FLOAT_EQ(floatValue(QStringLiteral("0.4")), 0.4f);
}

TEST(Values, LenientBooleanReading) {
    EXPECT_TRUE(boolValue(QStringLiteral("YES")));
    EXPECT_TRUE(boolValue(QStringLiteral(" true")));
    // A digit string counts by its numeric value, so "007" is true and "000" false; the words are
    // matched regardless of case.
    EXPECT_TRUE(boolValue(QStringLiteral("007")));
    EXPECT_FALSE(boolValue(QStringLiteral("000")));
    EXPECT_FALSE(boolValue(QStringLiteral("no")));
    EXPECT_FALSE(boolValue(QString()));
}

TEST(Paths, Components) {
    EXPECT_EQ(lastPathComponent("/tmp/scratch.tiff"), "scratch.tiff");
    // Trailing slashes are ignored before the last component is taken, the root stays "/" and an
    // empty path stays empty.
    EXPECT_EQ(lastPathComponent("/tmp/"), "tmp");
    EXPECT_EQ(lastPathComponent("scratch///"), "scratch");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent(""), "");

    EXPECT_EQ(deletingLastPathComponent("/tmp/scratch.tiff"), "/tmp");
    EXPECT_EQ(deletingLastPathComponent("/tmp/lock/"), "/tmp");
    EXPECT_EQ(deletingLastPathComponent("/tmp"), "/");
    EXPECT_EQ(deletingLastPathComponent("/"), "/");
    // A bare name has no parent, so deleting its only component leaves an empty string rather than
    // ".".
    EXPECT_EQ(deletingLastPathComponent("scratch.tiff"), "");

    EXPECT_EQ(appendingPathComponent("/tmp", "scratch.tiff"), "/tmp/scratch.tiff");
    // Joining collapses repeated slashes and drops a trailing one on either side.
    EXPECT_EQ(appendingPathComponent("/tmp/", "/a//b/"), "/tmp/a/b");
    EXPECT_EQ(appendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(appendingPathComponent("", "x"), "x");
}

TEST(Paths, Extensions) {
    EXPECT_EQ(pathExtension("/tmp/scratch.tiff"), "tiff");
    EXPECT_EQ(pathExtension("/a.b/scratch"), "");
    // A leading dot starts a hidden name, not an extension, and a dot in a parent folder does not
    // count; the extension's case is kept as written.
    EXPECT_EQ(pathExtension(".profile"), "");
    EXPECT_EQ(pathExtension("/x/.scratch.tiff"), "tiff");
    EXPECT_EQ(pathExtension("/scratch.tiff/"), "tiff");
    EXPECT_EQ(pathExtension("Movie.MP4"), "MP4");

    EXPECT_EQ(deletingPathExtension("/tmp/scratch.tiff"), "/tmp/scratch");
    EXPECT_EQ(deletingPathExtension("scratch..tiff"), "scratch.");
    EXPECT_EQ(deletingPathExtension(".profile"), ".profile");
    EXPECT_EQ(deletingPathExtension("/a.b/c"), "/a.b/c");
}
