/*
 * Runs the media library service. Each call is routed by source ID either to the local library,
 * held in a LibraryStore opened on first use, or to a DeviceSource made for each device volume in
 * the volumes folder. One recursive mutex serialises the service. Long work such as reading tags
 * and copying files lets the mutex go, then checks that its target still stands. Device changes
 * are written at once, gathered by a thread-local WriteBatch and written when it ends, or, for
 * adds, left to a committer thread that writes each device when it is due. IDs are also published
 * under a second mutex so managedByHand can answer without the service lock.
 */
#include "platform/medialibrary/media_library.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/threads.h"
#include "platform/medialibrary/device_source.h"
#include "platform/medialibrary/identity.h"
#include "platform/medialibrary/library_store.h"
#include "platform/medialibrary/media_file.h"
#include "platform/medialibrary/volume_files.h"
#include "platform/volumes/volumes_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::medialibrary {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const QString kNotRunning = QStringLiteral("The media library is not running.");
const QString kWentUnwritten =
    QStringLiteral("The device went before the changes were written to it.");

QString noSource(const QString& id) {
    return QStringLiteral("no source \"%1\"").arg(id);
}

// A folder name made from a tag, fitted to the file system's limit (an album tag can be far
// longer than any name).
QString folderName(const QString& text, const QString& fallback) {
    // A tag blank after trimming, or one componentFromText leaves empty, gives the fallback, e.g.
    // an empty album gives the caller's "Unknown Album".
    const QString name = foundation::componentFromText(text.trimmed());
    return name.isEmpty() ? fallback : name;
}

// A library copy is named from the track's title, as the tags give it, and keeps the file's
// extension; visible.
QString copyName(const TrackInfo& info, const QFileInfo& file) {
    QString name = folderName(info.name, file.completeBaseName());
    // A title such as ".intro" would make a hidden file, so it becomes "_.intro" before the
    // extension is added.
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return file.suffix().isEmpty() ? name : name + QLatin1Char('.') + file.suffix();
}

// Each name fitted to the file system's limit.
QString freePath(const QString& folder, const QString& fileName) {
    // Tries the fitted name, then the same name with the suffix " 1", " 2" and so on handed to
    // fittedFileName, until no file of that name exists.
    QString candidate = folder + QLatin1Char('/') + foundation::fittedFileName(fileName);
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = folder + QLatin1Char('/') +
                    foundation::fittedFileName(fileName, QLatin1Char(' ') + QString::number(n));
    return candidate;
}

// The copy in flight into the media folder is named here before it is made, and the name goes
// once the copy's row is stored: the next open removes a copy that a kill left without its
// row, as a device does with its copies.
constexpr qint64 kMaxJournalBytes = 64 * 1024;

// One hidden file in the library folder; addMutex_ keeps it naming at most one copy at a time.
QString copyJournal(const QString& libraryFolder) {
    return libraryFolder + QStringLiteral("/.media-copy");
}

