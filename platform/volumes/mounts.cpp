/*
 * Parses mountinfo text into MountEntry records and finds the entry for a mount point. Each line
 * is split on single spaces. Fields after the optional ones are found relative to the lone "-"
 * separator, because the number of optional fields varies. Path fields are decoded from
 * mountinfo's octal escapes.
 */
#include "platform/volumes/mounts.h"

#include <QFile>
#include <QList>

namespace velmora::volumes {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as "\ooo".
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Three characters must follow the backslash. For example "a\040b" becomes "a b", since
        // octal 040 is 32. A backslash not followed by three octal digits with a value below 256
        // is kept as it is.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

} // namespace

std::vector<MountEntry> parseMountInfo(const QByteArray& text) {
    std::vector<MountEntry> table;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - fstype source super
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"));
        // Six fixed fields must come before the separator, and fstype and source must come after
        // it. Blank lines, including the empty piece after the final newline, are skipped here.
        if (fields.size() < 6 || separator < 6 || separator + 2 >= fields.size()) {
            continue;
        }
        MountEntry entry;
        bool ok = false;
        entry.mountId = fields[0].toInt(&ok);
        if (!ok) {
            continue;
        }
        const QList<QByteArray> device = fields[2].split(':');
        if (device.size() != 2) {
            continue;
        }
        entry.major = device[0].toUInt();
        entry.minor = device[1].toUInt();
        entry.mountPoint = unescape(fields[4]);
        entry.fileSystem = unescape(fields[separator + 1]);
        entry.source = unescape(fields[separator + 2]);
        table.push_back(std::move(entry));
    }
    return table;
}

std::vector<MountEntry> readMountTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A proc file has no size; read until it ends.
    return parseMountInfo(file.readAll());
}

const MountEntry* mountAt(const std::vector<MountEntry>& table, const QString& mountPoint) {
    // Searching from the end gives the last entry listed for the path. The comparison is exact
    // text, so "/media/x/" does not match "/media/x".
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->mountPoint == mountPoint) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace velmora::volumes
