/*
 * Finds the files a device leaves in its database folder for a single merge, and later puts them
 * aside. oneShotFiles lists them, with each file's stamp, before the database is read.
 * settleOneShotFiles takes that same list once the merged database is written. It renames or
 * deletes each unchanged file, then syncs each folder it acted in.
 */
#include "platform/medialibrary/one_shot_files.h"

#include "platform/foundation/log.h"
#include "platform/medialibrary/volume_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace velmora::medialibrary {

namespace {

// The names the reader finds without regard to case; only "Play Counts" is kept, renamed.
const QString kPlayCounts = QStringLiteral("Play Counts");
const QStringList kRemoved{QStringLiteral("OTGPlaylistInfo"), QStringLiteral("iTunesShuffle"),
                           QStringLiteral("iTunesStats")};

// The reader also merges the device's later on-the-go lists, "OTGPlaylistInfo_1" and on.
bool isNumberedOnTheGo(const QString& name) {
    // Takes the first removed name as the stem and wants an underscore and at least one ASCII
    // digit after it: "OTGPlaylistInfo_12" passes, "OTGPlaylistInfo_" and "OTGPlaylistInfo_1a" do
    // not.
    const QString first = kRemoved.front();
    if (!name.startsWith(first + QLatin1Char('_'), Qt::CaseInsensitive) ||
        name.size() == first.size() + 1)
        return false;
    for (qsizetype i = first.size() + 1; i < name.size(); ++i)
        if (!name.at(i).isDigit() || name.at(i).unicode() > '9')
            return false;
    return true;
}

bool isOneShot(const QString& name) {
    return name.compare(kPlayCounts, Qt::CaseInsensitive) == 0 ||
           kRemoved.contains(name, Qt::CaseInsensitive) || isNumberedOnTheGo(name);
}

} // namespace

QList<OneShotFile> oneShotFiles(const QString& itunesFolder) {
    QList<OneShotFile> out;
    const QDir folder(itunesFolder);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isOneShot(name))
            continue;
        const QString path = folder.filePath(name);
        if (entryAt(path) == Entry::regular)
            out.append({path, fileStamp(path)});
    }
    return out;
}

void settleOneShotFiles(const QList<OneShotFile>& merged) {
    QSet<QString> folders;
    for (const OneShotFile& file : merged) {
        // The stamp is checked again just before acting, so a file the device rewrote after the
        // reading keeps its new contents for the next merge.
        if (fileStamp(file.path) != file.stamp)
            continue;
        const QByteArray path = QFile::encodeName(file.path);
        const bool counts =
            QFileInfo(file.path).fileName().compare(kPlayCounts, Qt::CaseInsensitive) == 0;
        const bool done = counts ? std::rename(path.constData(), (path + ".bak").constData()) == 0
                                 : ::unlink(path.constData()) == 0;
        if (!done)
            foundation::logMessage(
                QStringLiteral("cannot put aside the merged \"%1\"").arg(file.path));
        // The folder is recorded even when the rename or unlink failed; each distinct folder is
        // synced once, after every file is handled.
        folders.insert(QFileInfo(file.path).absolutePath());
    }
    for (const QString& folder : std::as_const(folders))
        syncFolder(folder);
}

} // namespace velmora::medialibrary
