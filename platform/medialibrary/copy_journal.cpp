/*
 * Keeps a journal file on the volume so that copies and deletions cut short by a kill can still be
 * cleaned up later. openGroup appends a random prefix line, nextCopy hands out free names built
 * from it, and closeGroup removes the group's unlisted leftovers and then the journal.
 * noteRemovals appends percent-encoded lines naming files to delete. At the next opening,
 * takeForSweep moves or merges the journal into the sweep list and parses both files, and sweep
 * removes the matching unlisted files before deleting that list.
 */
#include "platform/medialibrary/copy_journal.h"

#include "platform/medialibrary/file_io.h"
#include "platform/medialibrary/media_removal.h"
#include "platform/medialibrary/volume_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::medialibrary {

namespace {

// Room for the files of a whole large device's delete.
constexpr qint64 kMaxJournalSize = qint64(64) << 20;

// "vm" and eight hex digits.
constexpr qsizetype kPrefixLength = 10;

// Only lines that openGroup writes match, because its hex digits are lower case; a removal line
// starts with "-" and never matches.
bool isPrefix(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^vm[0-9a-f]{8}$"));
    return shape.match(text).hasMatch();
}

// A removed file's line: "-" and its path on the volume, percent-encoded so that no name
// can break the line or pass for a prefix.
const char kRemovalMark = '-';

// Appends one line and waits until it is on the device; the journal is never a link.
bool appendSynced(const QString& path, const QByteArray& line) {
    // Checked before the open, because O_CREAT hides whether the file is new; only a new file's
    // folder entry needs the folder sync.
    const bool created = entryAt(path) == Entry::missing;
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    // A special file that open still accepted, or a journal already at 64 MiB, refuses the line.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kMaxJournalSize;
    ok = ok && ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    ok = ok && ::fdatasync(fd) == 0;
    // close runs even after an earlier failure so the descriptor is not leaked, and a failing
    // close fails the append too.
    ok = ::close(fd) == 0 && ok;
    if (ok && created)
        syncFolder(QFileInfo(path).absolutePath());
    return ok;
}

} // namespace

CopyJournal::CopyJournal(QString volume, QString journal, QString music)
    : volume_(std::move(volume)), journal_(std::move(journal)), music_(std::move(music)) {}