// Removes the file and the partial copies the file operations leave beside it (".name.XXXXXX").
void removeCopy(const QString& path) {
    const QFileInfo file(path);
    QFile::remove(path);
    // Each "?" matches one character, so removing "Song.mp3" also removes a leftover such as
    // ".Song.mp3.a1B2c3" beside it.
    const QString partial = QLatin1Char('.') + file.fileName() + QStringLiteral(".??????");
    for (const QString& name :
         QDir(file.absolutePath()).entryList({partial}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(file.absolutePath() + QLatin1Char('/') + name);
}

// The outermost WriteBatch alive on this thread, or null; device changes made while it is set
// queue into it instead of being written at once.
thread_local MediaLibrary::WriteBatch* currentBatch = nullptr;

} // namespace

// A batch made while another is open on this thread joins it and does nothing itself; only the
// outermost collects and writes.
MediaLibrary::WriteBatch::WriteBatch() {
    if (currentBatch)
        joined_ = true;
    else
        currentBatch = this;
}

// An unfinished outer batch writes here, where a failure can only be logged; call finish() to see
// it.
MediaLibrary::WriteBatch::~WriteBatch() {
    if (joined_)
        return;
    if (!finished_)
        if (Status st = finish(); !st)
            foundation::logMessage(QStringLiteral("device changes not written: ") + st.error);
    currentBatch = nullptr;
}

// currentBatch is cleared before writing, so a change made while settling is written at once
// instead of queueing into a batch already done. A second call, or one on a joined batch, answers
// success.
Status MediaLibrary::WriteBatch::finish() {
    if (joined_ || finished_)
        return {};
    finished_ = true;
    currentBatch = nullptr;
    Status first;
    for (const Entry& e : std::exchange(entries_, {})) {
        Lock lock(e.service->mutex_);
        // settle runs under the entry's own service lock; entries of different services are
        // settled one after another.
        Status st = e.service->settle(e.device, e.from, e.to);
        if (!st && first)
            first = st;
        else if (const QString left = e.device->leftBehind(e.from, e.to); !left.isEmpty())
            leftBehind_.append(left);
        // written_ gets one status per entry, in entries_ order, which outcome() indexes.
        written_.push_back(std::move(st));
    }
    return first;
}

// Maps each change index in [from, to) onto its entry and answers the first failure among them; an
// entry not yet written counts as success. With changes 0 and 1 on one device (entry 0) and change
// 2 on another (entry 1), outcome(2, 3) reads only written_[1].
Status MediaLibrary::WriteBatch::outcome(int from, int to) const {
    for (int i = std::max(from, 0); i < to && std::size_t(i) < entryOfChange_.size(); ++i)
        if (const std::size_t entry = entryOfChange_[std::size_t(i)]; entry < written_.size())
            if (!written_[entry])
                return written_[entry];
    return {};
}

// Callers pass the serial before their change plus one, so a call that staged nothing gives to <
// from: serial 5 before and after gives from 6, to 5, and success.
Status MediaLibrary::written(DeviceSource* device, std::uint64_t from) {
    const std::uint64_t to = device->changeSerial();
    if (to < from)
        return {};
    // Holding the shared pointer keeps the source alive even if a refresh drops it from devices_
    // before the write.
    const std::shared_ptr<DeviceSource> held = devices_.at(device->volume());
    if (WriteBatch* batch = currentBatch) {
        // Inside a batch the change is only recorded: changes_ counts it, an existing entry for
        // this service and device widens its range up to to, and entryOfChange_ notes which entry
        // holds it.
        ++batch->changes_;
        for (std::size_t i = 0; i < batch->entries_.size(); ++i)
            if (WriteBatch::Entry& e = batch->entries_[i]; e.service == this && e.device == held) {
                e.to = to;
                batch->entryOfChange_.push_back(i);
                return {};
            }
        batch->entryOfChange_.push_back(batch->entries_.size());
        batch->entries_.push_back({this, held, from, to});
        return {};
    }
    return settle(held, from, to);
}

// Writes whatever the device holds unwritten, changes of other callers included: one write
// for all of them.
Status MediaLibrary::settle(const std::shared_ptr<DeviceSource>& device, std::uint64_t from,
                            std::uint64_t to) {
    // The committer or an earlier write may already have written this range; its recorded outcome
    // is answered without writing again.
    if (std::optional<Status> known = device->outcome(from, to))
        return *known;
    refreshDevices();
    const auto it = devices_.find(device->volume());
    // A source reopened for the same volume is a different object, so the pointer comparison
    // treats it as gone, like an unplugged device.
    if (it == devices_.end() || it->second != device)
        return Status::failure(kWentUnwritten);
    // commitStaged writes everything staged on the device, so the range should be settled
    // afterwards; a device that still knows no outcome makes the call fail.
    if (Status st = device->commitStaged(); !st)
        return st;
    return device->outcome(from, to).value_or(
        Status::failure(QStringLiteral("The changes were not written to the device.")));
}

MediaLibrary& MediaLibrary::shared() {
    // Built on first use with default options; the constructor fills home and io.
    static MediaLibrary service(Options{});
    return service;
}

MediaLibrary::MediaLibrary(Options options) : options_(std::move(options)) {
    if (options_.home.isEmpty())
        options_.home = qEnvironmentVariable("HOME");
    if (!options_.io)
        options_.io = std::make_shared<FileIo>();
}

MediaLibrary::~MediaLibrary() {
    {
        Lock lock(mutex_);
        // stopping_ is set and devices flushed under the lock; the committer is woken and joined
        // only after the lock is released, because it needs the lock to see stopping_ and leave.
        stopping_ = true;
        flushAll();
    }
    commitWake_.notify_all();
    if (committer_.joinable())
        committer_.join();
}

// The committer: sleeps until the earliest group is due, writes it, and sleeps again.
void MediaLibrary::commitWhenDue() {
    // Holds the service lock except while waiting, since the wait releases it. With commitQuiet 2
    // s and commitLatest 10 s, a device first staged at 0 and last at 3 is due at min(5, 10) = 5.
    // The earliest due device is written; an early wake just recomputes.
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!stopping_) {
        std::optional<DeviceSource::Clock::time_point> due;
        DeviceSource* next = nullptr;
        for (auto& [volume, source] : devices_) {
            if (!source->hasStaged())
                continue;
            // A copy under way is no quiet spell: its end wakes the committer. The latest time
            // still holds during a run of long copies; the one under way joins the next group.
            const auto latest = source->firstStaged() + options_.commitLatest;
            const auto when = source->isAdding()
                                  ? latest
                                  : std::min(source->lastStaged() + options_.commitQuiet, latest);
            if (!due || when < *due) {
                due = when;
                next = source.get();
            }
        }
        if (!due)
            commitWake_.wait(lock);
        else if (DeviceSource::Clock::now() < *due)
            commitWake_.wait_until(lock, *due);
        else if (Status st = next->commitStaged(); !st)
            foundation::logMessage(QStringLiteral("device write failed: ") + st.error);
    }
}

