#include "platform/medialibrary/device_source.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reason.h"
#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/identity.h"
#include "platform/medialibrary/library_store.h"
#include "platform/medialibrary/media_file.h"
#include "platform/medialibrary/media_removal.h"
#include "platform/medialibrary/one_shot_files.h"
#include "platform/medialibrary/playable_video.h"
#include "platform/medialibrary/source_ids.h"
#include "platform/medialibrary/volume_files.h"
#include "platform/volumes/capacity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace velmora::medialibrary {

namespace {

const QString kWritableControl = QStringLiteral("iPod_Control");

// The reason of a refused addition when the device has no room for the file and the database
// write that must follow it: the same for every file it stops.
QString noSpace() {
    return foundation::reason::make(foundation::reason::kNoSpace);
}

QString writableDatabase(const QString& volume) {
    return volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
}

// The files a write leaves temporaries of, in the writable database's folder.
const QStringList kWrittenFiles{QStringLiteral("iTunesDB"), QStringLiteral("iTunesDB.backup"),
                                QStringLiteral("iTunesPrefs"), QStringLiteral("iTunesPrefs.plist")};

// Every file of the device that its database reader may open while it reads or writes the
// database, with the largest size a real one reaches; each must be a regular file inside the
// volume before anything parses it. The reader finds names without regard to case.
struct ReadFile {
    const char* folder;
    const char* name;
    qint64 maxSize;
};
constexpr qint64 kMaxSmallFileSize = qint64(16) << 20;
const ReadFile kReadFiles[] = {
    {"iPod_Control/iTunes", "iTunesDB", kMaxDatabaseFileSize},
    {"iTunes_Control/iTunes", "iTunesDB", kMaxDatabaseFileSize},
    {"iTunes_Control/iTunes", "iTunesCDB", kMaxDatabaseFileSize},
    {"iPod_Control/Artwork", "ArtworkDB", kMaxDatabaseFileSize},
    {"iTunes_Control/Artwork", "ArtworkDB", kMaxDatabaseFileSize},
    {"iPod_Control/Device", "SysInfo", kMaxSmallFileSize},
    {"iPod_Control/Device", "SysInfoExtended", kMaxSmallFileSize},
    {"iTunes_Control/Device", "SysInfo", kMaxSmallFileSize},
    {"iTunes_Control/Device", "SysInfoExtended", kMaxSmallFileSize},
    {"iPod_Control/iTunes", "Play Counts", kMaxDatabaseFileSize},
    {"iPod_Control/iTunes", "iTunesStats", kMaxDatabaseFileSize},
    {"iPod_Control/iTunes", "PlayCounts.plist", kMaxDatabaseFileSize},
    {"iPod_Control/iTunes", "OTGPlaylistInfo", kMaxDatabaseFileSize},
    {"iPod_Control/iTunes", "iTunesSD", kMaxDatabaseFileSize},
};

Status checkDeviceFiles(const QString& volume) {
    for (const ReadFile& file : kReadFiles) {
        const QString folder = volume + QLatin1Char('/') + QLatin1String(file.folder);
        const QString name = QLatin1String(file.name);
        for (const QString& entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
            // "OTGPlaylistInfo_1" and on are read as well.
            const bool numbered = name == QLatin1String("OTGPlaylistInfo") &&
                                  entry.startsWith(name + QLatin1Char('_'), Qt::CaseInsensitive);
            if (entry.compare(name, Qt::CaseInsensitive) != 0 && !numbered)
                continue;
            const QString path = folder + QLatin1Char('/') + entry;
            if (Result<QByteArray> head = readVolumeFile(volume, path, file.maxSize, 0); !head)
                return Status::failure(head.error);
        }
    }
    return {};
}

// A file's identity, size and change time: equal stamps mean the same bytes, as every write
// of the database puts a new file in place.
QString stampOf(const QString& path) {
    return fileStamp(path);
}

// Every folder the database writer may write into (the database, its artwork, the device's
// own files, the music), found as the writer finds names, without regard to case: each must
// be a real folder, not a link, inside the volume, and every file in them it rewrites a
// regular file. A missing one is made inside its parent.
Status checkWriteFolders(const QString& volume) {
    const auto matching = [](const QString& parent, const QStringList& names) {
        QStringList out;
        for (const QString& entry :
             QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
            if (names.contains(entry, Qt::CaseInsensitive))
                out.append(parent + QLatin1Char('/') + entry);
        return out;
    };
    QStringList folders = matching(volume, {kWritableControl});
    for (const QString& control : QStringList(folders))
        folders += matching(control, {QStringLiteral("iTunes"), QStringLiteral("Artwork"),
                                      QStringLiteral("Device"), QStringLiteral("Music")});
    for (const QString& folder : std::as_const(folders)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !folderInsideVolume(folder + QStringLiteral("/."), volume))
            return Status::failure(
                QStringLiteral("The device's folder \"%1\" is a link or lies outside the device.")
                    .arg(folder));
    }
    // The writer opens the files it rewrites in place (the thumbnail files it cuts deleted
    // covers out of, the artwork and track databases) through any link they are.
    const auto rewritten = [](const QString& folder, const QString& name) {
        const QString leaf = QFileInfo(folder).fileName();
        if (leaf.compare(QStringLiteral("Artwork"), Qt::CaseInsensitive) == 0)
            return name.compare(QStringLiteral("ArtworkDB"), Qt::CaseInsensitive) == 0 ||
                   name.endsWith(QStringLiteral(".ithmb"), Qt::CaseInsensitive);
        if (leaf.compare(QStringLiteral("iTunes"), Qt::CaseInsensitive) == 0)
            return kWrittenFiles.contains(name, Qt::CaseInsensitive) ||
                   name.compare(QStringLiteral("iTunesSD"), Qt::CaseInsensitive) == 0;
        if (leaf.compare(QStringLiteral("Device"), Qt::CaseInsensitive) == 0)
            return name.startsWith(QStringLiteral("SysInfo"), Qt::CaseInsensitive);
        return false;
    };
    for (const QString& folder : std::as_const(folders))
        for (const QString& entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
            if (!rewritten(folder, entry))
                continue;
            if (Status st = checkVolumeFile(volume, folder + QLatin1Char('/') + entry); !st)
                return Status::failure(
                    QStringLiteral("The device cannot be written safely: %1.").arg(st.error));
        }
    return {};
}

// Told as a failure of the device, not of the file to add: no conversion of the file helps.
Status musicFolderOutside(const QString& folder) {
    return Status::failure(
        QStringLiteral("The device's music folder \"%1\" is a link or lies outside the device.")
            .arg(folder));
}

Status checkMusicFolder(const QString& folder, const QString& volume) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !folderInsideVolume(folder + QStringLiteral("/."), volume))
        return musicFolderOutside(folder);
    return {};
}

