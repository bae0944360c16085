#include "FrontUI/transfer/transfer_record.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/threads.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::transfer {

namespace {

const QString kKey = QString::fromLatin1(kTransferRemainedFiles);

// The record's values in a canonical form: numbers by value, not by type, so the digest does
// not change when the defaults are read back with other number types.
void canonical(const QVariant& value, QByteArray& out) {
    const auto text = [&out](char tag, const QByteArray& bytes) {
        out += tag;
        out += QByteArray::number(bytes.size());
        out += ':';
        out += bytes;
    };
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += 'm' + QByteArray::number(map.size()) + ':';
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text('k', it.key().toUtf8());
            canonical(it.value(), out);
        }
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out += 'l' + QByteArray::number(list.size()) + ':';
        for (const QVariant& element : list)
            canonical(element, out);
        return;
    }
    case QMetaType::QString:
        return text('s', value.toString().toUtf8());
    case QMetaType::Bool:
        out += value.toBool() ? "b1" : "b0";
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::abs(d) < 1e15 && d == std::trunc(d))
            return text('n', QByteArray::number(qint64(d)));
        return text('n', QByteArray::number(d, 'g', 17));
    }
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return text('n', value.toString().toUtf8());
    default:
        return text('o', value.toString().toUtf8());
    }
}

// Which record a journal belongs to: a digest of the record's values in one walk.
QByteArray stampOf(const QVariantMap& record) {
    QByteArray text;
    canonical(record, text);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QByteArray encodedPath(const QString& path) {
    return QUrl::toPercentEncoding(path, "/");
}

// Hidden partial copies beside the target, as copyItem names them (".name.XXXXXX").
void removePartials(const QString& target) {
    const QString folder = foundation::deletingLastPathComponent(target);
    const QString prefix =
        QLatin1Char('.') + foundation::lastPathComponent(target) + QLatin1Char('.');
    for (const QString& name : foundation::contentsOfDirectory(folder))
        if (name.startsWith(prefix) && name.size() == prefix.size() + 6) {
            foundation::logMessage(QStringLiteral("removing an interrupted copy: ") + name);
            foundation::removeItem(foundation::appendingPathComponent(folder, name));
        }
}

} // namespace

TransferRecord::TransferRecord(foundation::UserDefaults& defaults)
    : defaults_(defaults), journalPath_(foundation::appendingPathComponent(
                               foundation::deletingLastPathComponent(defaults_.filePath()),
                               kKey + QStringLiteral(".journal"))) {}

QString TransferRecord::journalPath() const {
    return journalPath_;
}

bool TransferRecord::write(const QVariantList& requests, const QString& deviceID,
                           const QString& deviceName, const QString& deviceIcon) {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    const QVariantMap record{{QStringLiteral("Data"), requests},
                             {QString::fromLatin1(kRecordDeviceID), deviceID},
                             {QString::fromLatin1(kRecordDeviceName), deviceName},
                             {QString::fromLatin1(kRecordDeviceIcon), deviceIcon}};
    // The journal is started first: a kill before the record is stored leaves a journal that
    // matches no record, never an old journal under the new record.
    foundation::createDirectory(foundation::deletingLastPathComponent(journalPath()));
    forget();
    const QByteArray stamp = stampOf(record);
    const QByteArray first = "stamp " + stamp + "\n";
    if (!foundation::writeFileAtomically(journalPath(), first))
        return false;
    if (!defaults_.setObject(record, kKey) || !defaults_.synchronize())
        return false;
    stamp_ = stamp;
    done_.assign(size_t(requests.size()), false);
    left_ = requests.size();
    journalSize_ = first.size();
    return true;
}

void TransferRecord::forget() {
    stamp_.clear();
    done_.clear();
    left_ = -1;
    journalSize_ = 0;
}

bool TransferRecord::append(const QByteArray& line) {
    const int fd =
        ::open(QFile::encodeName(journalPath()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One write per line: a line is either whole or missing after a kill.
    const bool whole = ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
    if (!whole)
        foundation::logMessage(QStringLiteral("the transfer journal could not be written"));
    ::close(fd);
    if (whole)
        journalSize_ += line.size();
    return whole;
}

void TransferRecord::markDone(int index) {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    if (!append("done " + QByteArray::number(index) + "\n"))
        return forget();
    if (index >= 0 && size_t(index) < done_.size() && !done_[size_t(index)]) {
        done_[size_t(index)] = true;
        --left_;
    }
}

void TransferRecord::markTarget(int index, const QString& target) {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    append("target " + QByteArray::number(index) + " " + encodedPath(target) + "\n");
}

void TransferRecord::remove() {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    forget();
    if (foundation::fileExists(journalPath()))
        foundation::removeItem(journalPath());
    defaults_.removeObjectForKey(kKey);
    defaults_.synchronize();
}

bool TransferRecord::allDone() {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    if (left_ != 0)
        return false;
    // Another writer restamps, appends to or removes the journal: then only a read can tell.
    QFile journal(journalPath());
    return journal.open(QIODevice::ReadOnly) && journal.size() == journalSize_ &&
           journal.readLine(stamp_.size() + 8) == "stamp " + stamp_ + "\n";
}

QVariantMap TransferRecord::read() {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    QVariantMap record = defaults_.dictionaryForKey(kKey);
    if (record.isEmpty())
        return record;
    const std::optional<QByteArray> journal = foundation::readFile(journalPath());
    if (!journal)
        return record;
    const QList<QByteArray> lines = journal->split('\n');
    if (lines.isEmpty() || lines.first() != "stamp " + stampOf(record))
        return record;
    QSet<int> done;
    QList<std::pair<int, QString>> targets;
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int index = parts.value(1).toInt(&ok);
        if (!ok)
            continue;
        if (parts.first() == "done" && parts.size() == 2)
            done.insert(index);
        else if (parts.first() == "target" && parts.size() == 3)
            targets.append({index, QUrl::fromPercentEncoding(parts[2])});
    }
    for (const auto& [index, target] : targets) {
        if (done.contains(index))
            continue;
        if (foundation::fileExists(target))
            done.insert(index);
        else
            removePartials(target);
    }
    const QVariantList data = record.value(QStringLiteral("Data")).toList();
    QVariantList remaining;
    for (int i = 0; i < data.size(); ++i)
        if (!done.contains(i))
            remaining.append(data[i]);
    record.insert(QStringLiteral("Data"), remaining);
    return record;
}

} // namespace velmora::transfer
