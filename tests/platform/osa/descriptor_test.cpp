/*
 * Checks the descriptor value type: each constructor stores a four-character type code and raw
 * bytes, and the typed accessors read those bytes back, coercing from other types where the value
 * fits. Coercion returns an empty optional when a value would not fit or cannot be parsed. A plain
 * accessor reading malformed bytes instead gives zero or a null string. Lists and records hold
 * child descriptors counted from index one, records also by keyword, and Apple events keep their
 * target apart from their keyed parameters. The last test pins the conversion between QDateTime
 * and seconds counted from 1904 in UTC.
 */
#include "platform/osa/descriptor.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velmora::osa;

// Int16 must carry exactly two bytes and Float32 four, so the size checks test the stored width
// and not only the value. 4000000000 lies past the signed 32-bit range, so it reads back only if
// the unsigned accessor treats the bytes as unsigned.
TEST(Descriptor, FixedWidthValuesKeepTheirTypeAndBytes) {
    EXPECT_EQ(Descriptor::descriptorWithInt16(-2).descriptorType(), kSInt16);
    EXPECT_EQ(Descriptor::descriptorWithInt16(-2).data().size(), 2);
    EXPECT_EQ(Descriptor::descriptorWithUnsignedInt32(4000000000u).unsignedInt32Value(),
              4000000000u);
    EXPECT_EQ(Descriptor::descriptorWithFloat32(1.5f).data().size(), 4);
    EXPECT_EQ(Descriptor::descriptorWithFloat64(0.1).float64Value(), 0.1);
    EXPECT_EQ(Descriptor::descriptorWithLongDateTime(-5).longDateTimeValue(), -5);
    EXPECT_EQ(Descriptor::descriptorWithLongDateTime(-5).descriptorType(), kLongDateTime);
    EXPECT_TRUE(Descriptor::descriptorWithBoolean(true).booleanValue());
    EXPECT_EQ(Descriptor().descriptorType(), kNull);
    EXPECT_EQ(Descriptor::descriptorWithString(QStringLiteral("Grüße")).stringValue(),
              QStringLiteral("Grüße"));
}

TEST(Descriptor, CoercesBetweenNumbersOnlyWhenTheValueFits) {
    // 70000 is out of the 16-bit range, so the kSInt16 coercion fails. int32Value still reads it,
    // because 70000 fits in 32 bits, so a failed narrow coercion leaves the value readable at a
    // wider type.
    const auto big = Descriptor::descriptorWithFloat64(70000.0);
    EXPECT_FALSE(big.coerceToDescriptorType(kSInt16));
    EXPECT_EQ(big.int32Value(), 70000);
    // A fractional value is refused rather than truncated, a negative one is refused for an
    // unsigned type, and 1e300 is refused for Float32 because it lies beyond the float range.
    EXPECT_FALSE(Descriptor::descriptorWithFloat64(2.5).coerceToDescriptorType(kSInt32));
    EXPECT_FALSE(Descriptor::descriptorWithInt32(-1).coerceToDescriptorType(kUInt32));
    EXPECT_FALSE(Descriptor::descriptorWithFloat64(1e300).coerceToDescriptorType(kFloat32));
    EXPECT_EQ(Descriptor::descriptorWithInt16(7).float64Value(), 7.0);
    // 1 reads as true while 2 is refused for kBoolean, so not every nonzero integer counts as a
    // boolean.
    EXPECT_EQ(Descriptor::descriptorWithInt32(1).booleanValue(), true);
    EXPECT_FALSE(Descriptor::descriptorWithInt32(2).coerceToDescriptorType(kBoolean));
    // 'comp' is an 8-byte integer, which reads as 'doub' like any other number.
    const std::int64_t wide = 1LL << 40;
    // Built straight from a type code and bytes: the native bytes of 2^40 must read back through
    // float64Value as 1099511627776.0.
    const Descriptor comp(kSInt64, QByteArray(reinterpret_cast<const char*>(&wide), 8));
    EXPECT_EQ(comp.float64Value(), double(wide));
}

TEST(Descriptor, CoercesTextAndNumbersBothWays) {
    // Numbers format without padding or trailing zeros, as in '-42' and '0.5', and text parses
    // with surrounding spaces ignored, so ' 12 ' gives 12.
    EXPECT_EQ(Descriptor::descriptorWithInt32(-42).stringValue(), QStringLiteral("-42"));
    EXPECT_EQ(Descriptor::descriptorWithFloat64(0.5).stringValue(), QStringLiteral("0.5"));
    EXPECT_EQ(Descriptor::descriptorWithBoolean(false).stringValue(), QStringLiteral("false"));
    EXPECT_EQ(Descriptor::descriptorWithString(QStringLiteral(" 12 ")).int32Value(), 12);
    EXPECT_EQ(Descriptor::descriptorWithString(QStringLiteral("2.25")).float64Value(), 2.25);
    EXPECT_FALSE(
        Descriptor::descriptorWithString(QStringLiteral("abc")).coerceToDescriptorType(kFloat64));
    EXPECT_TRUE(Descriptor::descriptorWithString(QStringLiteral("true")).booleanValue());
    // The bytes of a kUTF8Text descriptor are decoded by its type, so raw bytes built by hand read
    // back as the accented string.
    const Descriptor utf8(kUTF8Text, QByteArrayLiteral("caf\xc3\xa9"));
    EXPECT_EQ(utf8.stringValue(), QStringLiteral("café"));
    // An empty QString comes back empty but not null, while a kNull descriptor gives a null
    // QString, so isNull tells no text from empty text.
    EXPECT_TRUE(Descriptor::descriptorWithString(QString()).stringValue().isEmpty());
    EXPECT_FALSE(Descriptor::descriptorWithString(QString()).stringValue().isNull());
    EXPECT_TRUE(Descriptor().stringValue().isNull());
}

