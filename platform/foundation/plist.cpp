#include "platform/foundation/plist.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

const QDateTime& earliestDate() {
    static const QDateTime first(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return first;
}

const QDateTime& latestDate() {
    static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    return last;
}

// A date that is no date at all holds nothing to save: in a list or a dictionary it is left
// out, so the rest of the document is still saved.
bool leftOut(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDateTime>() ||
        static_cast<const QDateTime*>(value.constData())->isValid()) {
        return false;
    }
    logMessage(QStringLiteral("an invalid date is left out of a saved property list"));
    return true;
}

// The node as the binary format writes it, past the 8-byte header: the one place where the
// library keeps a date whole and tells a large unsigned integer from a negative one.
QByteArray binaryObject(plist_t node) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    QByteArray out = length > 8 ? QByteArray(bin + 8, qsizetype(length - 8)) : QByteArray();
    plist_to_bin_free(bin);
    return out;
}

std::optional<QDateTime> dateOf(plist_t node) {
    const QByteArray object = binaryObject(node);
    if (object.size() < 9 || quint8(object[0]) != 0x33) {
        return std::nullopt;
    }
    quint64 bits = 0;
    for (int i = 1; i <= 8; ++i) {
        bits = (bits << 8) | quint8(object[i]);
    }
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) {
        return std::nullopt;
    }
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000)));
}

// XML holds no NUL, no other control character but tab, line feed and carriage return, no lone
// surrogate and no U+FFFE or U+FFFF. Each such code unit is written as kMark followed by the
// private-use character kStandIn plus its value, and kMark itself as two marks: every reader
// takes the document, and ours reads the text back whole.
constexpr char32_t kMark = 0x10FFFD;
constexpr char32_t kStandIn = 0xF0000;

bool xmlHolds(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') && !c.isSurrogate() && u < 0xFFFE;
}

bool isMarkAt(const QString& text, qsizetype i) {
    return i + 1 < text.size() && QChar::surrogateToUcs4(text[i], text[i + 1]) == kMark &&
           text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
}

QString withStandIns(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (isMarkAt(text, i))
                out += QString::fromUcs4(&kMark, 1);
            out += c;
            out += text[++i];
        } else if (xmlHolds(c)) {
            out += c;
        } else {
            const char32_t standIn = kStandIn + c.unicode();
            out += QString::fromUcs4(&kMark, 1);
            out += QString::fromUcs4(&standIn, 1);
        }
    }
    return out;
}

// The text as it was before withStandIns; a mark followed by anything else is kept as it is.
QString withoutStandIns(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isMarkAt(text, i) || i + 3 >= text.size()) {
            out += text[i];
            continue;
        }
        const char32_t next = QChar::surrogateToUcs4(text[i + 2], text[i + 3]);
        if (next == kMark) {
            out += text.sliced(i, 2);
            i += 3;
        } else if (next >= kStandIn && next <= kStandIn + 0xFFFF) {
            out += QChar(char16_t(next - kStandIn));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Texts may hold two forms a strict UTF-8 decoder would take for errors: the three bytes the
// library makes of a character reference to a lone surrogate, and the two bytes an earlier
// writer of ours put for a NUL. Files written so are still about.
QString textRead(const char* bytes, qsizetype length) {
    const QByteArrayView view(bytes, length);
    const auto at = [bytes](qsizetype i) { return quint8(bytes[i]); };
    bool special = false;
    for (qsizetype i = 0; i + 1 < length && !special; ++i) {
        special = (at(i) == 0xED && at(i + 1) >= 0xA0) || (at(i) == 0xC0 && at(i + 1) == 0x80);
    }
    if (!special) {
        return QString::fromUtf8(view);
    }
    QString out;
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < length; ++i) {
        if (at(i) == 0xC0 && at(i + 1) == 0x80) {
            out += QString::fromUtf8(view.sliced(start, i - start));
            out += QChar(0);
            start = ++i + 1;
        } else if (i + 2 < length && at(i) == 0xED && at(i + 1) >= 0xA0 &&
                   (at(i + 2) & 0xC0) == 0x80) {
            out += QString::fromUtf8(view.sliced(start, i - start));
            out += QChar(char16_t(0xD000 | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F)));
            i += 2;
            start = i + 1;
        }
    }
    out += QString::fromUtf8(view.sliced(start));
    return out;
}

// A text as it was saved: the stand-ins of what XML cannot hold are taken out again.
QString textOf(const char* bytes, qsizetype length) {
    static const QByteArray mark = QString::fromUcs4(&kMark, 1).toUtf8();
    QString text = textRead(bytes, length);
    return QByteArrayView(bytes, length).contains(mark) ? withoutStandIns(text) : text;
}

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
        // The library stores negative integers in two's complement, and writes an unsigned one
        // above the signed range in 16 bytes.
        if (u > uint64_t(LLONG_MAX) && binaryObject(node).startsWith('\x14')) {
            return QVariant(static_cast<qulonglong>(u));
        }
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
            return QVariant(textOf(text, static_cast<qsizetype>(length)));
        }
        char* copy = nullptr;
        plist_get_key_val(node, &copy);
        QString s = textOf(copy, qsizetype(std::strlen(copy)));
        std::free(copy);
        return QVariant(s);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        const std::optional<QDateTime> when = dateOf(node);
        if (!when) {
            return std::nullopt;
        }
        return QVariant(*when);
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
            const QString name = textOf(key, qsizetype(std::strlen(key)));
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

