#pragma once
// Conventions for the values the application passes around: QString, QVariant (which keeps
// a number's own type), QVariantList, QVariantMap, QByteArray, QDateTime, and one null
// marker that differs from an absent (invalid) QVariant.

#include <QString>
#include <QVariant>

#include <optional>

namespace velmora::foundation {

// The ordering answered by comparisons.
enum ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

// The explicit null value, as opposed to QVariant() which means "absent".
QVariant null();
bool isNull(const QVariant& value);

// The stored type of a number, which converters into other value systems go by.
enum class NumberKind { Bool, Short, UShort, Int, UInt, LongLong, ULongLong, Float, Double };
std::optional<NumberKind> numberKind(const QVariant& value);

// Lenient readings of text: leading white space is skipped, the longest numeric prefix is
// used ("12abc" gives 12), and text with no number gives 0. Integers saturate at their limits.
int intValue(const QString& text);
long long longLongValue(const QString& text);
double doubleValue(const QString& text);
float floatValue(const QString& text);
// YES when the first non-blank character (after signs and leading zeros) is Y, y, T, t or 1-9.
bool boolValue(const QString& text);

} // namespace velmora::foundation
