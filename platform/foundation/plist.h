#pragma once
// Property lists to and from values: XML is read and written, binary is read.
// Dictionaries are QVariantMap, arrays QVariantList, strings QString, data QByteArray,
// dates QDateTime, booleans bool, integers qlonglong (qulonglong above its range), reals
// double. Any other value (the null marker included) cannot be written.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace velmora::foundation {

// Parses XML or binary property-list bytes; nothing for malformed input.
std::optional<QVariant> propertyListFromData(const QByteArray& data);
// The value as an XML property list; nothing when it holds a value of another kind.
std::optional<QByteArray> xmlPropertyList(const QVariant& value);
// The value's own element of an XML property list, without the document around it; nothing
// when it cannot be written. xmlDictionary puts such elements together as a dictionary, so that
// a writer can keep the text of values that did not change since its last write.
std::optional<QByteArray> xmlElement(const QVariant& value);
QByteArray xmlDictionary(const std::vector<std::pair<QString, QByteArray>>& elements);
// YES when the value can be written as a property list.
bool isPropertyListValue(const QVariant& value);

std::optional<QVariant> readPropertyList(const QString& path);
// Writes an XML property list atomically (temporary file, then rename).
bool writePropertyList(const QString& path, const QVariant& value);

} // namespace velmora::foundation
