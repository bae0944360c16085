#include "platform/foundation/plist.h"

#include "platform/foundation/files.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace velmora::foundation {

namespace {

struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Property-list dates count seconds from 2001-01-01 UTC.
const QDateTime& referenceDate() {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

constexpr int maxDepth = 512;

std::optional<QVariant> toValue(plist_t node, int depth) {
    if (node == nullptr || depth > maxDepth) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The library stores negative integers in two's complement.
        return QVariant(static_cast<qlonglong>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_node_type(node) == PLIST_STRING
                               ? plist_get_string_ptr(node, &length)
                               : nullptr;
        if (text != nullptr) {
            return QVariant(QString::fromUtf8(text, static_cast<qsizetype>(length)));
        }
        char* copy = nullptr;
        plist_get_key_val(node, &copy);
        QString s = QString::fromUtf8(copy);
        std::free(copy);
        return QVariant(s);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QVariant(referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return QVariant(static_cast<qulonglong>(u));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = toValue(plist_array_get_item(node, i), depth + 1);
            if (!item) {
                return std::nullopt;
            }
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            if (child == nullptr) {
                std::free(key);
                break;
            }
            auto item = toValue(child, depth + 1);
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (!item) {
                std::free(it);
                return std::nullopt;
            }
            map.insert(name, *item);
        }
        std::free(it);
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

Node toNode(const QVariant& value, int depth) {
    if (depth > maxDepth) {
        return nullptr;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Node(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return Node(plist_new_uint(static_cast<uint64_t>(value.toLongLong())));
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong u = value.toULongLong();
        // Above the signed range the value would read back negative.
        if (u > qulonglong(LLONG_MAX)) {
            return nullptr;
        }
        return Node(plist_new_uint(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d)) {
            return nullptr;
        }
        return Node(plist_new_real(d));
    }
    case QMetaType::QString:
        return Node(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return Node(plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid()) {
            return nullptr;
        }
        const qint64 ms = referenceDate().msecsTo(when);
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (sec < INT32_MIN || sec > INT32_MAX) {
            return nullptr;
        }
        return Node(plist_new_date(static_cast<int32_t>(sec),
                                   static_cast<int32_t>((ms - sec * 1000) * 1000)));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Node array(plist_new_array());
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            Node child = toNode(item, depth + 1);
            if (!child) {
                return nullptr;
            }
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Node dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            Node child = toNode(it.value(), depth + 1);
            if (!child) {
                return nullptr;
            }
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> propertyListFromData(const QByteArray& data) {
    if (data.isEmpty() || data.size() > qsizetype(UINT32_MAX)) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(data.size());
    if (plist_is_binary(data.constData(), length)) {
        plist_from_bin(data.constData(), length, &root);
    } else {
        plist_from_xml(data.constData(), length, &root);
    }
    Node owner(root);
    return toValue(root, 0);
}

std::optional<QByteArray> xmlPropertyList(const QVariant& value) {
    Node node = toNode(value, 0);
    if (!node) {
        return std::nullopt;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    if (xml == nullptr) {
        return std::nullopt;
    }
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return out;
}

std::optional<QByteArray> xmlElement(const QVariant& value) {
    const std::optional<QByteArray> xml = xmlPropertyList(value);
    if (!xml) {
        return std::nullopt;
    }
    // Between the document's <plist version="1.0"> and its </plist>.
    const qsizetype open = xml->indexOf("<plist");
    const qsizetype from = open < 0 ? -1 : xml->indexOf('>', open);
    const qsizetype to = xml->lastIndexOf("</plist>");
    if (from < 0 || to < from) {
        return std::nullopt;
    }
    QByteArray element = xml->mid(from + 1, to - from - 1);
    if (element.startsWith('\n')) {
        element.remove(0, 1);
    }
    return element;
}

QByteArray xmlDictionary(const std::vector<std::pair<QString, QByteArray>>& elements) {
    qsizetype size = 256;
    for (const auto& [key, element] : elements) {
        size += key.size() * 2 + element.size() + 16;
    }
    QByteArray out;
    out.reserve(size);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, element] : elements) {
        out += "\t<key>";
        out += key.toHtmlEscaped().toUtf8();
        out += "</key>\n";
        out += element;
        if (!element.endsWith('\n')) {
            out += '\n';
        }
    }
    out += "</dict>\n</plist>\n";
    return out;
}

bool isPropertyListValue(const QVariant& value) {
    return toNode(value, 0) != nullptr;
}

std::optional<QVariant> readPropertyList(const QString& path) {
    const auto data = readFile(path);
    if (!data) {
        return std::nullopt;
    }
    return propertyListFromData(*data);
}

bool writePropertyList(const QString& path, const QVariant& value) {
    const auto xml = xmlPropertyList(value);
    return xml && writeFileAtomically(path, *xml);
}

} // namespace velmora::foundation