// U+FFFD in UTF-8.
constexpr const char kReplacement[] = "\xEF\xBF\xBD";

void appendEscapedByte(QByteArray& out, char c) {
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '\r':
        // Written as itself, an XML reader would give it back as a line feed.
        out += "&#13;";
        break;
    default:
        // XML holds no other control character, not even as a reference, and any other reader
        // refuses the whole document for one: each is written as the replacement character.
        if (quint8(c) < 0x20 && c != '\t' && c != '\n')
            out += kReplacement;
        else
            out += c;
    }
}

void appendEscaped(QByteArray& out, const QByteArray& utf8) {
    for (const char c : utf8) {
        appendEscapedByte(out, c);
    }
}

// ASCII, the usual case, without a converted copy of the text.
void appendEscaped(QByteArray& out, const QString& text) {
    for (const QChar c : text) {
        if (!xmlHolds(c) || c.isSurrogate()) {
            appendEscaped(out, withStandIns(text).toUtf8());
            return;
        }
    }
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            appendEscaped(out, text.toUtf8());
            return;
        }
    }
    for (const QChar c : text) {
        appendEscapedByte(out, char(c.unicode()));
    }
}

void appendTagged(QByteArray& out, const char* tag, const QByteArray& text) {
    out += '<';
    out += tag;
    out += '>';
    out += text;
    out += "</";
    out += tag;
    out += ">\n";
}

// The container a value holds, read in place when it is of that very type (a copy of each of
// thousands of requests would be most of a write's time), else converted into copy.
template <typename Container>
const Container& inPlace(const QVariant& value, Container& copy,
                         Container (QVariant::*convert)() const) {
    if (value.metaType() == QMetaType::fromType<Container>()) {
        return *static_cast<const Container*>(value.constData());
    }
    copy = (value.*convert)();
    return copy;
}

bool isContainer(const QVariant& value) {
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantList;
}

// A list's earlier items and their text, and where to note the new ones; all empty to write it
// afresh.
struct Reuse {
    const ElementXml::List* before = nullptr;
    const QByteArray* beforeXml = nullptr;
    ElementXml::List* made = nullptr;
};

Reuse reuseFor(const ElementXml* before, const QString& key, ElementXml* made) {
    Reuse reuse;
    if (before) {
        const auto it = before->lists.constFind(key);
        if (it != before->lists.cend()) {
            reuse.before = &*it;
            reuse.beforeXml = &before->xml;
        }
    }
    reuse.made = &made->lists[key];
    return reuse;
}

bool appendArray(QByteArray& out, const QVariantList& list, int depth, Reuse reuse);
bool appendDict(QByteArray& out, const QVariantMap& map, int depth, const ElementXml* before,
                ElementXml* made);

// The value's XML element, written straight from the values: a list of thousands of requests
// is written in milliseconds. NO for a value a property list cannot hold.
bool appendElement(QByteArray& out, const QVariant& value, int depth) {
    if (depth > maxDepth) {
        return false;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        out += value.toBool() ? "<true/>\n" : "<false/>\n";
        return true;
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        appendTagged(out, "integer", QByteArray::number(value.toLongLong()));
        return true;
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        appendTagged(out, "integer", QByteArray::number(value.toULongLong()));
        return true;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        // As the reader takes them back.
        if (std::isnan(d)) {
            appendTagged(out, "real", "nan");
        } else if (std::isinf(d)) {
            appendTagged(out, "real", d > 0 ? "+infinity" : "-infinity");
        } else {
            appendTagged(out, "real", QByteArray::number(d, 'g', 17));
        }
        return true;
    }
    case QMetaType::QString:
        out += "<string>";
        appendEscaped(out, *static_cast<const QString*>(value.constData()));
        out += "</string>\n";
        return true;
    case QMetaType::QByteArray:
        appendTagged(out, "data", value.toByteArray().toBase64());
        return true;
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid()) {
            return false;
        }
        // Whole seconds, as the format keeps them.
        const qint64 ms = referenceDate().msecsTo(when);
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        QDateTime whole = referenceDate().addSecs(sec);
        // The format's four-digit years: a date beyond them is kept as the nearest it can hold.
        if (whole.date().year() < 1 || whole.date().year() > 9999) {
            whole = when < referenceDate() ? earliestDate() : latestDate();
            logMessage(QStringLiteral("a date beyond the years 1 to 9999 is saved as %1")
                           .arg(whole.toString(Qt::ISODate)));
        }
        appendTagged(out, "date",
                     whole.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1());
        return true;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList copy;
        return appendArray(out, inPlace(value, copy, &QVariant::toList), depth, {});
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap copy;
        return appendDict(out, inPlace(value, copy, &QVariant::toMap), depth, {}, nullptr);
    }
    default:
        return false;
    }
}