bool hasReadOnlyDatabase(const QString& volume) {
    const QString folder = volume + QStringLiteral("/iTunes_Control/iTunes/");
    return QFileInfo::exists(folder + QStringLiteral("iTunesCDB")) ||
           QFileInfo::exists(folder + QStringLiteral("iTunesDB"));
}

QString kindOf(std::uint32_t type) {
    if (type & gpod::media::iTunesU)
        return kITunesU;
    if (type & gpod::media::podcast)
        return kPodcasts;
    if (type & gpod::media::tvShow)
        return kTVShows;
    if (type & (gpod::media::audiobook | gpod::media::epubBook | gpod::media::pdfBook))
        return kBooks;
    if ((type & gpod::media::movie) && !(type & gpod::media::musicVideo))
        return kMovies;
    return kMusic;
}

std::uint32_t mediaTypeOf(const QString& kind, const QString& file) {
    const bool video = isVideoFile(file);
    if (kind == kMovies)
        return gpod::media::movie;
    if (kind == kTVShows)
        return gpod::media::tvShow;
    if (kind == kPodcasts)
        return video ? gpod::media::podcast | gpod::media::movie : gpod::media::podcast;
    if (kind == kITunesU)
        return gpod::media::iTunesU;
    if (kind == kBooks) {
        const QString ext = QFileInfo(file).suffix().toLower();
        if (ext == QLatin1String("epub"))
            return gpod::media::epubBook;
        if (ext == QLatin1String("pdf"))
            return gpod::media::pdfBook;
        return gpod::media::audiobook;
    }
    return video ? gpod::media::musicVideo : gpod::media::audio;
}