TEST(Descriptor, MalformedBytesNeverReadPastTheData) {
    // A kSInt32 holding two bytes must never be read as four: coercion fails and int32Value falls
    // back to 0. kUnicodeText with an odd byte count gives a null string.
    const Descriptor shortLong(kSInt32, QByteArray(2, '\x01'));
    EXPECT_FALSE(shortLong.coerceToDescriptorType(kFloat64));
    EXPECT_EQ(shortLong.int32Value(), 0);
    const Descriptor oddText(kUnicodeText, QByteArray(3, 'a'));
    EXPECT_TRUE(oddText.stringValue().isNull());
}

TEST(Descriptor, ListsNumberItemsFromOne) {
    // Index 0 appends and a positive index inserts at that 1-based position: 1 at 0 gives [1], 3
    // at 0 gives [1,3], and 2 at 2 gives [1,2,3], so item i holds the value i.
    Descriptor list = Descriptor::listDescriptor();
    list.insertDescriptor(Descriptor::descriptorWithInt32(1), 0);
    list.insertDescriptor(Descriptor::descriptorWithInt32(3), 0);
    list.insertDescriptor(Descriptor::descriptorWithInt32(2), 2);
    ASSERT_EQ(list.numberOfItems(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(list.descriptorAtIndex(i)->int32Value(), i);
    }
    // Index 0 and one past the end both give an empty result instead of an item.
    EXPECT_FALSE(list.descriptorAtIndex(0));
    EXPECT_FALSE(list.descriptorAtIndex(4));
    // Anything coerces to a list of itself; a list stays what it is.
    const auto single = Descriptor::descriptorWithInt32(9).coerceToDescriptorType(kList);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->numberOfItems(), 1);
    EXPECT_EQ(*list.coerceToDescriptorType(kList), list);
    EXPECT_FALSE(list.coerceToDescriptorType(kRecord));
}

TEST(Descriptor, RecordsReplaceAFieldSetTwice) {
    Descriptor record = Descriptor::recordDescriptor();
    // The second 'pnam' replaces the first in its place rather than adding a field. The record
    // therefore holds two items, and the keyword at index 2 is kUserFields.
    record.setDescriptor(Descriptor::descriptorWithInt32(1), fourCharCode("pnam"));
    record.setDescriptor(Descriptor::descriptorWithInt32(2), fourCharCode("pnam"));
    record.setDescriptor(Descriptor::listDescriptor(), kUserFields);
    EXPECT_EQ(record.numberOfItems(), 2);
    EXPECT_EQ(record.descriptorForKeyword(fourCharCode("pnam"))->int32Value(), 2);
    EXPECT_EQ(record.keywordForDescriptorAtIndex(2), kUserFields);
    EXPECT_FALSE(record.descriptorForKeyword(fourCharCode("xxxx")));
}

TEST(Descriptor, EventsKeepTargetApartFromParameters) {
    // target() must return the four-byte kProcessID descriptor unchanged. The named parameter is
    // found only through paramDescriptorForKeyword, where keyword 0 finds nothing.
    const auto target = Descriptor(kProcessID, QByteArray(4, '\x07'));
    Descriptor event =
        Descriptor::appleEventWithEventClass(kScriptSuite, kSubroutineEvent, target, -1, 0);
    event.setParamDescriptor(Descriptor::descriptorWithString(QStringLiteral("go")),
                             kSubroutineName);
    EXPECT_EQ(event.eventClass(), kScriptSuite);
    EXPECT_EQ(event.eventID(), kSubroutineEvent);
    EXPECT_EQ(*event.target(), target);
    EXPECT_EQ(event.returnID(), -1);
    EXPECT_EQ(event.paramDescriptorForKeyword(kSubroutineName)->stringValue(),
              QStringLiteral("go"));
    EXPECT_FALSE(event.paramDescriptorForKeyword(0));
    EXPECT_EQ(fourCharString(kSubroutineName), QStringLiteral("snam"));
}

TEST(LongDateTime, CountsSecondsSince1904InUtc) {
    // 1904-01-01 UTC is zero. The Unix epoch comes 66 years later with 17 leap days, so
    // (66×365+17)×86400 = 2082844800.
    const QDateTime epoch1904(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(longDateTimeFromDateTime(epoch1904), 0);
    EXPECT_EQ(longDateTimeFromDateTime(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)), 2082844800);
    // A time zone does not change the instant.
    const QDateTime there(QDate(2001, 1, 1), QTime(1, 0), QTimeZone(3600));
    // 01:00 at UTC+1 is 2001-01-01 00:00 UTC, which is 97 years after 1904 with 25 leap days:
    // (97×365+25)×86400 = 3061152000. Converting back gives an equal QDateTime.
    EXPECT_EQ(longDateTimeFromDateTime(there), 3061152000);
    EXPECT_EQ(dateTimeFromLongDateTime(3061152000), there);
    // Half a second before 1970 belongs to the second before.
    EXPECT_EQ(longDateTimeFromDateTime(QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC)), 2082844799);
    // Negative counts reach before 1904. An invalid QDateTime gives an empty result, and both
    // int64 extremes give an invalid QDateTime.
    EXPECT_EQ(dateTimeFromLongDateTime(-1), epoch1904.addSecs(-1));
    EXPECT_FALSE(longDateTimeFromDateTime(QDateTime()));
    EXPECT_FALSE(dateTimeFromLongDateTime(INT64_MAX).isValid());
    EXPECT_FALSE(dateTimeFromLongDateTime(INT64_MIN).isValid());
}