// The answer is the first device failure or, with none, a failure when a device went with changes
// unwritten; droppedUnwritten_ is cleared so that loss is reported once.
Status MediaLibrary::flushAll() {
    Status first;
    for (auto& [volume, source] : devices_)
        if (Status st = source->flush(); !st && first)
            first = st;
    if (!droppedUnwritten_.empty() && first)
        first = Status::failure(kWentUnwritten);
    droppedUnwritten_.clear();
    return first;
}

Status MediaLibrary::flush(const QString& sourceID) {
    Lock lock(mutex_);
    if (sourceID.isEmpty())
        return flushAll();
    const Target t = target(sourceID);
    // The library target has nothing to flush and succeeds; a device flushes its own changes.
    Status st = !t ? Status::failure(t.error) : t.device ? t.device->flush() : Status{};
    // The dropped set holds upper-case IDs; erasing the entry reports the loss to this caller
    // only.
    if (droppedUnwritten_.erase(sourceID.toUpper()) && st)
        st = Status::failure(kWentUnwritten);
    return st;
}

bool MediaLibrary::isRunning() {
    // runningFrom_ is a steady-clock tick count read atomically without the lock; the service runs
    // once now reaches it, and kNotLaunched means never launched or quit.
    const std::int64_t from = runningFrom_.load();
    return from != kNotLaunched &&
           std::chrono::steady_clock::now().time_since_epoch().count() >= from;
}

void MediaLibrary::launch() {
    Lock lock(mutex_);
    // A second launch keeps the first start time.
    if (runningFrom_.load() == kNotLaunched)
        runningFrom_ =
            (std::chrono::steady_clock::now() + options_.launchTime).time_since_epoch().count();
}

void MediaLibrary::quit() {
    Lock lock(mutex_);
    if (Status st = flushAll(); !st)
        foundation::logMessage(QStringLiteral("device write failed at quit: ") + st.error);
    runningFrom_ = kNotLaunched;
    playing_ = false;
    // With devices, store and published IDs dropped, the next use after a relaunch reopens the
    // database and lists the volumes again.
    devices_.clear();
    ejected_.clear();
    droppedUnwritten_.clear();
    store_.reset();
    // A relaunch lists the devices afresh, as a new start does.
    std::lock_guard published(publishedMutex_);
    publishedLibraryID_.clear();
    publishedVolumes_.clear();
}

bool MediaLibrary::isPlaying() {
    Lock lock(mutex_);
    return playing_;
}

void MediaLibrary::pause() {
    Lock lock(mutex_);
    playing_ = false;
}

QString MediaLibrary::libraryFolder() const {
    // Every path of the service derives from home, so Options::home moves the whole library.
    return options_.home + QStringLiteral("/Music/iTunes");
}

QString MediaLibrary::databasePath() const {
    return libraryFolder() + QStringLiteral("/Velmora Library.sqlite");
}

QString MediaLibrary::mediaFolder() const {
    return libraryFolder() + QStringLiteral("/Media");
}

Status MediaLibrary::ensureOpen() {
    // Fails before launch's start time, so every entry point that needs the store answers
    // kNotRunning until then.
    if (!isRunning())
        return Status::failure(kNotRunning);
    if (store_)
        return {};
    if (!QDir().mkpath(libraryFolder()))
        return Status::failure(QStringLiteral("cannot create \"%1\"").arg(libraryFolder()));
    const Result<quint64> id = ensureLibraryIdentity(libraryFolder(), *options_.io);
    if (!id)
        return Status::failure(id.error);
    auto store = std::make_unique<LibraryStore>();
    // store_ is set only after open succeeds, so a failed open is tried again on the next call.
    if (Status st = store->open(databasePath()); !st)
        return st;
    store_ = std::move(store);
    identity_ = *id.value;
    libraryID_ = formatPersistentID(identity_);
    {
        std::lock_guard published(publishedMutex_);
        publishedLibraryID_ = libraryID_;
    }
    // Runs last because it asks the open store whether a track holds the journal's path.
    removeUnlistedCopy();
    return {};
}