Status CopyJournal::openGroup() {
    if (hasGroup())
        return {};
    // The generator gives 32 bits, so 0x1a2b becomes vm00001a2b.
    const QString prefix =
        QStringLiteral("vm%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // On failure prefix_ stays empty, so no group is open and no copy can be named.
    if (!folderInsideVolume(journal_, volume_) || !appendSynced(journal_, prefix.toLatin1() + '\n'))
        return Status::failure(QStringLiteral("cannot write \"%1\"").arg(journal_));
    prefix_ = prefix;
    folders_.clear();
    next_ = 0;
    return {};
}

QString CopyJournal::nextCopy(const QString& folder, const QString& suffix) {
    const QString dot = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    // Recorded so that closeGroup lists only the folders this group wrote into.
    folders_.insert(folder);
    QString name;
    // The counter keeps rising across the group's calls and skips taken names: in folder F03 with
    // suffix mp3, the first copy of vm00001a2b is F03/vm00001a2b_0001.mp3.
    do
        name =
            folder +
            QStringLiteral("/%1_%2%3").arg(prefix_).arg(++next_, 4, 10, QLatin1Char('0')).arg(dot);
    while (entryAt(name) != Entry::missing);
    return name;
}

void CopyJournal::closeGroup(const QStringList& finished) {
    if (hasGroup()) {
        QSet<QString> listed;
        // Each finished copy is reduced to its path on the volume in lower case; a path outside
        // the volume is left out.
        for (const QString& path : finished)
            if (path.startsWith(volume_ + QLatin1Char('/')))
                listed.insert(path.mid(volume_.size()).toLower());
        MediaRemoval removal(volume_, std::move(listed));
        FileIo io;
        for (const QString& folder : std::as_const(folders_)) {
            bool touched = false;
            for (const QString& name :
                 QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                // A name made of a dot followed by the prefix matches as well.
                if (!name.startsWith(prefix_) && !name.startsWith(QLatin1Char('.') + prefix_))
                    continue;
                const MediaRemoval::Result r =
                    removal.removeAt(folder + QLatin1Char('/') + name, io);
                // Only a failure keeps the journal; any other outcome leaves the file where it is.
                if (r.outcome == MediaRemoval::Outcome::removed)
                    touched = true;
                else if (r.outcome == MediaRemoval::Outcome::failed)
                    unswept_ = true;
            }
            if (touched)
                syncFolder(folder);
        }
    }
    // The group ends even when leftovers stayed. Nothing here resets unswept_, so once it is set
    // this object never removes the journal.
    prefix_.clear();
    folders_.clear();
    if (!unswept_)
        removeScratchFile(journal_);
}

Status CopyJournal::noteRemovals(const QStringList& onVolume) {
    if (onVolume.isEmpty())
        return {};
    QByteArray lines;
    for (const QString& path : onVolume)
        lines += kRemovalMark + QUrl::toPercentEncoding(path, "/") + '\n';
    // All the lines go out in one write with one sync.
    if (!folderInsideVolume(journal_, volume_) || !appendSynced(journal_, lines))
        return Status::failure(QStringLiteral("cannot write \"%1\"").arg(journal_));
    return {};
}

CopyJournal::Sweep CopyJournal::takeForSweep() {
    const QString pending = sweepList();
    const QString folder = QFileInfo(journal_).absolutePath();
    if (!folderInsideVolume(journal_, volume_))
        return {};
    if (entryAt(journal_) == Entry::regular) {
        // Either file names each prefix at every moment, so a kill loses none.
        if (entryAt(pending) == Entry::missing) {
            // rename moves the journal in one step, so at every moment one of the two names holds
            // the prefixes.
            if (::rename(QFile::encodeName(journal_).constData(),
                         QFile::encodeName(pending).constData()) == 0)
                syncFolder(folder);
        } else if (const Result<QByteArray> text =
                       readVolumeFile(volume_, journal_, kMaxJournalSize);
                   text && appendSynced(pending, *text.value) && removeScratchFile(journal_)) {
            // Reached only when the journal's text was appended to the sweep list that was already
            // there and the journal was removed; otherwise both files stay and are read below.
            syncFolder(folder);
        }
    }
    Sweep out;
    // A journal may hold hundreds of thousands of lines: each is checked once.
    QSet<QString> files, prefixes;
    // The journal is read too, since a failed move or merge leaves its lines there; the sets drop
    // duplicates and the lists keep the order first seen.
    for (const QString& list : {pending, journal_})
        if (entryAt(list) != Entry::missing)
            if (const Result<QByteArray> text = readVolumeFile(volume_, list, kMaxJournalSize))
                for (const QByteArray& line : text.value->split('\n')) {
                    if (line.startsWith(kRemovalMark)) {
                        const QString path = QUrl::fromPercentEncoding(line.mid(1));
                        // Only absolute paths on the volume are kept; any other decoded line is
                        // dropped.
                        if (path.startsWith(QLatin1Char('/')) && !files.contains(path)) {
                            files.insert(path);
                            out.files.append(path);
                        }
                    } else if (const QString prefix = QString::fromLatin1(line);
                               isPrefix(prefix) && !prefixes.contains(prefix)) {
                        prefixes.insert(prefix);
                        out.prefixes.append(prefix);
                    }
                }
    return out;
}

int CopyJournal::sweep(const Sweep& what, const QSet<QString>& listed,
                       const std::atomic<bool>& stop) const {
    const QString pending = sweepList();
    // An empty Sweep still runs when a list is on the device, so that the list is removed at the
    // end.
    if (entryAt(pending) == Entry::missing && what.isEmpty())
        return 0;
    // Every prefix has one length: a name's own prefix is looked up, not compared with each.
    const QSet<QString> prefixes(what.prefixes.cbegin(), what.prefixes.cend());
    int removed = 0;
    // A journal line can name anything: only the media files no track lists go.
    MediaRemoval removal(volume_, listed);
    FileIo io;
    QSet<QString> touchedFolders;
    // Counts only real removals, and marks each touched folder for one sync.
    const auto remove = [&](const QString& onVolume) {
        if (removal.remove(onVolume, io).outcome != MediaRemoval::Outcome::removed)
            return;
        ++removed;
        touchedFolders.insert(removal.folderOf(onVolume));
    };
    const auto syncTouched = [&] {
        for (const QString& folder : std::as_const(touchedFolders))
            syncFolder(folder);
        touchedFolders.clear();
    };
    for (const QString& file : what.files) {
        if (stop.load(std::memory_order_relaxed))
            break;
        remove(file);
    }
    // The named files' folders are synced before the prefix walk starts.
    syncTouched();
    // Stopping here keeps the sweep list for the next opening.
    if (stop.load(std::memory_order_relaxed))
        return removed;
    // The music folder's path on the volume: with volume /mnt/x and music
    // /mnt/x/iPod_Control/Music this gives /iPod_Control/Music.
    const QString base = music_.mid(volume_.size());
    // With no prefixes, no folder is listed at all.
    const QStringList folders = prefixes.isEmpty()
                                    ? QStringList()
                                    : QDir(music_).entryList(QDir::Dirs | QDir::NoDotAndDotDot |
                                                             QDir::Hidden | QDir::NoSymLinks);
    for (const QString& folder : folders) {
        if (!isMusicFolderName(folder))
            continue;
        const QString onVolume = base + QLatin1Char('/') + folder + QLatin1Char('/');
        for (const QString& name : QDir(music_ + QLatin1Char('/') + folder)
                                       .entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (stop.load(std::memory_order_relaxed)) {
                syncTouched();
                return removed;
            }
            const QString bare = name.startsWith(QLatin1Char('.')) ? name.mid(1) : name;
            // A leading dot is dropped before the first ten characters are looked up, so
            // ".vm00001a2b_0003.mp3" yields vm00001a2b.
            if (prefixes.contains(bare.left(kPrefixLength)))
                remove(onVolume + name);
        }
        // Each folder is synced once its walk is done, so a stop later on leaves no removal
        // unsynced.
        syncTouched();
    }
    // The list goes only after a full pass, and its folder is synced only when the removal
    // succeeds.
    if (removeScratchFile(pending))
        syncFolder(QFileInfo(pending).absolutePath());
    return removed;
}

} // namespace velmora::medialibrary
