/*
 * PrintTo sits in Qt's namespace so GoogleTest's argument-dependent lookup finds it for QString
 * and QVariant.
 */
#pragma once
// Readable GoogleTest output for Qt values.

#include <QDebug>
#include <QString>
#include <QVariant>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* os) {
    QString text;
    // QDebug writes the type with the value.
    QDebug(&text) << value;
    *os << text.toStdString();
}
QT_END_NAMESPACE