// How far ahead in the earlier list an item is looked for: items removed before it, a few at a
// time, still let it be found.
constexpr qsizetype kLookAhead = 16;

bool appendArray(QByteArray& out, const QVariantList& list, int depth, Reuse reuse) {
    if (list.isEmpty()) {
        out += "<array/>\n";
        return true;
    }
    out += "<array>\n";
    qsizetype next = 0; // in the earlier list, after the last item found there
    for (const QVariant& item : list) {
        const qsizetype start = out.size();
        bool reused = false;
        if (reuse.before && isContainer(item)) {
            const ElementXml::List& before = *reuse.before;
            const qsizetype end = std::min(before.items.size(), next + kLookAhead);
            for (qsizetype k = next; k < end; ++k) {
                if (sameValue(before.items[k], item)) {
                    const auto [from, length] = before.spans[size_t(k)];
                    out.append(reuse.beforeXml->constData() + from, length);
                    next = k + 1;
                    reused = true;
                    break;
                }
            }
        }
        if (!reused && !leftOut(item) && !appendElement(out, item, depth + 1)) {
            return false;
        }
        if (reuse.made) {
            reuse.made->spans.emplace_back(start, out.size() - start);
        }
    }
    out += "</array>\n";
    if (reuse.made) {
        reuse.made->items = list;
    }
    return true;
}

// With made, the lists the dictionary holds are noted in it, each reusing what before has.
bool appendDict(QByteArray& out, const QVariantMap& map, int depth, const ElementXml* before,
                ElementXml* made) {
    if (map.isEmpty()) {
        out += "<dict/>\n";
        return true;
    }
    out += "<dict>\n";
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (leftOut(it.value())) {
            continue;
        }
        out += "<key>";
        appendEscaped(out, it.key());
        out += "</key>\n";
        const bool ok =
            made && it.value().metaType() == QMetaType::fromType<QVariantList>()
                ? appendArray(out, *static_cast<const QVariantList*>(it.value().constData()),
                              depth + 1, reuseFor(before, it.key(), made))
                : appendElement(out, it.value(), depth + 1);
        if (!ok) {
            return false;
        }
    }
    out += "</dict>\n";
    return true;
}

constexpr const char* kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                   "<plist version=\"1.0\">\n";
constexpr const char* kXmlFooter = "</plist>\n";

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
    std::optional<QByteArray> element = xmlElement(value);
    if (!element) {
        return std::nullopt;
    }
    return QByteArray(kXmlHeader) + *element + kXmlFooter;
}

std::optional<QByteArray> xmlElement(const QVariant& value) {
    QByteArray out;
    if (!appendElement(out, value, 0)) {
        return std::nullopt;
    }
    return out;
}

std::optional<ElementXml> xmlElementReusing(const QVariant& value, const ElementXml* before) {
    ElementXml made;
    if (before) {
        made.xml.reserve(before->xml.size());
    }
    bool ok = false;
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        ok = appendArray(made.xml, *static_cast<const QVariantList*>(value.constData()), 0,
                         reuseFor(before, QString(), &made));
    } else if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        ok = appendDict(made.xml, *static_cast<const QVariantMap*>(value.constData()), 0, before,
                        &made);
    } else {
        ok = appendElement(made.xml, value, 0);
    }
    if (!ok) {
        return std::nullopt;
    }
    return made;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.metaType() != b.metaType()) {
        return false;
    }
    switch (a.metaType().id()) {
    case QMetaType::QVariantMap:
        return static_cast<const QVariantMap*>(a.constData())
            ->isSharedWith(*static_cast<const QVariantMap*>(b.constData()));
    case QMetaType::QVariantList:
        return static_cast<const QVariantList*>(a.constData())
            ->isSharedWith(*static_cast<const QVariantList*>(b.constData()));
    default:
        return a == b;
    }
}

QByteArray xmlDictionary(const std::vector<std::pair<QString, QByteArray>>& elements) {
    qsizetype size = 256;
    for (const auto& [key, element] : elements) {
        size += key.size() * 2 + element.size() + 16;
    }
    QByteArray out;
    out.reserve(size);
    out += kXmlHeader;
    out += "<dict>\n";
    for (const auto& [key, element] : elements) {
        out += "<key>";
        appendEscaped(out, key);
        out += "</key>\n";
        out += element;
    }
    out += "</dict>\n";
    out += kXmlFooter;
    return out;
}

bool isPropertyListValue(const QVariant& value) {
    QByteArray scratch;
    return appendElement(scratch, value, 0);
}

std::optional<QVariant> readPropertyList(const QString& path) {
    const auto data = readConfigurationFile(path);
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
