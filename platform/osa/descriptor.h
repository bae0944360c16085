#pragma once

// Typed values that pass between the script host and its callers: a four-character type code
// with raw bytes, a list of descriptors (items numbered from 1), a record of descriptors by
// keyword, or an event with parameters by keyword.

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::osa {

using DescType = std::uint32_t;

constexpr DescType fourCharCode(const char (&code)[5]) {
    return (DescType(std::uint8_t(code[0])) << 24) | (DescType(std::uint8_t(code[1])) << 16) |
           (DescType(std::uint8_t(code[2])) << 8) | DescType(std::uint8_t(code[3]));
}

// The four characters of a code, for messages.
QString fourCharString(DescType code);

inline constexpr DescType kUnicodeText = fourCharCode("utxt"); // UTF-16, host byte order
inline constexpr DescType kText = fourCharCode("TEXT");        // UTF-8 bytes
inline constexpr DescType kUTF8Text = fourCharCode("utf8");
inline constexpr DescType kCString = fourCharCode("cstr"); // UTF-8 bytes, no terminator kept
inline constexpr DescType kBoolean = fourCharCode("bool");
inline constexpr DescType kTrue = fourCharCode("true");
inline constexpr DescType kFalse = fourCharCode("fals");
inline constexpr DescType kSInt16 = fourCharCode("shor");
inline constexpr DescType kSInt32 = fourCharCode("long");
inline constexpr DescType kUInt32 = fourCharCode("magn");
inline constexpr DescType kSInt64 = fourCharCode("comp");
inline constexpr DescType kFloat32 = fourCharCode("sing");
inline constexpr DescType kFloat64 = fourCharCode("doub");
inline constexpr DescType kLongDouble = fourCharCode("ldbl"); // host long double bytes
inline constexpr DescType kLongDateTime = fourCharCode("ldt ");
inline constexpr DescType kNull = fourCharCode("null");
inline constexpr DescType kList = fourCharCode("list");
inline constexpr DescType kRecord = fourCharCode("reco");
inline constexpr DescType kEvent = fourCharCode("aevt");
inline constexpr DescType kProcessID = fourCharCode("kpid");

inline constexpr DescType kUserFields = fourCharCode("usrf");
inline constexpr DescType kDirectObject = fourCharCode("----");
inline constexpr DescType kSubroutineName = fourCharCode("snam");
inline constexpr DescType kScriptSuite = fourCharCode("ascr");
inline constexpr DescType kSubroutineEvent = fourCharCode("psbr");

// Long date-times count seconds since 1904-01-01 00:00:00 UTC. An invalid date gives nothing,
// and so does a count beyond the dates Qt can hold.
std::optional<std::int64_t> longDateTimeFromDateTime(const QDateTime& date);
QDateTime dateTimeFromLongDateTime(std::int64_t secondsSince1904);

// 'utxt', 'TEXT', 'utf8' and 'cstr'.
bool isTextType(DescType type);
// 'shor', 'long', 'magn' and 'comp'.
bool isIntegerType(DescType type);

class Descriptor {
public:
    // The null descriptor.
    Descriptor();
    // A descriptor of any type holding the given bytes.
    Descriptor(DescType type, QByteArray bytes);
    Descriptor(const Descriptor&);
    Descriptor(Descriptor&&) noexcept;
    Descriptor& operator=(const Descriptor&);
    Descriptor& operator=(Descriptor&&) noexcept;
    ~Descriptor();

    static Descriptor nullDescriptor();
    static Descriptor listDescriptor();
    static Descriptor recordDescriptor();
    static Descriptor descriptorWithString(const QString& text);
    static Descriptor descriptorWithBoolean(bool value);
    static Descriptor descriptorWithInt16(std::int16_t value);
    static Descriptor descriptorWithInt32(std::int32_t value);
    static Descriptor descriptorWithUnsignedInt32(std::uint32_t value);
    static Descriptor descriptorWithFloat32(float value);
    static Descriptor descriptorWithFloat64(double value);
    static Descriptor descriptorWithLongDateTime(std::int64_t secondsSince1904);
    static Descriptor appleEventWithEventClass(DescType eventClass, DescType eventID,
                                               const Descriptor& target, int returnID,
                                               int transactionID);

    DescType descriptorType() const { return type_; }
    // The raw bytes of a fixed-width or text descriptor; empty for lists, records and events.
    const QByteArray& data() const { return bytes_; }
    bool isList() const { return type_ == kList; }
    bool isRecord() const { return type_ == kRecord; }
    bool isEvent() const { return type_ == kEvent; }

    // Nothing when the value cannot be expressed in that type.
    std::optional<Descriptor> coerceToDescriptorType(DescType type) const;

    // Each accessor coerces first; a value that does not coerce reads as 0, false or a null
    // string.
    std::int16_t int16Value() const;
    std::int32_t int32Value() const;
    std::uint32_t unsignedInt32Value() const;
    float float32Value() const;
    double float64Value() const;
    std::int64_t longDateTimeValue() const;
    bool booleanValue() const;
    QString stringValue() const;

    // Items of a list or record, numbered from 1.
    int numberOfItems() const;
    std::optional<Descriptor> descriptorAtIndex(int index) const;
    // Index 0 or past the end appends; on a record the item gets keyword 0.
    void insertDescriptor(const Descriptor& item, int index);
    DescType keywordForDescriptorAtIndex(int index) const;

    // Record fields and event parameters by keyword; setting an existing keyword replaces it.
    void setDescriptor(const Descriptor& value, DescType keyword);
    std::optional<Descriptor> descriptorForKeyword(DescType keyword) const;
    void setParamDescriptor(const Descriptor& value, DescType keyword) {
        setDescriptor(value, keyword);
    }
    std::optional<Descriptor> paramDescriptorForKeyword(DescType keyword) const {
        return descriptorForKeyword(keyword);
    }

    // Attributes of an event.
    DescType eventClass() const { return eventClass_; }
    DescType eventID() const { return eventID_; }
    std::optional<Descriptor> target() const;
    int returnID() const { return returnID_; }
    int transactionID() const { return transactionID_; }

    bool operator==(const Descriptor& other) const;

private:
    struct Item;

    DescType type_;
    QByteArray bytes_;
    std::vector<Item> items_;
    DescType eventClass_ = 0;
    DescType eventID_ = 0;
    int returnID_ = 0;
    int transactionID_ = 0;
};

} // namespace velmora::osa

Q_DECLARE_METATYPE(velmora::osa::Descriptor)
