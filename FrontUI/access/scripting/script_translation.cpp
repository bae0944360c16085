/*
 * Converts between QVariant values and script descriptors in both directions. aeDescriptorValue
 * dispatches on the value's meta type and builds lists, records, numbers, strings and dates,
 * converting elements recursively. objCObjectValue looks the descriptor type up in a process-wide
 * handler table. That table is filled lazily with built-in rows under its mutex, and
 * registerConversionHandler can add to it. The list and record handlers recurse back through
 * objCObjectValue. Unsupported numbers and geometry throw BridgeException with the conversion
 * name, and bad byte counts throw it with the invalid-argument name.
 */
#include "FrontUI/access/scripting/script_translation.h"

#include "platform/foundation/values.h"

#include <QFloat16>
#include <QPointF>
#include <QRectF>
#include <QSequentialIterable>
#include <QSizeF>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velmora::access {

using osa::Descriptor;
using osa::DescType;

namespace {

[[noreturn]] void unsupportedValue(const char* typeName) {
    throw BridgeException(kUnsupportedConversionName,
                          QStringLiteral("DWQAppleScriptHandlerAdditions: conversion of an "
                                         "NSNumber with objCType '%1' to an aeDescriptor is not "
                                         "supported.")
                              .arg(QString::fromLatin1(typeName)));
}

[[noreturn]] void invalidArgument(const QString& reason) {
    throw BridgeException(kInvalidArgumentName, reason);
}

// Out-of-range doubles become infinities instead of undefined conversions.
float narrowed(double value) {
    // Only finite values beyond float's range are replaced: 1e39 becomes +infinity and -1e39
    // becomes -infinity. NaN and infinities pass through the cast unchanged.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
        return std::copysign(INFINITY, float(value > 0 ? 1 : -1));
    }
    return static_cast<float>(value);
}

Descriptor listOf(std::initializer_list<QVariant> numbers) {
    Descriptor list = Descriptor::listDescriptor();
    for (const QVariant& number : numbers) {
        // Each element is converted recursively, so an element that cannot be converted throws and
        // abandons the whole list.
        list.insertDescriptor(aeDescriptorValue(number), 0);
    }
    return list;
}

Descriptor listOf(const QSequentialIterable& items) {
    Descriptor list = Descriptor::listDescriptor();
    for (const QVariant& item : items) {
        list.insertDescriptor(aeDescriptorValue(item), 0);
    }
    return list;
}

template <typename Map> void addUserFields(Descriptor& record, const Map& fields) {
    // An empty map adds no user-field list, so the record goes out without items.
    if (fields.isEmpty()) {
        return;
    }
    Descriptor userFields = Descriptor::listDescriptor();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Keys and values alternate in one flat list (key, value, key, value), which
        // dictionaryWithAEDesc reads back in pairs.
        userFields.insertDescriptor(Descriptor::descriptorWithString(it.key()), 0);
        userFields.insertDescriptor(aeDescriptorValue(it.value()), 0);
    }
    record.setDescriptor(userFields, osa::kUserFields);
}

template <typename Map> Descriptor recordOf(const Map& fields) {
    Descriptor record = Descriptor::recordDescriptor();
    addUserFields(record, fields);
    return record;
}

Descriptor recordOf(const NumberKeyDictionary& dictionary) {
    Descriptor record = Descriptor::recordDescriptor();
    for (auto it = dictionary.numberKeys.begin(); it != dictionary.numberKeys.end(); ++it) {
        // Integer keys become the record's keywords directly, taken as four-character descriptor
        // types.
        record.setDescriptor(aeDescriptorValue(it.value()), DescType(it.key()));
    }
    // String keys go into the same record as user fields, beside the keyword items.
    addUserFields(record, dictionary.stringKeys);
    return record;
}

