#pragma once
// Property lists to and from values: XML is read and written, binary is read.
// Dictionaries are QVariantMap, arrays QVariantList, strings QString, data QByteArray,
// dates QDateTime, booleans bool, integers qlonglong (qulonglong above its range), reals
// double. Any other value (the null marker included) cannot be written.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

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
// An element's XML with where the items of its lists lie in it: the value's own list (under
// the key ""), or a list a dictionary holds (under its key). Written again with it at hand, a
// list that kept most of its items, as a record one request shorter does, costs only the rest.
struct ElementXml {
    struct List {
        QVariantList items;
        std::vector<std::pair<qsizetype, qsizetype>> spans; // start and length of each item
    };
    QByteArray xml;
    QHash<QString, List> lists;
};
// The value's element, reusing the XML of the items it shares with before (copies of the same
// containers, so their text cannot have changed).
std::optional<ElementXml> xmlElementReusing(const QVariant& value, const ElementXml* before);
// YES when b is a copy of a: containers by their shared data, without reading them; anything
// else by value.
bool sameValue(const QVariant& a, const QVariant& b);
// YES when the value can be written as a property list.
bool isPropertyListValue(const QVariant& value);

std::optional<QVariant> readPropertyList(const QString& path);
// Writes an XML property list atomically (temporary file, then rename).
bool writePropertyList(const QString& path, const QVariant& value);

} // namespace velmora::foundation