void MediaLibrary::removeUnlistedCopy() {
    const QString journal = copyJournal(libraryFolder());
    // It names one path; anything else there (a pipe, a giant) is not our journal.
    const std::optional<QByteArray> named = foundation::readRegularFile(journal, kMaxJournalBytes);
    if (!named)
        return;
    // cleanPath resolves ".." first, so a journal naming "Media/../Velmora Library.sqlite" fails
    // the prefix test and nothing outside the media folder is removed.
    const QString copy = QDir::cleanPath(QFile::decodeName(*named));
    // A copy some track lists is kept; only an unlisted one is removed, and the journal goes
    // either way.
    if (!store_->holdsLocation(copy) && copy.startsWith(mediaFolder() + QLatin1Char('/'))) {
        foundation::logMessage(QStringLiteral("removed the unlisted copy \"%1\"").arg(copy));
        removeCopy(copy);
    }
    QFile::remove(journal);
}

Result<quint64> MediaLibrary::libraryIdentity() {
    Lock lock(mutex_);
    if (Status st = ensureOpen(); !st)
        return Result<quint64>::failure(st.error);
    return Result<quint64>::of(identity_);
}

Result<bool> MediaLibrary::copyFilesToMediaFolder() {
    Lock lock(mutex_);
    if (Status st = ensureOpen(); !st)
        return Result<bool>::failure(st.error);
    return Result<bool>::of(store_->copyFilesToMediaFolder());
}

Status MediaLibrary::setCopyFilesToMediaFolder(bool on) {
    Lock lock(mutex_);
    if (Status st = ensureOpen(); !st)
        return st;
    return store_->setCopyFilesToMediaFolder(on);
}

// Sources follow the volumes folder: a new device volume becomes a source, a vanished one
// is dropped, an ejected one stays dropped until it is gone from the folder.
void MediaLibrary::refreshDevices() {
    // Options::volumesFolder, when set, replaces the system's volumes folder.
    const QString folder =
        options_.volumesFolder.isEmpty() ? volumes::volumesFolder() : options_.volumesFolder;
    std::set<QString> present;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString volume = entry.absoluteFilePath();
        if (!DeviceSource::isDeviceVolume(volume))
            continue;
        present.insert(volume);
        // Known sources are left as they are, and an ejected volume is not reopened while it stays
        // present.
        if (devices_.count(volume) || ejected_.count(volume))
            continue;
        const QString files = DeviceSource::readFilesStamp(volume);
        const auto refused = refused_.find(volume);
        // A volume that failed to open is tried again only when its files stamp changes, not on
        // every refresh.
        if (refused != refused_.end() && refused->second.files == files)
            continue;
        Result<std::unique_ptr<DeviceSource>> source = DeviceSource::open(volume, *options_.io);
        if (source) {
            refused_.erase(volume);
            devices_.emplace(volume, std::shared_ptr<DeviceSource>(std::move(*source.value)));
            continue;
        }
        // Said once, and again only when the reason changes.
        if (refused == refused_.end() || refused->second.error != source.error)
            foundation::logMessage(
                QStringLiteral("device at \"%1\" not opened: %2").arg(volume, source.error));
        refused_[volume] = {source.error, files};
    }
    // Sources whose volume left the folder are dropped; if they held staged or unwritten changes,
    // their ID goes into droppedUnwritten_ so a later flush reports the loss.
    std::erase_if(devices_, [&](const auto& d) {
        if (present.count(d.first))
            return false;
        if (d.second->hasUnwritten() || d.second->hasStaged()) {
            foundation::logMessage(
                QStringLiteral("changes to \"%1\" not written: the device went").arg(d.first));
            droppedUnwritten_.insert(d.second->persistentID());
        }
        return true;
    });
    std::erase_if(refused_, [&](const auto& r) { return !present.count(r.first); });
    std::erase_if(ejected_, [&](const QString& v) { return !present.count(v); });
    // Published as persistent ID to volume, under publishedMutex_ only, for managedByHand.
    std::map<QString, QString> published;
    for (auto& [volume, source] : devices_) {
        source->refresh();
        published.emplace(source->persistentID(), volume);
    }
    std::lock_guard lock(publishedMutex_);
    publishedVolumes_ = std::move(published);
}