// The text a value without a descriptor of its own is sent as.
QString description(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QByteArray) {
        // The hex text is split into groups of eight digits (four bytes). For example, bytes 01 02
        // 03 04 05 give hex "0102030405", which becomes "<01020304 05>".
        const QByteArray hex = value.toByteArray().toHex();
        QByteArray grouped;
        for (qsizetype i = 0; i < hex.size(); i += 8) {
            if (i > 0) {
                grouped += ' ';
            }
            grouped += hex.mid(i, 8);
        }
        return QLatin1Char('<') + QString::fromLatin1(grouped) + QLatin1Char('>');
    }
    // Other values convertible to text send that text; anything else sends only its type name.
    if (value.canConvert<QString>()) {
        return value.toString();
    }
    return QString::fromLatin1(value.typeName());
}

Descriptor numberDescriptor(const QVariant& number, foundation::NumberKind kind) {
    using foundation::NumberKind;
    // A kind outside the listed cases leaves the switch and throws the unsupported-conversion
    // exception.
    switch (kind) {
    case NumberKind::Bool:
        return Descriptor::descriptorWithBoolean(number.toBool());
    case NumberKind::Short:
        return dwqDescriptorValueWithSignedIntP(number, 2);
    case NumberKind::UShort:
        return dwqDescriptorValueWithUnsignedIntP(number, 2);
    case NumberKind::Int:
        return dwqDescriptorValueWithSignedIntP(number, 4);
    case NumberKind::UInt:
        return dwqDescriptorValueWithUnsignedIntP(number, 4);
    case NumberKind::LongLong:
        return dwqDescriptorValueWithSignedIntP(number, 8);
    case NumberKind::ULongLong:
        return dwqDescriptorValueWithUnsignedIntP(number, 8);
    case NumberKind::Float:
        return dwqDescriptorValueWithFloatP(number, 4);
    case NumberKind::Double:
        return dwqDescriptorValueWithFloatP(number, 8);
    }
    unsupportedValue(number.typeName());
}

// The process-wide table of conversions by descriptor type; rows are only added.
struct HandlerDict {
    std::mutex mutex;
    std::unordered_map<DescType, ConversionHandler> rows;
    bool setUp = false;
};

HandlerDict& handlerDict() {
    // The table is allocated and never destroyed, so lookups still work while static objects are
    // being destroyed.
    static HandlerDict* table = new HandlerDict; // lives until the process ends
    return *table;
}

// Call with the table's mutex held.
void dwqSetUpHandlerDict(HandlerDict& table) {
    // The flag makes setup run once, whichever of objCObjectValue and registerConversionHandler
    // reaches it first.
    if (table.setUp) {
        return;
    }
    table.setUp = true;
    const std::pair<ConversionHandler, std::vector<DescType>> rows[] = {
        {&stringWithAEDesc, {osa::kUnicodeText, osa::kText, osa::kUTF8Text, osa::kCString}},
        {&numberWithAEDesc,
         {osa::kBoolean, osa::kTrue, osa::kFalse, osa::kSInt16, osa::kSInt32, osa::kUInt32,
          osa::kSInt64, osa::kFloat32, osa::kFloat64, osa::kLongDouble}},
        {&arrayWithAEDesc, {osa::kList}},
        {&dictionaryWithAEDesc, {osa::kRecord}},
        {&dateWithAEDesc, {osa::kLongDateTime}},
        {&nullWithAEDesc, {osa::kNull}},
    };
    for (const auto& [handler, types] : rows) {
        for (DescType type : types) {
            table.rows[type] = handler;
        }
    }
}

