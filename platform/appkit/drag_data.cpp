/*
 * Serialises drag dictionaries as a JSON array in which every value is a [tag, payload] pair, so
 * the decoder can restore the exact variant type. encodeValue and decodeValue recurse through
 * lists and maps under a depth limit. The encoder drops an item it cannot encode; the decoder
 * rejects the whole payload over one bad element. TransferMimeData puts these bytes, file URLs and
 * a list of promised names on a QMimeData, keeping the promise handler in the object itself, so
 * only code that holds that object can call it. The free readers take any QMimeData.
 */
#include "platform/appkit/drag_data.h"

#include "platform/foundation/log.h"
#include "platform/foundation/values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <cmath>
#include <optional>

namespace velmora::appkit {

namespace {

using foundation::NumberKind;

// A double JSON cannot hold (NaN, infinities) travels as text.
QJsonValue encodeDouble(double value) {
    // Finite values stay JSON numbers; the rest become the text QString::number gives.
    if (std::isfinite(value)) {
        return value;
    }
    return QString::number(value);
}

std::optional<double> decodeDouble(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = value.toString().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QJsonArray tagged(const char* tag, const QJsonValue& payload) {
    // For example an int 5 becomes ["i", 5].
    return QJsonArray{QString::fromLatin1(tag), payload};
}

std::optional<QJsonValue> encodeValue(const QVariant& value, int depth);

std::optional<QJsonValue> encodeNumber(const QVariant& value, NumberKind kind) {
    switch (kind) {
    case NumberKind::Bool:
        return tagged("b", value.toBool());
    case NumberKind::Short:
        // Short and UShort are read with toInt, which holds their whole range.
        return tagged("h", value.toInt());
    case NumberKind::UShort:
        return tagged("H", value.toInt());
    case NumberKind::Int:
        return tagged("i", value.toInt());
    case NumberKind::UInt:
        // Every 32-bit unsigned value is exact in a double, so it can go as a plain JSON number.
        return tagged("u", static_cast<double>(value.toUInt()));
    // 64-bit integers as text: a JSON number keeps only 53 bits.
    case NumberKind::LongLong:
        return tagged("q", QString::number(value.toLongLong()));
    case NumberKind::ULongLong:
        return tagged("Q", QString::number(value.toULongLong()));
    case NumberKind::Float:
        // A float is widened to double here and narrowed back by the decoder.
        return tagged("f", encodeDouble(value.toFloat()));
    case NumberKind::Double:
        return tagged("d", encodeDouble(value.toDouble()));
    }
    // A kind outside the switch gives nothing, and the whole item is dropped.
    return std::nullopt;
}

std::optional<QJsonValue> encodeValue(const QVariant& value, int depth) {
    // The item dictionary is at depth 0; any value deeper than kMaxTransferDragDepth fails the
    // whole item.
    if (depth > kMaxTransferDragDepth) {
        return std::nullopt;
    }
    // Nulls are checked first so they get the "n" tag rather than a type tag.
    if (foundation::isNull(value)) {
        return tagged("n", QJsonValue());
    }
    if (const auto kind = foundation::numberKind(value)) {
        return encodeNumber(value, *kind);
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return tagged("s", value.toString());
    case QMetaType::QByteArray:
        // Bytes go as Base64 text, which is all Latin-1.
        return tagged("x", QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        // Milliseconds are kept; the decoder reads the same format.
        return tagged("t", value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantList:
    // A QStringList is sent as an "a" list, so it comes back as a QVariantList of strings.
    case QMetaType::QStringList: {
        QJsonArray list;
        for (const QVariant& element : value.toList()) {
            const auto encoded = encodeValue(element, depth + 1);
            // One element that cannot be encoded fails the whole list, and so the item.
            if (!encoded) {
                return std::nullopt;
            }
            list.append(*encoded);
        }
        return tagged("a", list);
    }
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            const auto encoded = encodeValue(it.value(), depth + 1);
            if (!encoded) {
                return std::nullopt;
            }
            map.insert(it.key(), *encoded);
        }
        return tagged("m", map);
    }
    default:
        return std::nullopt;
    }
}

// Accepts only a JSON number that is whole and inside the bounds: for "h", 70000 and 3.5 both
// fail.
std::optional<long long> wholeNumber(const QJsonValue& payload, double low, double high) {
    if (!payload.isDouble()) {
        return std::nullopt;
    }
    const double d = payload.toDouble();
    if (d < low || d > high || d != std::floor(d)) {
        return std::nullopt;
    }
    return static_cast<long long>(d);
}

std::optional<QVariant> decodeValue(const QJsonValue& json, int depth) {
    // Every value must be exactly [one-character tag, payload].
    if (depth > kMaxTransferDragDepth || !json.isArray()) {
        return std::nullopt;
    }
    const QJsonArray pair = json.toArray();
    if (pair.size() != 2 || !pair.at(0).isString()) {
        return std::nullopt;
    }
    const QString tag = pair.at(0).toString();
    const QJsonValue payload = pair.at(1);
    if (tag.size() != 1) {
        return std::nullopt;
    }
    // toLatin1 gives 0 for a character outside Latin-1, which falls to the default and fails.
    switch (tag.at(0).toLatin1()) {
    case 'n':
        return foundation::null();
    case 'b':
        if (!payload.isBool()) {
            return std::nullopt;
        }
        return QVariant(payload.toBool());
    case 'h':
        if (const auto n = wholeNumber(payload, -32768, 32767)) {
            return QVariant::fromValue(static_cast<short>(*n));
        }
        return std::nullopt;
    case 'H':
        if (const auto n = wholeNumber(payload, 0, 65535)) {
            return QVariant::fromValue(static_cast<unsigned short>(*n));
        }
        return std::nullopt;
    case 'i':
        if (const auto n = wholeNumber(payload, -2147483648.0, 2147483647.0)) {
            return QVariant(static_cast<int>(*n));
        }
        return std::nullopt;
    case 'u':
        if (const auto n = wholeNumber(payload, 0, 4294967295.0)) {
            return QVariant(static_cast<unsigned>(*n));
        }
        return std::nullopt;
    case 'q': {
        bool ok = false;
        // toString of a non-string payload is empty, which does not parse, so it fails.
        const long long n = payload.toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    case 'Q': {
        bool ok = false;
        const unsigned long long n = payload.toString().toULongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    case 'f':
        if (const auto d = decodeDouble(payload)) {
            return QVariant(static_cast<float>(*d));
        }
        return std::nullopt;
    case 'd':
        if (const auto d = decodeDouble(payload)) {
            return QVariant(*d);
        }
        return std::nullopt;
    case 's':
        if (!payload.isString()) {
            return std::nullopt;
        }
        return QVariant(payload.toString());
    case 'x':
        if (!payload.isString()) {
            return std::nullopt;
        }
        return QVariant(QByteArray::fromBase64(payload.toString().toLatin1()));
    case 't': {
        // A missing or badly formed date is invalid and fails the value.
        const QDateTime date = QDateTime::fromString(payload.toString(), Qt::ISODateWithMs);
        return date.isValid() ? std::optional<QVariant>(QVariant(date)) : std::nullopt;
    }
    case 'a': {
        if (!payload.isArray()) {
            return std::nullopt;
        }
        QVariantList list;
        for (const QJsonValue& element : payload.toArray()) {
            auto decoded = decodeValue(element, depth + 1);
            if (!decoded) {
                return std::nullopt;
            }
            list.append(std::move(*decoded));
        }
        return QVariant(list);
    }
    case 'm': {
        if (!payload.isObject()) {
            return std::nullopt;
        }
        QVariantMap map;
        const QJsonObject object = payload.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto decoded = decodeValue(it.value(), depth + 1);
            if (!decoded) {
                return std::nullopt;
            }
            map.insert(it.key(), std::move(*decoded));
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QByteArray encodeTransferItems(const QVariantList& items) {
    QJsonArray array;
    for (const QVariant& item : items) {
        if (item.typeId() != QMetaType::QVariantMap) {
            // Items that are not maps are logged and skipped, so the output can hold fewer items
            // than the input.
            foundation::logMessage(QStringLiteral("drag item is no dictionary: left out"));
            continue;
        }
        const auto encoded = encodeValue(item, 0);
        if (!encoded) {
            foundation::logMessage(QStringLiteral("drag item holds a value of no plist type"));
            continue;
        }
        array.append(*encoded);
    }
    // An empty or fully skipped list still encodes, as "[]".
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QVariantList decodeTransferItems(const QByteArray& data) {
    // Empty and oversized data are turned away before any parsing.
    if (data.isEmpty() || data.size() > kMaxTransferDragBytes) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QVariantList items;
    for (const QJsonValue& element : document.array()) {
        const auto decoded = decodeValue(element, 0);
        // Unlike the encoder, one bad or non-map element empties the whole result.
        if (!decoded || decoded->typeId() != QMetaType::QVariantMap) {
            return {};
        }
        items.append(*decoded);
    }
    return items;
}

void TransferMimeData::setTransferItems(const QVariantList& items) {
    setData(TransferDragMimeType, encodeTransferItems(items));
}

void TransferMimeData::setFilePaths(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    setUrls(urls);
}

void TransferMimeData::setFilePromise(const QStringList& names, PromiseHandler handler) {
    // The names travel as a compact JSON array of strings; the handler stays in this object.
    setData(FilePromiseMimeType,
            QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    promiseHandler_ = std::move(handler);
}

QStringList TransferMimeData::fulfilPromise(const QString& dropFolder) const {
    // No promise type or no handler gives an empty list without calling anything.
    if (!hasFilePromise() || !promiseHandler_) {
        return {};
    }
    return promiseHandler_(dropFolder);
}

QVariantList transferItems(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(TransferDragMimeType)) {
        return {};
    }
    return decodeTransferItems(data->data(TransferDragMimeType));
}

QStringList filePaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // URLs that are not local files, or give an empty path, are skipped.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

QStringList promisedFileNames(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(FilePromiseMimeType)) {
        return {};
    }
    const QByteArray bytes = data->data(FilePromiseMimeType);
    if (bytes.size() > kMaxTransferDragBytes) {
        return {};
    }
    // Data that does not parse gives a null document, whose array is empty, so no names; entries
    // that are not strings are skipped.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QStringList names;
    for (const QJsonValue& name : document.array()) {
        if (name.isString()) {
            names.append(name.toString());
        }
    }
    return names;
}

QStringList fulfilFilePromise(const QMimeData* data, const QString& dropFolder) {
    const auto* ours = dynamic_cast<const TransferMimeData*>(data);
    // Data of any other class gives an empty list.
    return ours == nullptr ? QStringList() : ours->fulfilPromise(dropFolder);
}

DragOrigin dragOrigin(const QObject* source, const QObject* target) {
    if (source == nullptr) {
        return DragOrigin::Outside;
    }
    // The source counts as the same view when it is the target or lies anywhere below it in the
    // parent chain, such as a child widget of the view.
    for (const QObject* s = source; s != nullptr; s = s->parent()) {
        if (s == target) {
            return DragOrigin::SameView;
        }
    }
    return DragOrigin::OtherView;
}

} // namespace velmora::appkit