DeviceSource* MediaLibrary::device(const QString& sourceID) {
    // A delete of thousands of rows would list the volumes folder once per row; the batch's
    // write looks again.
    if (!currentBatch || currentBatch->looked_ != this) {
        // Within a batch the folder is listed once per service; the batch's settle refreshes again
        // before writing.
        refreshDevices();
        if (currentBatch)
            currentBatch->looked_ = this;
    }
    // IDs are compared upper-case, so the caller's case does not matter.
    const QString id = sourceID.toUpper();
    for (auto& [volume, source] : devices_)
        if (source->persistentID() == id)
            return source.get();
    return nullptr;
}

QList<SourceInfo> MediaLibrary::sources() {
    Lock lock(mutex_);
    if (!ensureOpen())
        return {};
    // The library is listed first, ahead of every device.
    QList<SourceInfo> out{{libraryID_, kLibrarySourceKind, QStringLiteral("Library"), {}, true}};
    refreshDevices();
    for (const auto& [volume, source] : devices_)
        out.append(source->info());
    return out;
}

QString MediaLibrary::libraryID() {
    Lock lock(mutex_);
    return ensureOpen() ? libraryID_ : QString();
}

// Which side a source ID names, once the service runs.
MediaLibrary::Target MediaLibrary::target(const QString& sourceID) {
    // Every routed call opens the library first, so no device is reached before launch.
    if (Status st = ensureOpen(); !st)
        return {false, nullptr, st.error};
    // The library ID matches case-insensitively and carries no device; a device ID gives its
    // source; anything else fails with noSource.
    if (sourceID.toUpper() == libraryID_)
        return {true, nullptr, {}};
    if (DeviceSource* dev = device(sourceID))
        return {false, dev, {}};
    return {false, nullptr, noSource(sourceID)};
}

Result<QList<PlaylistInfo>> MediaLibrary::libraryPlaylists(const QString& sourceID) {
    return playlists(sourceID, true);
}

Result<QList<PlaylistInfo>> MediaLibrary::userPlaylists(const QString& sourceID) {
    return playlists(sourceID, false);
}

// The library playlists, or everything else: categories, user playlists and folders.
Result<QList<PlaylistInfo>> MediaLibrary::playlists(const QString& sourceID, bool library) {
    using R = Result<QList<PlaylistInfo>>;
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return R::failure(t.error);
    if (t.device)
        return R::of(library ? t.device->libraryPlaylists() : t.device->userPlaylists());
    QList<PlaylistInfo> lists = store_->playlists();
    // true keeps the playlists of kLibraryPlaylistKind; false keeps every other one.
    lists.removeIf([library](const PlaylistInfo& p) {
        return (p.specialKind == kLibraryPlaylistKind) != library;
    });
    return R::of(lists);
}

Result<PlaylistInfo> MediaLibrary::playlist(const QString& sourceID, const QString& playlistID) {
    using R = Result<PlaylistInfo>;
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return R::failure(t.error);
    std::optional<PlaylistInfo> list =
        t.device ? t.device->playlist(playlistID) : store_->playlist(playlistID);
    if (!list)
        return R::failure(QStringLiteral("no playlist \"%1\"").arg(playlistID));
    // Tracks are looked up by the persistent ID found, not by the ID given.
    Result<QList<TrackInfo>> tracks =
        t.device ? t.device->tracks(list->persistentID) : store_->tracks(list->persistentID);
    if (!tracks)
        return R::failure(tracks.error);
    list->fileTracks = std::move(*tracks.value);
    return R::of(std::move(*list));
}

Result<TrackInfo> MediaLibrary::track(const QString& sourceID, const QString& trackID) {
    using R = Result<TrackInfo>;
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return R::failure(t.error);
    std::optional<TrackInfo> found = t.device ? t.device->track(trackID) : store_->track(trackID);
    if (!found)
        return R::failure(QStringLiteral("no track \"%1\"").arg(trackID));
    return R::of(std::move(*found));
}

Result<bool> MediaLibrary::libraryHoldsFile(const QString& path) {
    Lock lock(mutex_);
    if (Status st = ensureOpen(); !st)
        return Result<bool>::failure(st.error);
    return Result<bool>::of(store_->holdsLocation(path));
}

