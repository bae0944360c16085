#include "FrontUI/transfer/transfer_record.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/threads.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::transfer {

namespace {

const QString kKey = QString::fromLatin1(kTransferRemainedFiles);

// Which record a journal belongs to: a digest of the record's text, which does not change
// when the defaults are read back with other number types.
QByteArray stampOf(const QVariantMap& record) {
    const QByteArray text =
        QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact);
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

TransferRecord::TransferRecord(foundation::UserDefaults& defaults) : defaults_(defaults) {}

QString TransferRecord::journalPath() const {
    return foundation::appendingPathComponent(
        foundation::deletingLastPathComponent(defaults_.filePath()),
        kKey + QStringLiteral(".journal"));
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
    if (!foundation::writeFileAtomically(journalPath(), "stamp " + stampOf(record) + "\n"))
        return false;
    if (!defaults_.setObject(record, kKey))
        return false;
    return defaults_.synchronize();
}

void TransferRecord::append(const QByteArray& line) {
    const int fd =
        ::open(QFile::encodeName(journalPath()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    // One write per line: a line is either whole or missing after a kill.
    if (::write(fd, line.constData(), size_t(line.size())) != ssize_t(line.size()))
        foundation::logMessage(QStringLiteral("the transfer journal could not be written"));
    ::close(fd);
}

void TransferRecord::markDone(int index) {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    append("done " + QByteArray::number(index) + "\n");
}

void TransferRecord::markTarget(int index, const QString& target) {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    append("target " + QByteArray::number(index) + " " + encodedPath(target) + "\n");
}

void TransferRecord::remove() {
    foundation::Synchronized lock(QString::fromLatin1(kPlistLock));
    if (foundation::fileExists(journalPath()))
        foundation::removeItem(journalPath());
    defaults_.removeObjectForKey(kKey);
    defaults_.synchronize();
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
