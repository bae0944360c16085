#pragma once

// Values to script descriptors and back. Values are the project's value types: QString,
// QVariant numbers of their own type, QVariantList, QVariantMap, QByteArray, QDateTime and
// foundation's null marker, plus the two small types below.

#include "FrontUI/access/scripting/script_bridge.h"
#include "platform/osa/descriptor.h"

#include <QDateTime>
#include <QMap>
#include <QVariant>

#include <functional>
#include <initializer_list>

namespace velmora::access {

// A dictionary with number keys beside string keys: a record's keyword fields (by the
// keyword's code, as an int) next to its user fields.
struct NumberKeyDictionary {
    QMap<int, QVariant> numberKeys;
    QVariantMap stringKeys;
    bool operator==(const NumberKeyDictionary&) const = default;
};

// A location and length, sent as a list of two unsigned numbers.
struct IndexRange {
    quint32 location = 0;
    quint32 length = 0;
    bool operator==(const IndexRange&) const = default;
};

// Any value as a descriptor. A list or set becomes a list, a dictionary a record (number keys
// as keywords, string keys as user fields under 'usrf'), a QDateTime a long date-time, a
// number the descriptor of its stored type, QSizeF/QPointF/QRectF/IndexRange a list of
// numbers, an absent value the null descriptor, anything else its text. Throws
// BridgeException for values it cannot send.
osa::Descriptor aeDescriptorValue(const QVariant& value);

// A descriptor as a value, by the conversion registered for its type; a descriptor of a type
// without one comes back as itself (a QVariant holding the osa::Descriptor).
QVariant objCObjectValue(const osa::Descriptor& descriptor);

// Adds or replaces the conversion for each of the types.
using ConversionHandler = std::function<QVariant(const osa::Descriptor&)>;
void registerConversionHandler(ConversionHandler handler,
                               std::initializer_list<osa::DescType> descriptorTypes);

// The conversions registered from the start.
QVariant stringWithAEDesc(const osa::Descriptor& descriptor);
QVariant numberWithAEDesc(const osa::Descriptor& descriptor);
QVariant arrayWithAEDesc(const osa::Descriptor& descriptor);
QVariant dictionaryWithAEDesc(const osa::Descriptor& descriptor);
QVariant dateWithAEDesc(const osa::Descriptor& descriptor);
QVariant nullWithAEDesc(const osa::Descriptor& descriptor);

// Numbers by their width in bytes, both ways.
osa::Descriptor dwqDescriptorValueWithSignedIntP(const QVariant& number, int byteCount);
osa::Descriptor dwqDescriptorValueWithUnsignedIntP(const QVariant& number, int byteCount);
osa::Descriptor dwqDescriptorValueWithFloatP(const QVariant& number, int byteCount);
QVariant dwqNumberWithSignedIntP(const void* bytes, int byteCount);
QVariant dwqNumberWithUnsignedIntP(const void* bytes, int byteCount);
QVariant dwqNumberWithFloatP(const void* bytes, int byteCount);

} // namespace velmora::access

Q_DECLARE_METATYPE(velmora::access::NumberKeyDictionary)
Q_DECLARE_METATYPE(velmora::access::IndexRange)