Result<TrackInfo> MediaLibrary::playlistTrack(const QString& sourceID, const QString& playlistID,
                                              const QString& trackID) {
    using R = Result<TrackInfo>;
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return R::failure(t.error);
    std::optional<TrackInfo> found =
        t.device ? t.device->trackIn(playlistID, trackID) : store_->trackIn(playlistID, trackID);
    if (!found)
        return R::failure(
            QStringLiteral("no track \"%1\" in playlist \"%2\"").arg(trackID, playlistID));
    return R::of(std::move(*found));
}

Result<QString> MediaLibrary::addFile(const QString& sourceID, const QString& playlistID,
                                      const QString& path, const TrackFields& fields) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Result<QString>::failure(t.error);
    // Both branches get an absolute path; a relative one is resolved against the process's current
    // directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (t.device)
        return addToDevice(sourceID, devices_.at(t.device->volume()), playlistID, absolute, fields,
                           lock);
    return addToLibrary(playlistID, absolute, fields, lock);
}

Result<QString> MediaLibrary::addToDevice(const QString& sourceID,
                                          std::shared_ptr<DeviceSource> device,
                                          const QString& playlistID, const QString& path,
                                          const TrackFields& fields,
                                          std::unique_lock<std::recursive_mutex>& lock) {
    using R = Result<QString>;
    // The device unplugged, ejected or opened anew since the add began.
    const auto gone = [&]() -> std::optional<R> {
        // Compares with the source object the add began with, so a source reopened for the same
        // volume also counts as gone.
        const Target now = target(sourceID);
        if (now.device == device.get())
            return std::nullopt;
        return R::failure(now ? noSource(sourceID) : now.error);
    };
    // Tags and the copy take as long as the file is large. Neither the service nor the script
    // lock of the caller is held meanwhile, so the player's pause and every read answer at
    // once; each is let go before the script lock is taken back.
    lock.unlock();
    // Order matters: the service lock goes first, then the caller's script lock, then the device's
    // add order is taken, and only then the service lock again, so no thread holds the service
    // lock while it waits for its turn on the device.
    foundation::Unsynchronized scriptFree(QStringLiteral("g_script_lock"));
    std::lock_guard ordered(device->addOrder());
    lock.lock();
    // Checked again after the wait, since the device may have gone meanwhile.
    if (std::optional<R> refused = gone()) {
        lock.unlock();
        return *refused;
    }
    // The limits set for this source's upper-cased ID; an unset one is default-constructed.
    const Result<DeviceSource::PendingAdd> pending =
        device->beginAdd(playlistID, path, fields, identity_, videoLimits_[sourceID.toUpper()]);
    lock.unlock();
    if (!pending)
        return R::failure(pending.error);
    // The copy runs with only the device's add order held.
    const Result<TrackInfo> copied = device->copy(*pending.value, fields);
    lock.lock();
    std::optional<R> added = gone();
    if (added) {
        // When the device went during the copy, the pending add is abandoned instead of finished.
        device->abandonAdd(*pending.value);
    } else {
        added = device->finishAdd(*pending.value, copied);
        // The group's time moved on, or a group waited for this copy: the committer looks again.
        if (!committer_.joinable() && device->hasStaged())
            committer_ = std::thread([this] { commitWhenDue(); });
        // The committer thread starts on the first add that leaves changes staged; after that it
        // is only woken to recompute due times.
        commitWake_.notify_all();
    }
    lock.unlock();
    // ordered and scriptFree are destroyed after this, releasing the add order and then retaking
    // the script lock, with the service lock already let go.
    return *added;
}

