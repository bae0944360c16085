/*
 * Converts between QVariant values and number kinds, and reads numbers and booleans leniently from
 * text. numberKind sorts the numeric Qt types into a few kinds and answers nothing for any other
 * type. The text readers take only a leading number and answer 0 or false when there is none. Text
 * is cut at its first character outside ASCII and handed to strtoll or strtod; doubleValue first
 * refuses forms that are not decimal.
 */
#include "platform/foundation/values.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace velmora::foundation {

QVariant null() {
    // The null value is a QVariant holding nullptr, which isNull recognises by its type.
    return QVariant::fromValue(nullptr);
}

bool isNull(const QVariant& value) {
    return value.metaType().id() == QMetaType::Nullptr;
}

std::optional<NumberKind> numberKind(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return NumberKind::Bool;
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return NumberKind::Short;
    case QMetaType::UShort:
    case QMetaType::UChar:
        return NumberKind::UShort;
    case QMetaType::Int:
        return NumberKind::Int;
    case QMetaType::UInt:
        return NumberKind::UInt;
    case QMetaType::Long:
    case QMetaType::LongLong:
        return NumberKind::LongLong;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return NumberKind::ULongLong;
    case QMetaType::Float:
        return NumberKind::Float;
    case QMetaType::Double:
        return NumberKind::Double;
    default:
        return std::nullopt;
    }
}

namespace {

// The text as Latin-1 bytes for the C parsers; characters outside end the numeric prefix.
QByteArray parseable(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        // Stops rather than skips, so "12" followed by a non-ASCII letter and "3" reads as 12.
        if (c.unicode() > 0x7f) {
            break;
        }
        bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
}

} // namespace

long long longLongValue(const QString& text) {
    const QByteArray bytes = parseable(text);
    errno = 0;
    // strtoll saturates on overflow and answers 0 when there is no number, as wanted.
    return std::strtoll(bytes.constData(), nullptr, 10);
}

int intValue(const QString& text) {
    const long long v = longLongValue(text);
    // Clamped to int: "3000000000" gives INT_MAX.
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

double doubleValue(const QString& text) {
    const QByteArray bytes = parseable(text);
    // Only decimal forms: hexadecimal, "inf" and "nan" are not numbers here.
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    const char* q = p;
    if (*q == '+' || *q == '-') {
        ++q;
    }
    // A digit, or a point followed by a digit, must come after the optional sign: ".5" reads 0.5,
    // while ".e1" and "inf" give 0.
    if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) {
        return 0.0;
    }
    // strtod would read "0x1p3" as hexadecimal, so such text gives 0 here.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        return 0.0;
    }
    return std::strtod(p, nullptr);
}

float floatValue(const QString& text) {
    return static_cast<float>(doubleValue(text));
}

bool boolValue(const QString& text) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && text[i].isSpace()) {
        ++i;
    }
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    while (i < n && text[i] == u'0') {
        ++i;
    }
    if (i >= n) {
        return false;
    }
    const QChar c = text[i];
    // Looks at the first character after leading space, one sign and leading zeros: "  -007",
    // "yes" and "True" are true, while "000", "0.5" and "" are false.
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

} // namespace velmora::foundation