template <typename T> T readBytes(const void* bytes) {
    T value;
    // memcpy reads the value in host byte order from a descriptor buffer that need not be aligned
    // for T.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

Descriptor aeDescriptorValue(const QVariant& value) {
    // Invalid and null values both become the null descriptor; this is how an absent element of a
    // parameter list is sent.
    if (!value.isValid() || foundation::isNull(value)) {
        return Descriptor::nullDescriptor();
    }
    const QMetaType type = value.metaType();
    // A descriptor held in a variant passes through unchanged, so the wrapped descriptors that
    // objCObjectValue answers for unknown types can be sent back as they are.
    if (type == QMetaType::fromType<Descriptor>()) {
        return value.value<Descriptor>();
    }
    if (type == QMetaType::fromType<NumberKeyDictionary>()) {
        return recordOf(value.value<NumberKeyDictionary>());
    }
    if (type == QMetaType::fromType<IndexRange>()) {
        const auto range = value.value<IndexRange>();
        // A range goes as a two-item list: location, then length.
        return listOf({QVariant(range.location), QVariant(range.length)});
    }
    // Numbers, booleans included, are dispatched by their kind before the type switch below.
    if (auto kind = foundation::numberKind(value)) {
        return numberDescriptor(value, *kind);
    }
    // long double and qfloat16 are rejected here when numberKind does not classify them.
    if (type == QMetaType::fromType<long double>() || type == QMetaType::fromType<qfloat16>()) {
        unsupportedValue(value.typeName()); // numbers of a width the descriptors do not have
    }
    switch (type.id()) {
    case QMetaType::QString:
        return Descriptor::descriptorWithString(value.toString());
    case QMetaType::QDateTime:
        // A date the long-date form cannot hold is sent as null rather than throwing.
        if (auto seconds = osa::longDateTimeFromDateTime(value.toDateTime())) {
            return Descriptor::descriptorWithLongDateTime(*seconds);
        }
        return Descriptor::nullDescriptor();
    case QMetaType::QVariantMap:
        return recordOf(value.toMap());
    case QMetaType::QVariantHash:
        return recordOf(value.toHash());
    case QMetaType::QSizeF: {
        const QSizeF size = value.toSizeF();
        // Sizes and points go as two single-precision numbers, each narrowed so that out-of-range
        // values become infinities.
        return listOf({narrowed(size.width()), narrowed(size.height())});
    }
    case QMetaType::QPointF: {
        const QPointF point = value.toPointF();
        return listOf({narrowed(point.x()), narrowed(point.y())});
    }
    case QMetaType::QRectF: {
        // Corners in single precision, as the platform's rectangles hold them.
        const QRectF rect = value.toRectF();
        const float x = narrowed(rect.x()), y = narrowed(rect.y());
        // The right and bottom edges are summed in float after narrowing. For example, the rect
        // (1, 2, width 10, height 20) goes as 1, 2, 11, 22.
        return listOf({x, y, x + narrowed(rect.width()), y + narrowed(rect.height())});
    }
    case QMetaType::QSize:
    case QMetaType::QPoint:
    case QMetaType::QRect:
    case QMetaType::QLine:
    case QMetaType::QLineF:
        // The integer geometry types are rejected; only the floating-point forms above convert.
        // unsupportedValue does not return, so control never falls into the byte-array case.
        unsupportedValue(value.typeName());
    case QMetaType::QByteArray:
        return Descriptor::descriptorWithString(description(value));
    default:
        break;
    }
    // Any other sequential container becomes a list; everything else is sent as its description
    // text.
    if (value.canView<QSequentialIterable>()) {
        return listOf(value.value<QSequentialIterable>());
    }
    return Descriptor::descriptorWithString(description(value));
}

QVariant objCObjectValue(const Descriptor& descriptor) {
    ConversionHandler handler;
    {
        HandlerDict& table = handlerDict();
        std::lock_guard lock(table.mutex);
        dwqSetUpHandlerDict(table);
        auto row = table.rows.find(descriptor.descriptorType());
        if (row != table.rows.end()) {
            handler = row->second;
        }
    }
    if (!handler) {
        // An unknown type comes back wrapped as a descriptor, which aeDescriptorValue later sends
        // back unchanged.
        return QVariant::fromValue(descriptor);
    }
    return handler(descriptor);
}

void registerConversionHandler(ConversionHandler handler,
                               std::initializer_list<DescType> descriptorTypes) {
    HandlerDict& table = handlerDict();
    std::lock_guard lock(table.mutex);
    // Setup runs before the new rows go in, so the built-in rows never overwrite a registered
    // handler. Registering a type that already has a row, built-in or not, replaces its handler.
    dwqSetUpHandlerDict(table);
    for (DescType type : descriptorTypes) {
        table.rows[type] = handler;
    }
}

QVariant stringWithAEDesc(const Descriptor& descriptor) {
    const QString text = descriptor.stringValue();
    // A null string becomes an invalid QVariant rather than an empty string.
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant nullWithAEDesc(const Descriptor&) {
    return foundation::null();
}

QVariant dateWithAEDesc(const Descriptor& descriptor) {
    return osa::dateTimeFromLongDateTime(descriptor.longDateTimeValue());
}

QVariant arrayWithAEDesc(const Descriptor& descriptor) {
    // A descriptor that cannot be coerced to a list gives an empty list. Items are numbered from
    // 1.
    const Descriptor list =
        descriptor.coerceToDescriptorType(osa::kList).value_or(Descriptor::listDescriptor());
    QVariantList items;
    items.reserve(list.numberOfItems());
    for (int i = 1; i <= list.numberOfItems(); ++i) {
        items.append(objCObjectValue(*list.descriptorAtIndex(i)));
    }
    return items;
}

QVariant dictionaryWithAEDesc(const Descriptor& descriptor) {
    const Descriptor record =
        descriptor.coerceToDescriptorType(osa::kRecord).value_or(Descriptor::recordDescriptor());
    NumberKeyDictionary dictionary;
    for (int i = 1; i <= record.numberOfItems(); ++i) {
        const Descriptor item = *record.descriptorAtIndex(i);
        const DescType keyword = record.keywordForDescriptorAtIndex(i);
        // An item with any other keyword is stored under that keyword taken as an integer.
        if (keyword != osa::kUserFields) {
            dictionary.numberKeys.insert(int(keyword), objCObjectValue(item));
            continue;
        }
        const Descriptor fields = *item.coerceToDescriptorType(osa::kList);
        // Items are read in key–value pairs, and a trailing odd item is skipped. With five items,
        // pairs (1,2) and (3,4) are read and item 5 is ignored.
        for (int j = 1; j + 1 <= fields.numberOfItems(); j += 2) {
            const QVariant key = objCObjectValue(*fields.descriptorAtIndex(j));
            const QVariant value = objCObjectValue(*fields.descriptorAtIndex(j + 1));
            // A key that is neither text nor a number is dropped along with its value.
            if (key.metaType().id() == QMetaType::QString) {
                dictionary.stringKeys.insert(key.toString(), value);
            } else if (foundation::numberKind(key)) {
                dictionary.numberKeys.insert(key.toInt(), value);
            }
        }
    }
    // Without integer keys the answer is a plain QVariantMap, so a record built from a QVariantMap
    // comes back as the same map type.
    if (dictionary.numberKeys.isEmpty()) {
        return dictionary.stringKeys;
    }
    return QVariant::fromValue(dictionary);
}

QVariant numberWithAEDesc(const Descriptor& descriptor) {
    const QByteArray& bytes = descriptor.data();
    switch (descriptor.descriptorType()) {
    case osa::kBoolean:
    case osa::kTrue:
    case osa::kFalse:
        return QVariant(descriptor.booleanValue());
    case osa::kSInt16:
        // Only data of the exact width takes this direct path; data of another size falls through
        // to the double coercion below.
        if (bytes.size() == 2) {
            return dwqNumberWithSignedIntP(bytes.constData(), 2);
        }
        break;
    case osa::kSInt32:
        if (bytes.size() == 4) {
            return dwqNumberWithSignedIntP(bytes.constData(), 4);
        }
        break;
    case osa::kUInt32:
        if (bytes.size() == 4) {
            return dwqNumberWithUnsignedIntP(bytes.constData(), 4);
        }
        break;
    case osa::kFloat32:
        if (bytes.size() == 4) {
            return dwqNumberWithFloatP(bytes.constData(), 4);
        }
        break;
    default:
        break;
    }
    // 'doub' and every other type (malformed bytes included) are read as a double.
    const auto asDouble = descriptor.coerceToDescriptorType(osa::kFloat64);
    if (!asDouble) {
        throw BridgeException(
            kUnsupportedConversionName,
            QStringLiteral("DWQAppleScriptHandlerAdditions: conversion of an "
                           "NSAppleEventDescriptor with objCType '%1' to an aeDescriptor is not "
                           "supported.")
                .arg(osa::fourCharString(descriptor.descriptorType())));
    }
    // An 8-byte read is narrowed to single precision, so every double and every 64-bit integer
    // comes back as a float: 0.1 returns as 0.1f, and a value beyond float's range returns as
    // infinity.
    return dwqNumberWithFloatP(asDouble->data().constData(), 8);
}

Descriptor dwqDescriptorValueWithSignedIntP(const QVariant& number, int byteCount) {
    // Counts 0, 1 and 4 go as 32-bit integers and 2 as a 16-bit integer. Any other count, 8
    // included, goes as a double, so large 64-bit values lose precision.
    switch (byteCount) {
    case 0:
    case 1:
    case 4:
        return Descriptor::descriptorWithInt32(number.toInt());
    case 2:
        return Descriptor::descriptorWithInt16(std::int16_t(number.toInt()));
    default:
        return Descriptor::descriptorWithFloat64(number.toDouble());
    }
}

Descriptor dwqDescriptorValueWithUnsignedIntP(const QVariant& number, int byteCount) {
    // Unsigned values of up to four bytes go as unsigned 32-bit; wider ones go as a double, so
    // 2^64−1 is sent as about 1.8447e19.
    if (byteCount <= 4) {
        return Descriptor::descriptorWithUnsignedInt32(number.toUInt());
    }
    return Descriptor::descriptorWithFloat64(double(number.toULongLong()));
}

Descriptor dwqDescriptorValueWithFloatP(const QVariant& number, int byteCount) {
    // Counts up to 4 give a float and counts of 8 or more a double; 5 to 7 throw an
    // invalid-argument exception.
    if (byteCount <= 4) {
        return Descriptor::descriptorWithFloat32(narrowed(number.toDouble()));
    }
    if (byteCount >= 8) {
        return Descriptor::descriptorWithFloat64(number.toDouble());
    }
    invalidArgument(
        QStringLiteral("Cannot create an NSAppleEventDescriptor for float with %1 bytes of data.")
            .arg(byteCount));
}

QVariant dwqNumberWithSignedIntP(const void* bytes, int byteCount) {
    switch (byteCount) {
    case 1:
        return QVariant::fromValue(readBytes<qint8>(bytes));
    case 2:
        return QVariant::fromValue(readBytes<qint16>(bytes));
    case 4:
        return QVariant::fromValue(readBytes<qint32>(bytes));
    case 8:
        return QVariant::fromValue(readBytes<qint64>(bytes));
    default:
        // Only 1, 2, 4 and 8 bytes are read; any other count throws an invalid-argument exception.
        invalidArgument(
            QStringLiteral("NSNumber dwqNumberWithSignedIntP:byteCount: number with %1 bytes not "
                           "supported.")
                .arg(byteCount));
    }
}

QVariant dwqNumberWithUnsignedIntP(const void* bytes, int byteCount) {
    switch (byteCount) {
    case 1:
        return QVariant::fromValue(readBytes<quint8>(bytes));
    case 2:
        return QVariant::fromValue(readBytes<quint16>(bytes));
    case 4:
        return QVariant::fromValue(readBytes<quint32>(bytes));
    case 8:
        return QVariant::fromValue(readBytes<quint64>(bytes));
    default:
        invalidArgument(
            QStringLiteral("NSNumber numberWithUnsignedInt:byteCount: number with %1 bytes not "
                           "supported.")
                .arg(byteCount));
    }
}

QVariant dwqNumberWithFloatP(const void* bytes, int byteCount) {
    // Always a single-precision number, also for 8 bytes.
    switch (byteCount) {
    case 4:
        return QVariant(readBytes<float>(bytes));
    case 8:
        // A double too large for float becomes an infinity with the double's sign.
        return QVariant(narrowed(readBytes<double>(bytes)));
    default:
        invalidArgument(QStringLiteral("NSNumber numberWithFloat:byteCount: floating point "
                                       "number with %1 bytes not supported.")
                            .arg(byteCount));
    }
}

} // namespace velmora::access