Result<QString> MediaLibrary::addToLibrary(const QString& playlistID, const QString& path,
                                           const TrackFields& fields,
                                           std::unique_lock<std::recursive_mutex>& lock) {
    using R = Result<QString>;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        return R::failure(QStringLiteral("cannot read \"%1\"").arg(path));
    // The kind comes from fields, then a category playlist's kind, then the extension: "talk.mp3"
    // added to the Books category with no kind becomes a book.
    QString kind = fields.kind.value_or(QString());
    if (!playlistID.isEmpty()) {
        const std::optional<PlaylistInfo> list = store_->playlist(playlistID);
        // A folder holds no tracks, so it is refused like a missing playlist.
        if (!list || list->specialKind == kFolderPlaylistKind)
            return R::failure(QStringLiteral("no playlist \"%1\"").arg(playlistID));
        if (kind.isEmpty() && isCategoryKind(list->specialKind))
            kind = list->specialKind;
    }
    if (kind.isEmpty())
        kind = kindForFile(path);
    if (kind.isEmpty())
        return R::failure(QStringLiteral("\"%1\" is not a media file").arg(file.fileName()));

    // Read under the service lock, before it is let go for the copy.
    const bool copyToMediaFolder = store_->copyFilesToMediaFolder();
    const QString journal = copyJournal(libraryFolder());
    TrackInfo info;
    QString copy;
    const auto readAndCopy = [&]() -> Status {
        // Runs without the service lock; it fills info and copy, which the code after it reads.
        info = trackFromFile(path);
        applyFields(fields, info);
        info.kind = kind;
        if (!copyToMediaFolder)
            return {};
        const QString folder = mediaFolder() + QLatin1Char('/') +
                               folderName(info.artist, QStringLiteral("Unknown Artist")) +
                               QLatin1Char('/') +
                               folderName(info.album, QStringLiteral("Unknown Album"));
        if (!QDir().mkpath(folder))
            return Status::failure(QStringLiteral("cannot create \"%1\"").arg(folder));
        // freePath picked a name no file had, so the copy never replaces an existing file.
        copy = freePath(folder, copyName(info, file));
        // The journal names the copy before it exists, so a kill during the copy leaves a record
        // for removeUnlistedCopy at the next open.
        if (!foundation::writeFileAtomically(journal, QFile::encodeName(copy))) {
            copy.clear();
            return Status::failure(QStringLiteral("cannot write \"%1\"").arg(journal));
        }
        // The name was free, so whatever a failed copy left there is ours to remove.
        Status st = options_.io->copyFile(path, copy);
        // A copy that cannot be synced counts as failed and is removed.
        if (st && !syncFile(copy))
            st = Status::failure(QStringLiteral("cannot make \"%1\" durable").arg(copy));
        if (!st) {
            removeCopy(copy);
            QFile::remove(journal);
            copy.clear();
            return st;
        }
        info.location = copy;
        return {};
    };
    Status prepared;
    // One add at a time, so that the one copy journal names the copy under way.
    std::unique_lock adding(addMutex_, std::defer_lock);
    {
        // Tags and the copy take as long as the file is large. Neither the service nor the
        // script lock of the caller is held meanwhile, so the player's pause and every read
        // answer at once.
        lock.unlock();
        foundation::Unsynchronized scriptFree(QStringLiteral("g_script_lock"));
        // adding outlives this block, so addMutex_ stays held through addTrack and the journal's
        // removal, and the next add cannot overwrite the journal first.
        adding.lock();
        prepared = readAndCopy();
    }
    lock.lock();
    if (!prepared)
        return R::failure(prepared.error);
    // quit may have dropped the store during the copy; the copy then has no row and goes, with the
    // journal.
    if (!store_) {
        removeCopy(copy);
        QFile::remove(journal);
        return R::failure(kNotRunning);
    }
    R added = store_->addTrack(info, playlistID);
    // A copy whose row could not be stored is removed; the journal is cleared once the copy has a
    // row or is gone.
    if (!added && !copy.isEmpty())
        removeCopy(copy);
    if (!copy.isEmpty())
        QFile::remove(journal);
    return added;
}

Status MediaLibrary::modifyTrack(const QString& sourceID, const QString& trackID,
                                 const TrackFields& fields) {
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Status::failure(t.error);
    if (t.device) {
        // from is the serial just after the current one, so written() weighs only the changes this
        // call stages.
        const std::uint64_t from = t.device->changeSerial() + 1;
        if (Status st = t.device->modifyTrack(trackID, fields, identity_); !st)
            return st;
        return written(t.device, from);
    }
    return store_->modifyTrack(trackID, fields);
}

Status MediaLibrary::removeTrack(const QString& sourceID, const QString& playlistID,
                                 const QString& trackID) {
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Status::failure(t.error);
    if (t.device) {
        const std::uint64_t from = t.device->changeSerial() + 1;
        if (Status st = t.device->removeTrack(playlistID, trackID, identity_); !st)
            return st;
        return written(t.device, from);
    }
    const std::optional<PlaylistInfo> list = store_->playlist(playlistID);
    if (!list)
        return Status::failure(QStringLiteral("no playlist \"%1\"").arg(playlistID));
    // From a user playlist only the membership goes; the track stays in the library.
    if (list->specialKind == kUserPlaylistKind)
        return store_->removeFromPlaylist(list->persistentID, trackID);
    const std::optional<TrackInfo> track = store_->track(trackID);
    // From the library playlist the track is forgotten; from a category only when the track is of
    // that kind; a folder never holds it.
    if (!track || list->specialKind == kFolderPlaylistKind ||
        (isCategoryKind(list->specialKind) && track->kind != list->specialKind))
        return Status::failure(
            QStringLiteral("no track \"%1\" in \"%2\"").arg(trackID, playlistID));
    // The library forgets the track; its file is the caller's to keep or to trash.
    return store_->removeTrack(trackID);
}