bool isVideoType(std::uint32_t type) {
    return type & (gpod::media::movie | gpod::media::tvShow | gpod::media::musicVideo);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

TrackInfo toInfo(const gpod::Track& t, const QString& volume) {
    TrackInfo r;
    r.persistentID = formatPersistentID(t.id);
    r.name = q(t.title);
    r.durationMs = t.durationMs;
    r.time = formatTime(t.durationMs);
    r.artist = q(t.artist);
    r.album = q(t.album);
    r.composer = q(t.composer);
    r.genre = q(t.genre);
    r.year = t.year;
    r.show = q(t.show);
    if (t.released > 0)
        r.releaseDate = QDateTime::fromSecsSinceEpoch(t.released, Qt::UTC);
    r.description = q(t.description);
    r.albumArtist = q(t.albumArtist);
    r.comment = q(t.comment);
    r.compilation = t.compilation;
    r.discNumber = t.discNumber;
    r.seasonNumber = t.season;
    r.rating = t.rating;
    r.ratingKind = t.rating > 0 ? QStringLiteral("user") : QStringLiteral("computed");
    r.playedCount = t.playCount;
    r.trackNumber = t.trackNumber;
    r.kind = kindOf(t.mediaType);
    r.location = t.path.empty() ? QString() : volume + q(t.path);
    r.size = static_cast<qint64>(t.size);
    return r;
}

void fromInfo(const TrackInfo& from, gpod::Track& to) {
    to.title = s(from.name);
    to.artist = s(from.artist);
    to.album = s(from.album);
    to.composer = s(from.composer);
    to.genre = s(from.genre);
    to.show = s(from.show);
    to.description = s(from.description);
    to.albumArtist = s(from.albumArtist);
    to.comment = s(from.comment);
    to.compilation = from.compilation;
    to.discNumber = from.discNumber;
    to.year = from.year;
    to.season = from.seasonNumber;
    to.rating = from.rating;
    to.playCount = from.playedCount;
    to.trackNumber = from.trackNumber;
    to.durationMs = from.durationMs;
    to.released = from.releaseDate.isValid() ? from.releaseDate.toSecsSinceEpoch() : 0;
}

// The volume has no room left, as a write that failed for it says or its free space shows.
bool outOfRoom(const QString& volume, const std::string& error, qint64 needed) {
    if (QString::fromStdString(error).contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        return true;
    const std::optional<std::uint64_t> free = foundation::freeSpace(volume);
    return free && qint64(*free) < needed;
}

// The 64-bit library ID of the database header (offset 72, least significant byte first),
// which the device database reader reports; the device's ID is made from it.
std::optional<quint64> headerLibraryID(const QString& volume, const QString& path) {
    const Result<QByteArray> read = readVolumeFile(volume, path, kMaxDatabaseFileSize, 80);
    const QByteArray head = read.value.value_or(QByteArray());
    if (head.size() < 80 || !head.startsWith("mhbd"))
        return std::nullopt;
    quint64 id = 0;
    for (int i = 7; i >= 0; --i)
        id = (id << 8) | static_cast<quint8>(head[72 + i]);
    return id;
}

// A stable ID for a category playlist, which the database itself does not keep.
quint64 categoryHash(const QString& device, const QString& kind) {
    quint64 h = 1469598103934665603ull;
    for (const char c : (device + QLatin1Char('/') + kind).toUtf8())
        h = (h ^ static_cast<quint8>(c)) * 1099511628211ull;
    return h;
}

} // namespace

bool DeviceSource::isDeviceVolume(const QString& volume) {
    return QFileInfo::exists(writableDatabase(volume)) || hasReadOnlyDatabase(volume);
}

QString DeviceSource::readFilesStamp(const QString& volume) {
    QString stamp;
    QStringList folders;
    for (const ReadFile& file : kReadFiles)
        folders.append(QLatin1String(file.folder));
    folders.removeDuplicates();
    for (const QString& folder : std::as_const(folders)) {
        const QString path = volume + QLatin1Char('/') + folder;
        // A folder's own stamp changes with every name added, removed or replaced in it.
        stamp += stampOf(path) + QLatin1Char(';');
        for (const ReadFile& file : kReadFiles)
            if (folder == QLatin1String(file.folder))
                stamp +=
                    stampOf(path + QLatin1Char('/') + QLatin1String(file.name)) + QLatin1Char(';');
    }
    return stamp;
}

DeviceSource::DeviceSource(QString volume, FileIo& io) : volume_(std::move(volume)), io_(io) {}

// A sweep cut short keeps its list on the device for the next opening.
DeviceSource::~DeviceSource() {
    stopCleaning_ = true;
    if (cleaner_.joinable())
        cleaner_.join();
}

Result<std::unique_ptr<DeviceSource>> DeviceSource::open(const QString& volume, FileIo& io) {
    std::unique_ptr<DeviceSource> source(
        new DeviceSource(QFileInfo(volume).absoluteFilePath(), io));
    if (Status st = source->load(); !st)
        return Result<std::unique_ptr<DeviceSource>>::failure(st.error);
    if (source->writable_) {
        source->journal_ = std::make_unique<CopyJournal>(
            source->volume_, source->databasePath_ + QStringLiteral(".copies"),
            source->volume_ + QStringLiteral("/iPod_Control/Music"));
        source->cleanUp();
    }
    return Result<std::unique_ptr<DeviceSource>>::of(std::move(source));
}

// What a kill left behind: copies that no written database lists, and temporary files. The
// copies go on a thread of their own; new groups journal apart from them, and nothing else
// names a file with their prefixes, so the database's list taken now stays true.
void DeviceSource::cleanUp() {
    if (CopyJournal::Sweep swept = journal_->takeForSweep(); !swept.isEmpty()) {
        QSet<QString> listed = listedPaths();
        cleaner_ = std::thread([this, swept = std::move(swept), listed = std::move(listed)] {
            if (const int orphans = journal_->sweep(swept, listed, stopCleaning_))
                foundation::logMessage(QStringLiteral("removed %1 unlisted files from \"%2\"")
                                           .arg(orphans)
                                           .arg(volume_));
        });
    } else {
        journal_->sweep({}, {}, stopCleaning_); // an empty list left by a kill
    }
    const QString folder = QFileInfo(databasePath_).absolutePath();
    if (!folderInsideVolume(databasePath_, volume_))
        return;
    bool removed = false;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        for (const QString& target : kWrittenFiles)
            if (isTemporaryOf(name, target))
                removed |= removeScratchFile(folder + QLatin1Char('/') + name);
    if (removed)
        syncFolder(folder);
    removeArtworkTemporaries();
}

// The database reader writes the artwork database to "ArtworkDB.XXXXXX" beside it and renames
// it into place: a kill in between leaves that file, which nothing else would ever remove.
void DeviceSource::removeArtworkTemporaries() {
    const QString folder = volume_ + QStringLiteral("/iPod_Control/Artwork");
    if (!folderInsideVolume(folder + QStringLiteral("/ArtworkDB"), volume_))
        return;
    static const QRegularExpression temporary(QStringLiteral("^ArtworkDB\\.[A-Za-z0-9]{6}$"));
    bool removed = false;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (temporary.match(name).hasMatch())
            removed |= removeScratchFile(folder + QLatin1Char('/') + name);
    if (removed)
        syncFolder(folder);
}

Status DeviceSource::load() {
    if (Status st = checkDeviceFiles(volume_); !st)
        return st;
    // Taken before the reader merges them.
    QList<OneShotFile> merged = oneShotFiles(QFileInfo(writableDatabase(volume_)).absolutePath());
    // Taken before it is read: a database replaced while it was read is read again.
    const QString before = stampOf(writableDatabase(volume_));
    std::string error;
    std::unique_ptr<gpod::Database> db = gpod::Database::open(s(volume_), &error);
    if (!db)
        return Status::failure(
            QStringLiteral("cannot read the device at \"%1\": %2").arg(volume_, q(error)));
    const QString path = q(db->databasePath());
    const std::optional<quint64> id = headerLibraryID(volume_, path);
    if (!id)
        return Status::failure(QStringLiteral("\"%1\" is no track database").arg(path));
    db_ = std::move(db);
    removing_.clear();
    removingOrder_.clear();
    databasePath_ = path;
    persistentID_ = formatPersistentID(deviceSourceID(volume_, *id));
    writable_ = QFileInfo(databasePath_) == QFileInfo(writableDatabase(volume_));
    merged_ = writable_ ? std::move(merged) : QList<OneShotFile>();
    loadedStamp_ = writable_ ? before : stampOf(databasePath_);
    return {};
}

Status DeviceSource::refresh() {
    // Staged adds and changes live in memory only: a reload would lose them, the next commit
    // keeps them.
    if (hasStaged() || hasUnwritten())
        return {};
    // Another writer's database is a new file or one changed in place: either changes its
    // identity or change time, whatever its size and modification time.
    if (!stale_ && !loadedStamp_.isEmpty() && stampOf(databasePath_) == loadedStamp_)
        return {};
    Status st = load();
    if (st && std::exchange(stale_, false)) {
        for (const QString& copy : std::exchange(strandedCopies_, {}))
            ::unlink(QFile::encodeName(copy).constData());
    }
    return st;
}

SourceInfo DeviceSource::info() const {
    return {persistentID_, kDeviceSourceKind, q(db_->name()), volume_, writable_};
}

QString DeviceSource::categoryID(const QString& kind) const {
    return formatPersistentID(categoryHash(persistentID_, kind));
}

QList<PlaylistInfo> DeviceSource::libraryPlaylists() const {
    for (const gpod::Playlist& p : db_->playlists(false))
        if (p.master)
            return {{formatPersistentID(p.id), q(p.name), kLibraryPlaylistKind, {}, {}}};
    return {};
}

QList<PlaylistInfo> DeviceSource::userPlaylists() const {
    QList<PlaylistInfo> out;
    for (const QString& kind : categoryKinds())
        out.append({categoryID(kind), kind, kind, {}, {}});
    for (const gpod::Playlist& p : db_->playlists(false))
        if (!p.master && !p.podcasts)
            out.append({formatPersistentID(p.id), q(p.name), kUserPlaylistKind, {}, {}});
    return out;
}

std::optional<PlaylistInfo> DeviceSource::playlist(const QString& persistentID) const {
    const QString id = persistentID.toUpper();
    for (const QList<PlaylistInfo>& lists : {libraryPlaylists(), userPlaylists()})
        for (const PlaylistInfo& p : lists)
            if (p.persistentID == id)
                return p;
    return std::nullopt;
}

Result<QList<TrackInfo>> DeviceSource::tracks(const QString& playlistID) const {
    using R = Result<QList<TrackInfo>>;
    const std::optional<PlaylistInfo> list = playlist(playlistID);
    if (!list)
        return R::failure(QStringLiteral("no playlist \"%1\" on the device").arg(playlistID));
    QList<TrackInfo> out;
    settleRemovals();
    const std::vector<gpod::Track> all = db_->tracks();
    if (list->specialKind == kLibraryPlaylistKind || isCategoryKind(list->specialKind)) {
        for (const gpod::Track& t : all) {
            TrackInfo info = toInfo(t, volume_);
            if (list->specialKind == kLibraryPlaylistKind || info.kind == list->specialKind)
                out.append(std::move(info));
        }
        return R::of(std::move(out));
    }
    QHash<std::uint64_t, const gpod::Track*> byID;
    for (const gpod::Track& t : all)
        byID.insert(t.id, &t);
    for (const gpod::Playlist& p : db_->playlists())
        if (formatPersistentID(p.id) == list->persistentID)
            for (std::uint64_t member : p.members)
                if (const gpod::Track* t = byID.value(member))
                    out.append(toInfo(*t, volume_));
    return R::of(std::move(out));
}

std::optional<TrackInfo> DeviceSource::track(const QString& persistentID) const {
    const std::optional<quint64> id = parsePersistentID(persistentID);
    if (!id || isRemoving(*id))
        return std::nullopt;
    const std::optional<gpod::Track> found = db_->track(*id);
    return found ? std::optional(toInfo(*found, volume_)) : std::nullopt;
}

std::optional<TrackInfo> DeviceSource::trackIn(const QString& playlistID,
                                               const QString& trackID) const {
    const std::optional<PlaylistInfo> list = playlist(playlistID);
    const std::optional<quint64> id = parsePersistentID(trackID);
    if (!list || !id)
        return std::nullopt;
    std::optional<TrackInfo> found = track(trackID);
    if (!found)
        return std::nullopt;
    if (const std::optional<bool> held = holdsByKind(*list, *found))
        return *held ? found : std::nullopt;
    const std::optional<quint64> listID = parsePersistentID(list->persistentID);
    settleRemovals();
    return listID && db_->playlistHolds(*listID, *id) ? found : std::nullopt;
}

Result<Capacity> DeviceSource::capacity() const {
    const std::optional<volumes::VolumeSpace> space = volumes::volumeSpace(volume_);
    if (!space)
        return Result<Capacity>::failure(QStringLiteral("cannot measure \"%1\"").arg(volume_));
    constexpr double gigabyte = 1024.0 * 1024.0 * 1024.0;
    Capacity c;
    c.totalGB = static_cast<double>(space->totalBytes) / gigabyte;
    c.freeGB = static_cast<double>(space->freeBytes) / gigabyte;
    settleRemovals();
    for (const gpod::Track& t : db_->tracks())
        (isVideoType(t.mediaType) ? c.videoGB : c.audioGB) +=
            static_cast<double>(t.size) / gigabyte;
    return Result<Capacity>::of(c);
}

// Everything that can refuse a write without looking at the file to add; the library's
// identity is on the device before anything is copied.
Status DeviceSource::beginWrite(quint64 identity) {
    if (!writable_)
        return Status::failure(
            QStringLiteral("The device \"%1\" is read only: its track database cannot be written.")
                .arg(q(db_->name())));
    // A change already waits for its write: the checks it passed hold for the ones that join it.
    if (hasUnwritten() && !stale_)
        return {};
    if (Status st = refresh(); !st)
        return st;
    if (!folderInsideVolume(databasePath_, volume_))
        return Status::failure(
            QStringLiteral("The database of \"%1\" lies outside the device.").arg(volume_));
    if (Status st = checkWriteFolders(volume_); !st)
        return st;
    if (Status st = ensureDevicePrefs(volume_, kWritableControl, io_); !st)
        return st;
    if (!isManuallyManaged(volume_))
        return Status::failure(QStringLiteral("The device \"%1\" is not set to manual management.")
                                   .arg(q(db_->name())));
    if (deviceLibraryIdentity(volume_) != identity) {
        if (Status st = recordLibraryIdentity(volume_, identity, io_); !st)
            return st;
    }
    startBackup();
    return {};
}

// The safety copy: the database as it is now, read, written beside it and synced. A database
// that changed while it was read is not taken: the commit then copies it anew.
void DeviceSource::startBackup() {
    if (backedUp_ || backup_.valid())
        return;
    backup_ =
        std::async(std::launch::async,
                   [volume = volume_, path = databasePath_, &io = io_]() -> Backup {
                       const QString before = stampOf(path);
                       const Result<QByteArray> current =
                           readVolumeFile(volume, path, kMaxDatabaseFileSize);
                       if (!current)
                           return {Status::failure(current.error), {}};
                       if (before.isEmpty() || stampOf(path) != before)
                           return {Status::failure(QStringLiteral("the database changed")), {}};
                       return {writeVolumeFile(volume, path + QStringLiteral(".backup"),
                                               *current.value, io),
                               before};
                   })
            .share();
}

// Waits for the safety copy under way; makes it now when none was made, when it failed, or
// when the database it copied is no longer the one about to be replaced.
Status DeviceSource::keepBackup() {
    if (backup_.valid()) {
        const Backup made = backup_.get();
        backup_ = {};
        if (made.status && made.of == stampOf(databasePath_))
            return {};
    }
    const Result<QByteArray> current = readVolumeFile(volume_, databasePath_, kMaxDatabaseFileSize);
    if (!current)
        return Status::failure(current.error);
    return writeVolumeFile(volume_, databasePath_ + QStringLiteral(".backup"), *current.value, io_);
}

// Whether the safety copy already takes its room on the device.
bool DeviceSource::backupOnDevice() const {
    if (backedUp_)
        return true;
    return backup_.valid() &&
           backup_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           backup_.get().status && backup_.get().of == stampOf(databasePath_);
}

// Keeps the previous database once per session (the copy begun by the first write's checks),
// then writes the database beside the old one, syncs it and renames it into place; the staged
// group is then listed and its journal goes.
// On failure the in-memory database is read again from the untouched file and the group's
// copies are removed.
Status DeviceSource::commit() {
    settleRemovals();
    auto rollback = [this](const QString& why) {
        foundation::logMessage(QStringLiteral("device write failed, database kept: ") + why);
        // The changes in memory are gone with the reload: their callers hear it by their serials.
        if (hasUnwritten()) {
            failures_.push_back({settled_ + 1, applied_, why});
            if (failures_.size() > 64)
                failures_.pop_front();
        }
        settled_ = applied_;
        removedFiles_.clear();
        stale_ = !load();
        for (const QString& copy : std::as_const(groupCopies_))
            if (::unlink(QFile::encodeName(copy).constData()) != 0 && stale_)
                strandedCopies_.append(copy);
        if (staged_ > 0)
            unseenFailure_ = why;
        groupCopies_.clear();
        staged_ = 0;
        stagedBytes_ = 0;
        closeGroupUnlessAdding();
        return Status::failure(why);
    };
    if (!folderInsideVolume(databasePath_, volume_))
        return rollback(QStringLiteral("the database lies outside the device"));
    if (Status st = checkWriteFolders(volume_); !st)
        return rollback(st.error);
    // The database must not list a copy, or a name, that a power loss could take back. The
    // copies were left unsynced (their journal names them until this write lists them): one
    // sync of each now, once all are written, costs far less than one as each was made. They
    // are synced while the database is written; both are on the device before the rename.
    std::future<QString> copiesSynced =
        std::async(std::launch::async, [copies = groupCopies_]() -> QString {
            QSet<QString> folders;
            for (const QString& copy : copies) {
                if (!syncFile(copy))
                    return QStringLiteral("cannot make \"%1\" durable").arg(copy);
                folders.insert(QFileInfo(copy).absolutePath());
            }
            for (const QString& folder : std::as_const(folders))
                syncFolder(folder);
            return {};
        });
    const QString temp = databasePath_ + QStringLiteral(".new");
    ::unlink(QFile::encodeName(temp).constData());
    std::string error;
    int cause = 0;
    const bool written = db_->write(s(temp), &error, &cause) && syncFile(temp);
    QString failure = copiesSynced.get();
    // A full volume is named as such, not by the temporary file the write left behind: the
    // writer's words, which name that file, go to the log only.
    if (!written) {
        foundation::logMessage(QStringLiteral("cannot write the device's database: ") + q(error));
        failure = outOfRoom(volume_, error, QFileInfo(databasePath_).size())
                      ? noSpace()
                      : foundation::reason::make(foundation::reason::kDatabaseNotSaved,
                                                 {foundation::reason::ofErrno(cause)});
    }
    // The safety copy, begun with the session's first write, may still be under way.
    if (failure.isEmpty() && !backedUp_) {
        if (Status st = keepBackup(); !st)
            failure = outOfRoom(volume_, s(st.error), QFileInfo(databasePath_).size()) ? noSpace()
                                                                                       : st.error;
    }
    // The files the new database drops are named on the device before it is in place: an
    // unplug or a kill while they are removed leaves them to the next opening.
    if (failure.isEmpty()) {
        QStringList onVolume;
        for (const QString& file : std::as_const(removedFiles_))
            onVolume.append(file.mid(volume_.size()));
        if (Status st = journal_->noteRemovals(onVolume); !st)
            failure = st.error;
    }
    if (!failure.isEmpty()) {
        ::unlink(QFile::encodeName(temp).constData());
        return rollback(failure);
    }
    backedUp_ = true;
    if (Status st = io_.replace(temp, databasePath_); !st) {
        ::unlink(QFile::encodeName(temp).constData());
        return rollback(
            foundation::reason::make(foundation::reason::kDatabaseNotSaved, {st.error}));
    }
    syncFolder(QFileInfo(databasePath_).absolutePath());
    settleOneShotFiles(std::exchange(merged_, {}));
    const std::uint64_t from = settled_ + 1;
    settled_ = applied_;
    if (const QString left = removeUnlistedFiles(std::exchange(removedFiles_, {}));
        !left.isEmpty()) {
        leftFiles_.push_back({from, settled_, left});
        if (leftFiles_.size() > 64)
            leftFiles_.pop_front();
    }
    listedCopies_ += groupCopies_;
    groupCopies_.clear();
    staged_ = 0;
    stagedBytes_ = 0;
    closeGroupUnlessAdding();
    // The memory is what was just written: no reading it back, unless the file changes again.
    loadedStamp_ = stampOf(databasePath_);
    return {};
}

// Every file the database lists, in lower case: a FAT device takes either case for one file.
QSet<QString> DeviceSource::listedPaths() const {
    QSet<QString> listed;
    for (const std::string& path : db_->trackPaths())
        listed.insert(q(path).toLower());
    return listed;
}

// Only a media file of this volume is ever deleted, whatever the database said, and never one
// that a track left in the database still names (other writers let tracks share a file).
// Answers what stays behind: the journal keeps those files for the next opening.
QString DeviceSource::removeUnlistedFiles(const QStringList& files) {
    if (files.isEmpty())
        return {};
    MediaRemoval removal(volume_, listedPaths());
    int left = 0;
    bool gone = false;
    QString why;
    for (const QString& file : files) {
        if (!removal.mayRemove(file))
            continue;
        MediaRemoval::Result r{MediaRemoval::Outcome::failed, {}};
        if (!gone) {
            r = removal.removeAt(file, io_);
            if (r.outcome == MediaRemoval::Outcome::removed)
                continue;
            // A file gone already, or one that is not ours to remove, stays as it is; once the
            // device went, nothing of it answers and the rest stay.
            gone = entryAt(databasePath_) != Entry::regular;
            if (!gone && r.outcome != MediaRemoval::Outcome::failed)
                continue;
        }
        ++left;
        if (!gone && why.isEmpty())
            why = r.error;
    }
    if (left == 0)
        return {};
    journal_->keepForSweep();
    foundation::logMessage(QStringLiteral("%1 files of deleted tracks stay on \"%2\" until it is "
                                          "opened again: %3")
                               .arg(left)
                               .arg(volume_, gone ? QStringLiteral("the device went") : why));
    if (gone)
        return QStringLiteral("The device went before the files of the deleted items were all "
                              "removed: %1 stay on it until it is connected again.")
            .arg(left);
    return QStringLiteral("%1 files of the deleted items could not be removed from the device "
                          "(%2); they go when it is connected again.")
        .arg(left)
        .arg(why);
}

QString DeviceSource::leftBehind(std::uint64_t from, std::uint64_t to) const {
    QStringList out;
    for (const Failure& f : leftFiles_)
        if (f.from <= to && from <= f.to)
            out.append(f.why);
    return out.join(QLatin1Char(' '));
}

// A copy under way is named with the group's prefix: closing the group now would remove its
// part and leave the finished copy without a journal entry until the next commit.
void DeviceSource::closeGroupUnlessAdding() {
    if (adding_ > 0)
        return;
    journal_->closeGroup(listedCopies_);
    listedCopies_.clear();
}

// A copy must leave room for the commit that lists it: the new database beside the old one
// until the rename, holding the tracks staged so far, and the backup kept once per session. A
// copy that took that room would make the commit fail and lose the whole group. The tracks not
// staged yet (this one among them, unless its record is given) count as the staged ones do on
// average, at least as short-tagged tracks.
Status DeviceSource::checkRoomFor(qint64 bytes, qint64 record) const {
    constexpr qint64 kBlock = 4096;
    constexpr qint64 kPerTrack = 2048;
    constexpr qint64 kMargin = qint64(64) << 10;
    const auto blocks = [](qint64 n) { return (n + kBlock - 1) / kBlock * kBlock; };
    const qint64 current = QFileInfo(databasePath_).size();
    const qint64 perTrack = staged_ > 0 ? std::max(kPerTrack, stagedBytes_ / staged_) : kPerTrack;
    const qint64 records = stagedBytes_ + adding_ * perTrack + (record > 0 ? record : perTrack);
    // Copies under way have not taken all of their room yet.
    const qint64 need = blocks(bytes) + blocks(addingBytes_) + blocks(current + records) +
                        (backupOnDevice() ? 0 : blocks(current)) + kMargin;
    const std::optional<std::uint64_t> free = foundation::freeSpace(volume_);
    if (free && qint64(*free) >= need)
        return {};
    return Status::failure(noSpace());
}

// A volume whose music folders are missing gets them as the device's own software makes them:
// "Music" in the control folder and as many "Fnn" folders in it as the model uses. Any of them
// may be picked for a copy, so each must be a real folder inside the volume.
Status DeviceSource::ensureMusicFolders() {
    QString music = q(db_->musicFolder());
    if (music.isEmpty())
        music = volume_ + QStringLiteral("/iPod_Control/Music");
    const auto refused = [&] {
        return Status::failure(
            QStringLiteral("cannot create the device's music folders in \"%1\"").arg(music));
    };
    const auto makeFolder = [](const QString& path) {
        return ::mkdir(QFile::encodeName(path).constData(), 0755) == 0 || errno == EEXIST;
    };
    if (!folderInsideVolume(music, volume_))
        return musicFolderOutside(music);
    if (!makeFolder(music))
        return refused();
    if (Status st = checkMusicFolder(music, volume_); !st)
        return st;
    for (const QString& name :
         QDir(music).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (isMusicFolderName(name))
            if (Status st = checkMusicFolder(music + QLatin1Char('/') + name, volume_); !st)
                return st;
    bool made = false;
    const int count = db_->musicFolderCount();
    for (int i = 0; i < count; ++i) {
        const QString folder = music + QStringLiteral("/F%1").arg(i, 2, 10, QLatin1Char('0'));
        if (entryAt(folder) != Entry::missing)
            continue;
        if (!makeFolder(folder))
            return refused();
        made = true;
    }
    if (made)
        syncFolder(music);
    return {};
}

Status DeviceSource::commitStaged() {
    return hasStaged() || hasUnwritten() ? commit() : Status{};
}

std::optional<Status> DeviceSource::outcome(std::uint64_t from, std::uint64_t to) const {
    if (to > settled_)
        return std::nullopt;
    for (const Failure& f : failures_)
        if (f.from <= to && from <= f.to)
            return Status::failure(f.why);
    return Status{};
}

void DeviceSource::changed() {
    ++applied_;
}

void DeviceSource::settleRemovals() const {
    if (removingOrder_.empty())
        return;
    db_->removeTracks(removingOrder_);
    removingOrder_.clear();
    removing_.clear();
}

Status DeviceSource::flush() {
    Status st = commitStaged();
    if (st && !unseenFailure_.isEmpty())
        st = Status::failure(unseenFailure_);
    unseenFailure_.clear();
    return st;
}

Result<DeviceSource::PendingAdd> DeviceSource::beginAdd(const QString& playlistID,
                                                        const QString& path,
                                                        const TrackFields& fields, quint64 identity,
                                                        const VideoLimits& limits) {
    using R = Result<PendingAdd>;
    if (Status st = beginWrite(identity); !st)
        return R::failure(st.error);
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        return R::failure(QStringLiteral("cannot read \"%1\"").arg(path));
    PendingAdd add;
    add.path = path;
    add.kind = fields.kind.value_or(QString());
    if (!playlistID.isEmpty()) {
        const std::optional<PlaylistInfo> list = playlist(playlistID);
        if (!list)
            return R::failure(QStringLiteral("no playlist \"%1\" on the device").arg(playlistID));
        if (isCategoryKind(list->specialKind) && add.kind.isEmpty())
            add.kind = list->specialKind;
        if (list->specialKind == kUserPlaylistKind)
            add.memberships.push_back(*parsePersistentID(list->persistentID));
    }
    // A file the device does not play is refused by code, which the caller reads to convert
    // it; what the streams hold goes to the log.
    const auto notPlayable = [&](const QString& why) {
        foundation::logMessage(
            QStringLiteral("the device cannot play \"%1\": %2").arg(file.fileName(), why));
        return R::failure(foundation::reason::make(foundation::reason::kNotPlayable));
    };
    const QString fileKind = kindForFile(path);
    if (fileKind.isEmpty())
        return notPlayable(QStringLiteral("not a kind of media it knows"));
    if (add.kind.isEmpty())
        add.kind = fileKind;
    if (!isCategoryKind(add.kind))
        return R::failure(QStringLiteral("unknown kind \"%1\"").arg(add.kind));
    if (isProtectedFile(path))
        return R::failure(QStringLiteral("\"%1\" is copy-protected.").arg(file.fileName()));
    // Judged by what its streams hold: a name says nothing of the sound or picture inside.
    QString unplayable;
    if ((isVideoFile(path) && !db_->playsVideo()) || (isDocumentBook(path) && !db_->readsBooks()) ||
        (!isDocumentBook(path) && !playsAsIs(path, limits, &unplayable)))
        return notPlayable(unplayable.isEmpty() ? QStringLiteral("not its kind of file")
                                                : unplayable);

    // The music folders are looked over as a group opens (a walk of every one), and again
    // whenever the folder picked for a copy is missing.
    if (!journal_->hasGroup()) {
        if (Status st = ensureMusicFolders(); !st)
            return R::failure(st.error);
    }
    std::string error;
    QString suggested = q(db_->destinationFor(s(path), &error));
    if (suggested.isEmpty() || entryAt(QFileInfo(suggested).absolutePath()) == Entry::missing) {
        if (Status st = ensureMusicFolders(); !st)
            return R::failure(st.error);
        suggested = q(db_->destinationFor(s(path), &error));
    }
    if (suggested.isEmpty())
        return R::failure(QStringLiteral("no room in the device's music folders: ") + q(error));
    if (!folderInsideVolume(suggested, volume_))
        return R::failure(musicFolderOutside(QFileInfo(suggested).absolutePath()).error);
    add.bytes = file.size();
    if (Status st = checkRoomFor(add.bytes); !st)
        return R::failure(st.error);
    if (Status st = journal_->openGroup(); !st)
        return R::failure(st.error);
    add.dest =
        journal_->nextCopy(QFileInfo(suggested).absolutePath(), QFileInfo(suggested).suffix());
    ++adding_;
    addingBytes_ += add.bytes;
    return R::of(std::move(add));
}

// Touches nothing but the two files: the service's lock is not held.
Result<TrackInfo> DeviceSource::copy(const PendingAdd& add, const TrackFields& fields) const {
    TrackInfo info = trackFromFile(add.path);
    applyFields(fields, info);
    if (Status st = io_.copyFile(add.path, add.dest); !st)
        return Result<TrackInfo>::failure(st.error);
    return Result<TrackInfo>::of(std::move(info));
}

Result<QString> DeviceSource::finishAdd(const PendingAdd& add, const Result<TrackInfo>& copied) {
    using R = Result<QString>;
    --adding_;
    addingBytes_ -= add.bytes;
    if (!copied) {
        // The name was free, so whatever a failed copy left there is ours to remove.
        QFile::remove(add.dest);
        if (Status room = checkRoomFor(add.bytes); !room)
            return R::failure(room.error);
        return R::failure(copied.error);
    }
    gpod::Track record;
    fromInfo(*copied.value, record);
    record.mediaType = mediaTypeOf(add.kind, add.path);
    record.size = static_cast<std::uint64_t>(copied.value->size);
    // Its tags are known now: a track whose record would leave no room for the commit stays
    // off the device, and the group staged before it is kept.
    const qint64 recordBytes = qint64(db_->bytesToAdd(record, s(add.dest), add.memberships.size()));
    if (Status room = checkRoomFor(0, recordBytes); !room) {
        QFile::remove(add.dest);
        return R::failure(room.error);
    }
    stagedBytes_ += recordBytes;
    const std::uint64_t id = db_->addTrack(record, s(add.dest), add.memberships);
    groupCopies_.append(add.dest);
    lastStaged_ = Clock::now();
    if (staged_++ == 0)
        firstStaged_ = lastStaged_;
    return R::of(formatPersistentID(id));
}

void DeviceSource::abandonAdd(const PendingAdd& add) {
    --adding_;
    addingBytes_ -= add.bytes;
    // Still named in the journal: what cannot go now goes when the device is opened again.
    QFile::remove(add.dest);
}

Status DeviceSource::modifyTrack(const QString& trackID, const TrackFields& fields,
                                 quint64 identity) {
    if (Status st = beginWrite(identity); !st)
        return st;
    const std::optional<quint64> id = parsePersistentID(trackID);
    std::optional<gpod::Track> record = id ? db_->track(*id) : std::nullopt;
    if (!record)
        return Status::failure(QStringLiteral("no track \"%1\" on the device").arg(trackID));
    if (fields.kind && !isCategoryKind(*fields.kind))
        return Status::failure(QStringLiteral("unknown kind \"%1\"").arg(*fields.kind));
    TrackInfo info = toInfo(*record, volume_);
    applyFields(fields, info);
    fromInfo(info, *record);
    if (fields.kind)
        record->mediaType = mediaTypeOf(*fields.kind, info.location);
    db_->modifyTrack(*record);
    changed();
    return {};
}

Status DeviceSource::removeTrack(const QString& playlistID, const QString& trackID,
                                 quint64 identity) {
    if (Status st = beginWrite(identity); !st)
        return st;
    const std::optional<PlaylistInfo> list = playlist(playlistID);
    const std::optional<TrackInfo> t = track(trackID);
    if (!list || !t)
        return Status::failure(
            QStringLiteral("no track \"%1\" in \"%2\"").arg(trackID, playlistID));
    const quint64 id = *parsePersistentID(t->persistentID);
    if (list->specialKind == kUserPlaylistKind) {
        settleRemovals();
        if (!db_->removeFromPlaylist(*parsePersistentID(list->persistentID), id))
            return Status::failure(
                QStringLiteral("no track \"%1\" in \"%2\"").arg(trackID, playlistID));
        changed();
        return {};
    }
    if (isCategoryKind(list->specialKind) && t->kind != list->specialKind)
        return Status::failure(
            QStringLiteral("no track \"%1\" in \"%2\"").arg(trackID, playlistID));
    removing_.insert(id);
    removingOrder_.push_back(id);
    if (!t->location.isEmpty())
        removedFiles_.append(t->location);
    changed();
    return {};
}

Result<QString> DeviceSource::addPlaylist(const QString& name, quint64 identity) {
    if (Status st = beginWrite(identity); !st)
        return Result<QString>::failure(st.error);
    const std::uint64_t id = db_->addPlaylist(s(name));
    changed();
    return Result<QString>::of(formatPersistentID(id));
}

namespace {

std::optional<quint64> userPlaylistID(const std::optional<PlaylistInfo>& list) {
    if (!list || list->specialKind != kUserPlaylistKind)
        return std::nullopt;
    return parsePersistentID(list->persistentID);
}

} // namespace

Status DeviceSource::renamePlaylist(const QString& playlistID, const QString& name,
                                    quint64 identity) {
    if (Status st = beginWrite(identity); !st)
        return st;
    const std::optional<quint64> id = userPlaylistID(playlist(playlistID));
    if (!id)
        return Status::failure(
            QStringLiteral("no user playlist \"%1\" on the device").arg(playlistID));
    db_->renamePlaylist(*id, s(name));
    changed();
    return {};
}

Status DeviceSource::removePlaylist(const QString& playlistID, quint64 identity) {
    if (Status st = beginWrite(identity); !st)
        return st;
    const std::optional<quint64> id = userPlaylistID(playlist(playlistID));
    if (!id)
        return Status::failure(
            QStringLiteral("no user playlist \"%1\" on the device").arg(playlistID));
    db_->removePlaylist(*id);
    changed();
    return {};
}

} // namespace velmora::medialibrary
