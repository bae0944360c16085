/*
 * Implements a typed value of three forms: raw bytes tagged with a four-character type code, a
 * list or record of keyword-tagged items, or an event whose first item is its target. Scalars are
 * stored as host-order bytes. coerceToDescriptorType reads a source into a Number (signed,
 * unsigned or long double), then writes it as the target type, range-checked, or as text. Every
 * typed accessor goes through that coercion and answers 0, false or empty text when it fails.
 */
#include "platform/osa/descriptor.h"

#include <QLocale>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <variant>

namespace velmora::osa {

// One child of a list, record or event; the keyword is 0 for list members and for an event's
// target, and the defaulted comparison compares child descriptors recursively.
struct Descriptor::Item {
    DescType keyword;
    Descriptor value;
    bool operator==(const Item&) const = default;
};

// Every text type but kUnicodeText is read and written as UTF-8 by textOf and textBytes.
bool isTextType(DescType type) {
    return type == kUnicodeText || type == kText || type == kUTF8Text || type == kCString;
}

bool isIntegerType(DescType type) {
    return type == kSInt16 || type == kSInt32 || type == kUInt32 || type == kSInt64;
}

namespace {
constexpr std::int64_t kSecondsFrom1904To1970 = 2082844800;
}

std::optional<std::int64_t> longDateTimeFromDateTime(const QDateTime& date) {
    if (!date.isValid()) {
        return std::nullopt;
    }
    // Division truncates toward zero, so -1,500 ms alone would give -1; the adjustment makes it
    // -2, the floor, while -1,000 ms stays -1.
    const qint64 ms = date.toMSecsSinceEpoch();
    // Whole seconds, rounded down, so times before 1970 do not move forward.
    const std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return seconds + kSecondsFrom1904To1970;
}

QDateTime dateTimeFromLongDateTime(std::int64_t secondsSince1904) {
    std::int64_t ms = 0;
    // Either step can overflow for extreme inputs, and the invalid QDateTime then reports that no
    // date fits.
    if (__builtin_sub_overflow(secondsSince1904, kSecondsFrom1904To1970, &ms) ||
        __builtin_mul_overflow(ms, std::int64_t(1000), &ms)) {
        return QDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString fourCharString(DescType code) {
    // The highest byte becomes the first character and each byte is taken as Latin-1, so every
    // code gives exactly four characters.
    char chars[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(chars, 4);
}

namespace {

template <typename T> QByteArray rawBytes(T value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> std::optional<T> readRaw(const QByteArray& bytes) {
    // The size must match exactly, so 2 bytes are never read as a 32-bit integer.
    if (bytes.size() != qsizetype(sizeof(T))) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value;
}

bool isBooleanType(DescType type) {
    return type == kBoolean || type == kTrue || type == kFalse;
}

std::optional<QString> textOf(DescType type, const QByteArray& bytes) {
    if (type == kUnicodeText) {
        // UTF-16 in host order; an odd byte count cannot be UTF-16 and yields nothing.
        if (bytes.size() % 2 != 0) {
            return std::nullopt;
        }
        return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    }
    return QString::fromUtf8(bytes);
}

QByteArray textBytes(DescType type, const QString& text) {
    if (type == kUnicodeText) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()),
                          text.size() * qsizetype(sizeof(char16_t)));
    }
    return text.toUtf8();
}

// A number read from any numeric, boolean or text descriptor.
using Number = std::variant<std::int64_t, std::uint64_t, long double>;

// Reads a numeric or boolean type by its byte size, and text by trimming it and trying signed,
// then unsigned, then floating point. For example, " 42 " gives 42, a value between the signed and
// unsigned 64-bit limits gives an unsigned, and "2.5" gives 2.5; a wrong byte count or other text
// gives nothing.
std::optional<Number> numberOf(DescType type, const QByteArray& bytes) {
    switch (type) {
    case kSInt16:
        if (auto v = readRaw<std::int16_t>(bytes)) {
            return std::int64_t(*v);
        }
        return std::nullopt;
    case kSInt32:
        if (auto v = readRaw<std::int32_t>(bytes)) {
            return std::int64_t(*v);
        }
        return std::nullopt;
    case kUInt32:
        if (auto v = readRaw<std::uint32_t>(bytes)) {
            return std::int64_t(*v);
        }
        return std::nullopt;
    case kSInt64:
        if (auto v = readRaw<std::int64_t>(bytes)) {
            return *v;
        }
        return std::nullopt;
    case kFloat32:
        if (auto v = readRaw<float>(bytes)) {
            return static_cast<long double>(*v);
        }
        return std::nullopt;
    case kFloat64:
        if (auto v = readRaw<double>(bytes)) {
            return static_cast<long double>(*v);
        }
        return std::nullopt;
    case kLongDouble:
        if (auto v = readRaw<long double>(bytes)) {
            return *v;
        }
        return std::nullopt;
    case kBoolean:
        // A boolean needs exactly one byte, and any non-zero byte counts as true.
        if (bytes.size() != 1) {
            return std::nullopt;
        }
        return std::int64_t(bytes[0] != 0);
    // kTrue and kFalse carry no bytes; their type alone is the value.
    case kTrue:
        return std::int64_t(1);
    case kFalse:
        return std::int64_t(0);
    default:
        break;
    }
    if (!isTextType(type)) {
        return std::nullopt;
    }
    auto text = textOf(type, bytes);
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    bool ok = false;
    if (const qlonglong i = trimmed.toLongLong(&ok); ok) {
        return std::int64_t(i);
    }
    if (const qulonglong u = trimmed.toULongLong(&ok); ok) {
        return std::uint64_t(u);
    }
    if (const double d = trimmed.toDouble(&ok); ok) {
        return static_cast<long double>(d);
    }
    return std::nullopt;
}

// The number as an integer within [low, high], when it is one.
std::optional<std::int64_t> integerIn(const Number& n, std::int64_t low, std::int64_t high) {
    if (auto i = std::get_if<std::int64_t>(&n)) {
        return *i >= low && *i <= high ? std::optional(*i) : std::nullopt;
    }
    if (std::holds_alternative<std::uint64_t>(n)) {
        return std::nullopt; // only text yields an unsigned beyond the signed range
    }
    // A float counts only when finite, whole and in range: 3.0 gives 3, while 3.5 and NaN give
    // nothing.
    const long double f = std::get<long double>(n);
    if (!std::isfinite(f) || f != std::floor(f) || f < static_cast<long double>(low) ||
        f > static_cast<long double>(high)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(f);
}

long double floatOf(const Number& n) {
    return std::visit([](auto v) { return static_cast<long double>(v); }, n);
}

// Writes a number as the target type only when it fits: integers must be whole and in the type's
// range, so 70,000 is refused as kSInt16 but taken as kSInt32.
std::optional<Descriptor> numberAs(DescType type, const Number& n) {
    switch (type) {
    case kSInt16:
        if (auto i = integerIn(n, INT16_MIN, INT16_MAX)) {
            return Descriptor::descriptorWithInt16(std::int16_t(*i));
        }
        return std::nullopt;
    case kSInt32:
        if (auto i = integerIn(n, INT32_MIN, INT32_MAX)) {
            return Descriptor::descriptorWithInt32(std::int32_t(*i));
        }
        return std::nullopt;
    case kUInt32:
        if (auto i = integerIn(n, 0, UINT32_MAX)) {
            return Descriptor::descriptorWithUnsignedInt32(std::uint32_t(*i));
        }
        return std::nullopt;
    case kSInt64:
        if (auto i = integerIn(n, INT64_MIN, INT64_MAX)) {
            return Descriptor(kSInt64, rawBytes(*i));
        }
        return std::nullopt;
    case kFloat32: {
        const long double f = floatOf(n);
        // Finite values beyond the float range are refused, while infinities and NaN pass through.
        if (std::isfinite(f) && std::fabs(f) > FLT_MAX) {
            return std::nullopt;
        }
        return Descriptor::descriptorWithFloat32(static_cast<float>(f));
    }
    case kFloat64: {
        const long double f = floatOf(n);
        if (std::isfinite(f) && std::fabs(f) > DBL_MAX) {
            return std::nullopt;
        }
        return Descriptor::descriptorWithFloat64(static_cast<double>(f));
    }
    case kLongDouble:
        return Descriptor(kLongDouble, rawBytes(floatOf(n)));
    case kBoolean:
    case kTrue:
    case kFalse: {
        // Only 0 or 1 converts, and kTrue and kFalse further demand their own value and carry no
        // bytes.
        auto i = integerIn(n, 0, 1);
        if (!i || (type == kTrue && *i != 1) || (type == kFalse && *i != 0)) {
            return std::nullopt;
        }
        return type == kBoolean ? Descriptor::descriptorWithBoolean(*i == 1) : Descriptor(type, {});
    }
    default:
        return std::nullopt;
    }
}

// Booleans become "true" or "false", integers become decimal, and floats take the shortest form
// that reads back the same; numberOf always yields int64 for boolean types, so the get below
// cannot throw.
QString numberText(DescType type, const Number& n) {
    if (isBooleanType(type)) {
        return std::get<std::int64_t>(n) != 0 ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (auto i = std::get_if<std::int64_t>(&n)) {
        return QString::number(*i);
    }
    if (auto u = std::get_if<std::uint64_t>(&n)) {
        return QString::number(*u);
    }
    const double f = static_cast<double>(std::get<long double>(n));
    // A kFloat32 value is formatted as a float, so 0.1f shows as "0.1" rather than the longer
    // digits of the same value as a double.
    if (type == kFloat32) {
        return QString::number(static_cast<float>(f), 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(f, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// The default is the null descriptor: type kNull with no bytes or items.
Descriptor::Descriptor() : type_(kNull) {}
Descriptor::Descriptor(DescType type, QByteArray bytes) : type_(type), bytes_(std::move(bytes)) {}
Descriptor::Descriptor(const Descriptor&) = default;
Descriptor::Descriptor(Descriptor&&) noexcept = default;
Descriptor& Descriptor::operator=(const Descriptor&) = default;
Descriptor& Descriptor::operator=(Descriptor&&) noexcept = default;
Descriptor::~Descriptor() = default;

Descriptor Descriptor::nullDescriptor() {
    return Descriptor();
}
Descriptor Descriptor::listDescriptor() {
    return Descriptor(kList, {});
}
Descriptor Descriptor::recordDescriptor() {
    return Descriptor(kRecord, {});
}

Descriptor Descriptor::descriptorWithString(const QString& text) {
    return Descriptor(kUnicodeText, textBytes(kUnicodeText, text));
}
Descriptor Descriptor::descriptorWithBoolean(bool value) {
    return Descriptor(kBoolean, QByteArray(1, value ? 1 : 0));
}
Descriptor Descriptor::descriptorWithInt16(std::int16_t value) {
    return Descriptor(kSInt16, rawBytes(value));
}
Descriptor Descriptor::descriptorWithInt32(std::int32_t value) {
    return Descriptor(kSInt32, rawBytes(value));
}
Descriptor Descriptor::descriptorWithUnsignedInt32(std::uint32_t value) {
    return Descriptor(kUInt32, rawBytes(value));
}
Descriptor Descriptor::descriptorWithFloat32(float value) {
    return Descriptor(kFloat32, rawBytes(value));
}
Descriptor Descriptor::descriptorWithFloat64(double value) {
    return Descriptor(kFloat64, rawBytes(value));
}
Descriptor Descriptor::descriptorWithLongDateTime(std::int64_t secondsSince1904) {
    return Descriptor(kLongDateTime, rawBytes(secondsSince1904));
}

// Parameters are added later with setDescriptor, which skips the target item.
Descriptor Descriptor::appleEventWithEventClass(DescType eventClass, DescType eventID,
                                                const Descriptor& target, int returnID,
                                                int transactionID) {
    Descriptor event(kEvent, {});
    event.eventClass_ = eventClass;
    event.eventID_ = eventID;
    event.returnID_ = returnID;
    event.transactionID_ = transactionID;
    // The target rides as an item with keyword 0, ahead of the parameters.
    event.items_.push_back({0, target});
    return event;
}

std::optional<Descriptor> Descriptor::target() const {
    if (!isEvent() || items_.empty()) {
        return std::nullopt;
    }
    return items_.front().value;
}

// Same type returns the value unchanged, and any value becomes a one-item list. Lists, records and
// events convert to nothing else. Text targets take the decoded and re-encoded text, or the text
// of the source's number (a boolean gives "true", an int32 5 gives "5"). Every other target takes
// the source's number through numberAs.
std::optional<Descriptor> Descriptor::coerceToDescriptorType(DescType type) const {
    if (type == type_) {
        return *this;
    }
    if (type == kList) {
        Descriptor list = listDescriptor();
        // Index 0 is out of range, so insertDescriptor appends to the empty list.
        list.insertDescriptor(*this, 0);
        return list;
    }
    if (isList() || isRecord() || isEvent()) {
        return std::nullopt;
    }
    if (isTextType(type)) {
        if (isTextType(type_)) {
            auto text = textOf(type_, bytes_);
            return text ? std::optional(Descriptor(type, textBytes(type, *text))) : std::nullopt;
        }
        if (auto n = numberOf(type_, bytes_)) {
            return Descriptor(type, textBytes(type, numberText(type_, *n)));
        }
        return std::nullopt;
    }
    if (auto n = numberOf(type_, bytes_)) {
        if (isBooleanType(type) && isTextType(type_)) {
            return std::nullopt; // text is read as a number, never as "true"
        }
        return numberAs(type, *n);
    }
    // Text that is no number can still become a boolean when it reads "true" or "false" in any
    // case, with surrounding spaces allowed. So "1" as text gives no boolean, but " True" does.
    if (isBooleanType(type) && isTextType(type_)) {
        const QString word = textOf(type_, bytes_).value_or(QString()).trimmed().toLower();
        if (word == QLatin1String("true") || word == QLatin1String("false")) {
            return numberAs(type, std::int64_t(word == QLatin1String("true")));
        }
    }
    return std::nullopt;
}

// Each accessor coerces first and reads the bytes of the result; a failed coercion or a wrong byte
// count gives 0, so 0 can also mean "could not convert".
std::int16_t Descriptor::int16Value() const {
    auto d = coerceToDescriptorType(kSInt16);
    return d ? readRaw<std::int16_t>(d->bytes_).value_or(0) : 0;
}
std::int32_t Descriptor::int32Value() const {
    auto d = coerceToDescriptorType(kSInt32);
    return d ? readRaw<std::int32_t>(d->bytes_).value_or(0) : 0;
}
std::uint32_t Descriptor::unsignedInt32Value() const {
    auto d = coerceToDescriptorType(kUInt32);
    return d ? readRaw<std::uint32_t>(d->bytes_).value_or(0) : 0;
}
float Descriptor::float32Value() const {
    auto d = coerceToDescriptorType(kFloat32);
    return d ? readRaw<float>(d->bytes_).value_or(0) : 0;
}
double Descriptor::float64Value() const {
    auto d = coerceToDescriptorType(kFloat64);
    return d ? readRaw<double>(d->bytes_).value_or(0) : 0;
}
// numberAs has no kLongDateTime case, so only a descriptor already of that type yields a non-zero
// value here.
std::int64_t Descriptor::longDateTimeValue() const {
    auto d = coerceToDescriptorType(kLongDateTime);
    return d ? readRaw<std::int64_t>(d->bytes_).value_or(0) : 0;
}
bool Descriptor::booleanValue() const {
    auto d = coerceToDescriptorType(kBoolean);
    // True only for a single non-zero byte; a kTrue or kFalse source is rebuilt by numberAs as a
    // one-byte kBoolean first.
    return d && d->bytes_.size() == 1 && d->bytes_[0] != 0;
}
QString Descriptor::stringValue() const {
    auto d = coerceToDescriptorType(kUnicodeText);
    if (!d) {
        return QString();
    }
    // The coerced bytes are UTF-16 here, so decoding fails only on an odd byte count.
    auto decoded = textOf(kUnicodeText, d->bytes_);
    if (!decoded) {
        return QString();
    }
    QString text = *decoded;
    if (text.isNull()) {
        text = QLatin1String(""); // an empty text is still a text
    }
    return text;
}

// Events report no items, though their target and parameters sit in items_; those are reached
// through target and descriptorForKeyword.
int Descriptor::numberOfItems() const {
    if (!isList() && !isRecord()) {
        return 0;
    }
    return int(items_.size());
}

std::optional<Descriptor> Descriptor::descriptorAtIndex(int index) const {
    if (index < 1 || index > numberOfItems()) {
        return std::nullopt;
    }
    return items_[std::size_t(index - 1)].value;
}

void Descriptor::insertDescriptor(const Descriptor& item, int index) {
    if (!isList() && !isRecord()) {
        return;
    }
    // Indices are 1-based: index 1 inserts at the front, and 0 or anything past the end appends.
    // Items added this way carry keyword 0, even in a record.
    if (index < 1 || index > numberOfItems()) {
        items_.push_back({0, item});
    } else {
        items_.insert(items_.begin() + (index - 1), {0, item});
    }
}

DescType Descriptor::keywordForDescriptorAtIndex(int index) const {
    if (index < 1 || index > numberOfItems()) {
        return 0;
    }
    return items_[std::size_t(index - 1)].keyword;
}

// Replaces the value of the first item with that keyword or appends a new item; lists and scalars
// ignore the call.
void Descriptor::setDescriptor(const Descriptor& value, DescType keyword) {
    if (!isRecord() && !isEvent()) {
        return;
    }
    // An event's first item is its target, not a parameter.
    const auto first = items_.begin() + (isEvent() && !items_.empty() ? 1 : 0);
    for (auto it = first; it != items_.end(); ++it) {
        if (it->keyword == keyword) {
            it->value = value;
            return;
        }
    }
    items_.push_back({keyword, value});
}

// The same scan as setDescriptor, so an event's target is never returned for keyword 0.
std::optional<Descriptor> Descriptor::descriptorForKeyword(DescType keyword) const {
    if (!isRecord() && !isEvent()) {
        return std::nullopt;
    }
    const auto first = items_.begin() + (isEvent() && !items_.empty() ? 1 : 0);
    for (auto it = first; it != items_.end(); ++it) {
        if (it->keyword == keyword) {
            return it->value;
        }
    }
    return std::nullopt;
}

// Items are compared in order, so two records with the same items in another order are unequal.
bool Descriptor::operator==(const Descriptor& other) const {
    return type_ == other.type_ && bytes_ == other.bytes_ && items_ == other.items_ &&
           eventClass_ == other.eventClass_ && eventID_ == other.eventID_ &&
           returnID_ == other.returnID_ && transactionID_ == other.transactionID_;
}

} // namespace velmora::osa