Result<QString> MediaLibrary::addPlaylist(const QString& sourceID, const QString& name,
                                          const QString& parentID, bool folder) {
    using R = Result<QString>;
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return R::failure(t.error);
    if (!t.device)
        return store_->addPlaylist(name, parentID, folder);
    // Device playlists are flat: no folders and no parent.
    if (folder || !parentID.isEmpty())
        return R::failure(QStringLiteral("the device keeps no playlist folders"));
    const std::uint64_t from = t.device->changeSerial() + 1;
    R added = t.device->addPlaylist(name, identity_);
    if (!added)
        return added;
    if (Status st = written(t.device, from); !st)
        return R::failure(st.error);
    return added;
}

Status MediaLibrary::renamePlaylist(const QString& sourceID, const QString& playlistID,
                                    const QString& name) {
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Status::failure(t.error);
    if (t.device) {
        const std::uint64_t from = t.device->changeSerial() + 1;
        if (Status st = t.device->renamePlaylist(playlistID, name, identity_); !st)
            return st;
        return written(t.device, from);
    }
    return store_->renamePlaylist(playlistID, name);
}

Status MediaLibrary::removePlaylist(const QString& sourceID, const QString& playlistID) {
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Status::failure(t.error);
    if (t.device) {
        const std::uint64_t from = t.device->changeSerial() + 1;
        if (Status st = t.device->removePlaylist(playlistID, identity_); !st)
            return st;
        return written(t.device, from);
    }
    return store_->removePlaylist(playlistID);
}

Result<bool> MediaLibrary::managedByHand(const QString& sourceID) {
    // Answers first from the published IDs under publishedMutex_ alone, without waiting for the
    // service lock; the library's ID always answers true.
    if (!isRunning())
        return Result<bool>::failure(kNotRunning);
    {
        std::lock_guard published(publishedMutex_);
        const QString id = sourceID.toUpper();
        if (!publishedLibraryID_.isEmpty() && id == publishedLibraryID_)
            return Result<bool>::of(true);
        if (const auto volume = publishedVolumes_.find(id); volume != publishedVolumes_.end())
            return Result<bool>::of(isManuallyManaged(volume->second));
    }
    // Not listed yet.
    Lock lock(mutex_);
    // An ID not yet published goes through target, whose refresh publishes it for next time.
    const Target t = target(sourceID);
    if (!t)
        return Result<bool>::failure(t.error);
    // The library counts as managed by hand.
    return Result<bool>::of(!t.device || isManuallyManaged(t.device->volume()));
}

Result<Capacity> MediaLibrary::capacity(const QString& sourceID) {
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Result<Capacity>::failure(t.error);
    if (!t.device)
        return Result<Capacity>::failure(QStringLiteral("the library has no capacity"));
    return t.device->capacity();
}

void MediaLibrary::setVideoLimits(const QString& sourceID, const VideoLimits& limits) {
    Lock lock(mutex_);
    // Stored under the upper-cased ID for later adds to that device, whether or not such a source
    // exists yet.
    videoLimits_[sourceID.toUpper()] = limits;
}

Status MediaLibrary::eject(const QString& sourceID) {
    Lock lock(mutex_);
    const Target t = target(sourceID);
    if (!t)
        return Status::failure(t.error);
    if (!t.device)
        return Status::failure(QStringLiteral("the library cannot be ejected"));
    // A failed flush leaves the device listed, so its changes are not dropped by the eject.
    if (Status st = t.device->flush(); !st)
        return st;
    const QString volume = t.device->volume();
    // ejected_ keeps refreshDevices from reopening the volume until it leaves the folder.
    ejected_.insert(volume);
    devices_.erase(volume);
    return {};
}

int MediaLibrary::modalWindowCount() {
    return 0;
}

QString MediaLibrary::dvdInsertionAction() {
    Lock lock(mutex_);
    return dvdAction_;
}

void MediaLibrary::setDvdInsertionAction(const QString& action) {
    Lock lock(mutex_);
    dvdAction_ = action;
}

} // namespace velmora::medialibrary
