/*
 * Checks how values become descriptors through aeDescriptorValue and come back through
 * objCObjectValue, and how the number helpers choose a descriptor type or refuse a byte count.
 * Lists, records, numbers, geometry, text, dates, null and unregistered type codes are each
 * converted and, where possible, converted back. Every expected refusal goes through reasonOf,
 * which compares the thrown BridgeException's name and returns its reason text, so a test can
 * match the exact message. The last test registers its own conversion handler for a custom type
 * code.
 */
#include "FrontUI/access/scripting/script_translation.h"

#include "platform/foundation/values.h"

#include <QFloat16>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTimeZone>

#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::access;
using osa::Descriptor;
using osa::fourCharCode;

namespace {

// Runs call and expects it to throw a BridgeException named expectedName, returning its reason. If
// call returns normally, the test is marked failed and an empty string is returned, so a following
// comparison of the text also fails instead of passing silently. Any other exception type is not
// caught here and passes straight through.
QString reasonOf(const std::function<void()>& call, const char* expectedName) {
    try {
        call();
    } catch (const BridgeException& e) {
        EXPECT_EQ(e.name(), QLatin1String(expectedName));
        return e.reason();
    }
    ADD_FAILURE() << "no exception";
    return QString();
}

} // namespace

TEST(ScriptTranslation, ListsKeepOrderFromOne) {
    const Descriptor list = aeDescriptorValue(
        QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_TRUE(list.isList());
    ASSERT_EQ(list.numberOfItems(), 3);
    // Descriptor items are indexed from 1, so index 1 holds the first string and index 3 the last.
    EXPECT_EQ(list.descriptorAtIndex(1)->stringValue(), QStringLiteral("a"));
    EXPECT_EQ(list.descriptorAtIndex(3)->stringValue(), QStringLiteral("c"));
    // An empty QVariantList must give exactly the empty list descriptor.
    EXPECT_EQ(aeDescriptorValue(QVariantList()), Descriptor::listDescriptor());
    const QVariantList nested{1, QVariantList{QStringLiteral("x")}, QVariantList()};
    // The round trip must keep the nesting as it was: an int, a one-item list and an empty list
    // come back as the same QVariantList, so an empty inner list is neither dropped nor changed.
    EXPECT_EQ(objCObjectValue(aeDescriptorValue(nested)), QVariant(nested));
}

TEST(ScriptTranslation, DictionariesBecomeRecordsAndComeBack) {
    const QVariantMap strings{{QStringLiteral("fileid"), QStringLiteral("nil")},
                              {QStringLiteral("count"), 2},
                              {QStringLiteral("inner"), QVariantMap{{QStringLiteral("k"), true}}}};
    const Descriptor record = aeDescriptorValue(strings);
    ASSERT_TRUE(record.isRecord());
    // A map with string keys becomes a record with a single item, the user-fields list, not one
    // item per key.
    ASSERT_EQ(record.numberOfItems(), 1);
    EXPECT_EQ(record.keywordForDescriptorAtIndex(1), osa::kUserFields);
    // The user-fields list stores each key followed by its value, so three keys give 3 × 2 = 6
    // items. The nested map counts as one of those values.
    EXPECT_EQ(record.descriptorForKeyword(osa::kUserFields)->numberOfItems(), 6);
    // Reading the record back must restore the same QVariantMap, including the nested map and the
    // int and bool values.
    EXPECT_EQ(objCObjectValue(record), QVariant(strings));

    // NumberKeyDictionary holds both kinds of key at once. The numeric key built from
    // fourCharCode("pnam") must become a keyword of the record, as the lookup below checks.
    const int keyword = int(fourCharCode("pnam"));
    NumberKeyDictionary numbered;
    numbered.numberKeys.insert(keyword, QStringLiteral("Song"));
    numbered.stringKeys.insert(QStringLiteral("extra"), 1);
    const Descriptor mixed = aeDescriptorValue(QVariant::fromValue(numbered));
    EXPECT_EQ(mixed.descriptorForKeyword(fourCharCode("pnam"))->stringValue(),
              QStringLiteral("Song"));
    const QVariant back = objCObjectValue(mixed);
    // A record that carries a numeric keyword must come back typed as NumberKeyDictionary. The
    // user-fields-only record above came back as a plain QVariantMap instead. The value must also
    // compare equal, string key included.
    ASSERT_EQ(back.metaType(), QMetaType::fromType<NumberKeyDictionary>());
    EXPECT_EQ(back.value<NumberKeyDictionary>(), numbered);

    // Empty maps convert to the empty record, and the empty record converts back to an empty
    // QVariantMap.
    EXPECT_EQ(aeDescriptorValue(QVariantMap()), Descriptor::recordDescriptor());
    EXPECT_EQ(objCObjectValue(Descriptor::recordDescriptor()), QVariant(QVariantMap()));
}

TEST(ScriptTranslation, NumbersGoByTheirStoredType) {
    struct Case {
        QVariant value;
        osa::DescType type;
    };
    // Each case pairs a stored QVariant type with the descriptor type it must get. short keeps 16
    // bits, but ushort widens to unsigned 32-bit. qlonglong, long and qulonglong all become 64-bit
    // floats, even for small values such as 5 and 7. float stays 32-bit.
    const Case cases[] = {
        {QVariant(true), osa::kBoolean},
        {QVariant::fromValue(short(-3)), osa::kSInt16},
        {QVariant::fromValue(ushort(3)), osa::kUInt32},
        {QVariant(-70000), osa::kSInt32},
        {QVariant(4000000000u), osa::kUInt32},
        {QVariant(qlonglong(1) << 40), osa::kFloat64},
        {QVariant::fromValue(long(5)), osa::kFloat64},
        {QVariant(qulonglong(7)), osa::kFloat64},
        {QVariant(1.5f), osa::kFloat32},
        {QVariant(1.5), osa::kFloat64},
    };
    for (const Case& c : cases) {
        const Descriptor d = aeDescriptorValue(c.value);
        EXPECT_EQ(d.descriptorType(), c.type) << c.value.typeName();
        EXPECT_EQ(d.float64Value(), c.value.toDouble()) << c.value.typeName();
    }
    // qfloat16 has no descriptor type, so it must be refused under the unsupported-conversion
    // name. The message quotes the type name.
    EXPECT_EQ(reasonOf([] { aeDescriptorValue(QVariant::fromValue(qfloat16(1))); },
                       kUnsupportedConversionName),
              QStringLiteral("DWQAppleScriptHandlerAdditions: conversion of an NSNumber with "
                             "objCType 'qfloat16' to an aeDescriptor is not supported."));
}

TEST(ScriptTranslation, NumberAnswersComeBackNarrowed) {
    // A 64-bit float descriptor comes back narrowed to a single-precision float. So 0.1 reads back
    // as 0.1f, not as the double 0.1.
    const QVariant tenth = objCObjectValue(Descriptor::descriptorWithFloat64(0.1));
    EXPECT_EQ(tenth.metaType().id(), QMetaType::Float);
    EXPECT_EQ(tenth.toFloat(), 0.1f);
    // Integer descriptors keep their width on the way back: 16-bit gives Short and unsigned 32-bit
    // gives UInt.
    EXPECT_EQ(objCObjectValue(Descriptor::descriptorWithInt16(-2)).metaType().id(),
              QMetaType::Short);
    EXPECT_EQ(objCObjectValue(Descriptor::descriptorWithUnsignedInt32(9)).metaType().id(),
              QMetaType::UInt);
    // A descriptor of type kTrue with no data reads back as the boolean true.
    EXPECT_EQ(objCObjectValue(Descriptor(osa::kTrue, {})), QVariant(true));
    // Beyond single precision a double becomes an infinity, not undefined behaviour.
    EXPECT_TRUE(std::isinf(objCObjectValue(Descriptor::descriptorWithFloat64(1e300)).toFloat()));
    // A 64-bit integer descriptor, built from the host-order bytes of 2^40, also comes back as a
    // float. The float is exactly 1099511627776, since that power of two fits a float.
    const qint64 wide = qint64(1) << 40;
    const Descriptor comp(osa::kSInt64, QByteArray(reinterpret_cast<const char*>(&wide), 8));
    EXPECT_EQ(objCObjectValue(comp).toFloat(), float(wide));

    // A long date-time descriptor is not a number, so numberWithAEDesc refuses it and quotes the
    // descriptor's type code.
    EXPECT_EQ(reasonOf([] { numberWithAEDesc(Descriptor::descriptorWithLongDateTime(0)); },
                       kUnsupportedConversionName),
              QStringLiteral("DWQAppleScriptHandlerAdditions: conversion of an "
                             "NSAppleEventDescriptor with objCType 'ldt ' to an aeDescriptor is "
                             "not supported."));
    // A number descriptor with too few bytes is refused, not read past its end.
    EXPECT_EQ(reasonOf([] { numberWithAEDesc(Descriptor(osa::kSInt32, QByteArray(1, 'x'))); },
                       kUnsupportedConversionName)
                  .contains(QLatin1String("'long'")),
              true);
}

TEST(ScriptTranslation, ByteCountsOutsideTheTablesAreRefused) {
    // Integer byte counts with no table entry fall back: 3 signed bytes give a 64-bit float. 1
    // byte gives signed or unsigned 32-bit.
    EXPECT_EQ(dwqDescriptorValueWithSignedIntP(QVariant(5), 3).descriptorType(), osa::kFloat64);
    EXPECT_EQ(dwqDescriptorValueWithSignedIntP(QVariant(5), 1).descriptorType(), osa::kSInt32);
    EXPECT_EQ(dwqDescriptorValueWithUnsignedIntP(QVariant(5u), 1).descriptorType(), osa::kUInt32);
    // For floats, 2 bytes map to 32-bit and 16 bytes map to 64-bit. 6 bytes throw
    // invalid-argument, with the count in the message.
    EXPECT_EQ(dwqDescriptorValueWithFloatP(QVariant(1.0), 2).descriptorType(), osa::kFloat32);
    EXPECT_EQ(dwqDescriptorValueWithFloatP(QVariant(1.0), 16).descriptorType(), osa::kFloat64);
    EXPECT_EQ(
        reasonOf([] { dwqDescriptorValueWithFloatP(QVariant(1.0), 6); }, kInvalidArgumentName),
        QStringLiteral("Cannot create an NSAppleEventDescriptor for float with 6 bytes of "
                       "data."));
    // 16 zeroed bytes, enough for every count tried below, so the readers never run past the
    // buffer.
    const char bytes[16] = {};
    // The reverse readers refuse counts they have no type for: 3 signed bytes, 16 unsigned bytes
    // and 2 float bytes each throw invalid-argument. Each message names its own method.
    EXPECT_EQ(reasonOf([&] { dwqNumberWithSignedIntP(bytes, 3); }, kInvalidArgumentName),
              QStringLiteral("NSNumber dwqNumberWithSignedIntP:byteCount: number with 3 bytes not "
                             "supported."));
    EXPECT_EQ(reasonOf([&] { dwqNumberWithUnsignedIntP(bytes, 16); }, kInvalidArgumentName),
              QStringLiteral("NSNumber numberWithUnsignedInt:byteCount: number with 16 bytes not "
                             "supported."));
    EXPECT_EQ(reasonOf([&] { dwqNumberWithFloatP(bytes, 2); }, kInvalidArgumentName),
              QStringLiteral("NSNumber numberWithFloat:byteCount: floating point number with 2 "
                             "bytes not supported."));
    // Counts that are supported pick the exact width: 1 signed byte gives qint8 and 8 unsigned
    // bytes give quint64.
    EXPECT_EQ(dwqNumberWithSignedIntP(bytes, 1).metaType(), QMetaType::fromType<qint8>());
    EXPECT_EQ(dwqNumberWithUnsignedIntP(bytes, 8).metaType(), QMetaType::fromType<quint64>());
}

TEST(ScriptTranslation, GeometryBecomesListsOfNumbers) {
    // Reads every item of a list descriptor, from 1 to numberOfItems, as a float. It also checks
    // that each item is a 32-bit float descriptor.
    const auto floats = [](const Descriptor& list) {
        std::vector<float> values;
        for (int i = 1; i <= list.numberOfItems(); ++i) {
            EXPECT_EQ(list.descriptorAtIndex(i)->descriptorType(), osa::kFloat32);
            values.push_back(list.descriptorAtIndex(i)->float32Value());
        }
        return values;
    };
    // A rect goes out as left, top, right, bottom rather than with its width and height. QRectF(1,
    // 2, 3, 4) gives 1, 2, 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(floats(aeDescriptorValue(QRectF(1, 2, 3, 4))), (std::vector<float>{1, 2, 4, 6}));
    EXPECT_EQ(floats(aeDescriptorValue(QSizeF(3, 4))), (std::vector<float>{3, 4}));
    EXPECT_EQ(floats(aeDescriptorValue(QPointF(-1, 0.5))), (std::vector<float>{-1, 0.5}));
    // An IndexRange keeps unsigned 32-bit items. Its second value, 4000000000, is above the signed
    // 32-bit limit and still comes through exactly.
    const Descriptor range = aeDescriptorValue(QVariant::fromValue(IndexRange{3, 4000000000u}));
    ASSERT_EQ(range.numberOfItems(), 2);
    EXPECT_EQ(*range.descriptorAtIndex(2), Descriptor::descriptorWithUnsignedInt32(4000000000u));
    // The integer QRect is refused, unlike QRectF, and the message quotes its type name.
    EXPECT_EQ(reasonOf([] { aeDescriptorValue(QRect(1, 2, 3, 4)); }, kUnsupportedConversionName),
              QStringLiteral("DWQAppleScriptHandlerAdditions: conversion of an NSNumber with "
                             "objCType 'QRect' to an aeDescriptor is not supported."));
}

TEST(ScriptTranslation, TextDatesAndNull) {
    // Strings go out as Unicode text, and their non-ASCII letters survive the round trip.
    EXPECT_EQ(aeDescriptorValue(QStringLiteral("Ünïcode")).descriptorType(), osa::kUnicodeText);
    EXPECT_EQ(objCObjectValue(aeDescriptorValue(QStringLiteral("Ünïcode"))),
              QVariant(QStringLiteral("Ünïcode")));
    // A UTF-8 text descriptor is also read back as a QString.
    EXPECT_EQ(objCObjectValue(Descriptor(osa::kUTF8Text, QByteArrayLiteral("ok"))),
              QVariant(QStringLiteral("ok")));
    // Values without a descriptor of their own go as text.
    EXPECT_EQ(aeDescriptorValue(QByteArrayLiteral("\x00\x01\x02\x03\xff")).stringValue(),
              QStringLiteral("<00010203 ff>"));

    // The time carries a +7200 s offset. The long date-time value counts at UTC, so 12:30:15 here
    // counts as 10:30:15 UTC, giving 3358233015. Reading it back must give a QDateTime equal to
    // the original as an instant.
    const QDateTime when(QDate(2010, 6, 1), QTime(12, 30, 15), QTimeZone(7200));
    const Descriptor date = aeDescriptorValue(when);
    EXPECT_EQ(date.descriptorType(), osa::kLongDateTime);
    EXPECT_EQ(date.longDateTimeValue(), 3358233015);
    EXPECT_EQ(objCObjectValue(date).toDateTime(), when);

    // Both foundation's null value and an invalid QVariant map to the null descriptor. The null
    // descriptor reads back as a value that foundation::isNull accepts.
    EXPECT_EQ(aeDescriptorValue(foundation::null()), Descriptor::nullDescriptor());
    EXPECT_EQ(aeDescriptorValue(QVariant()), Descriptor::nullDescriptor());
    EXPECT_TRUE(foundation::isNull(objCObjectValue(Descriptor::nullDescriptor())));
}

TEST(ScriptTranslation, UnregisteredTypesComeBackAsDescriptors) {
    const Descriptor alias(fourCharCode("alis"), QByteArrayLiteral("\x00\x10"));
    // A type code with no conversion handler comes back as the Descriptor itself, wrapped in the
    // QVariant unchanged.
    const QVariant back = objCObjectValue(alias);
    ASSERT_EQ(back.metaType(), QMetaType::fromType<Descriptor>());
    EXPECT_EQ(back.value<Descriptor>(), alias);
    // And go out again as themselves.
    EXPECT_EQ(aeDescriptorValue(back), alias);

    // registerConversionHandler adds a reader for the listed type codes. This one returns the
    // data's byte count, so 5 bytes read back as qsizetype 5.
    const osa::DescType custom = fourCharCode("vtst");
    registerConversionHandler([](const Descriptor& d) { return QVariant(d.data().size()); },
                              {custom});
    EXPECT_EQ(objCObjectValue(Descriptor(custom, QByteArray(5, 'x'))), QVariant(qsizetype(5)));
}
