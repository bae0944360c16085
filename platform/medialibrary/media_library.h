#pragma once

// The media library service: the library, the device sources and the object model the rest
// of the system reads, behind one lock of its own. Callers must not hold a window's lock
// while they call it. Every operation other than the running state fails while the service
// is not running.

#include "platform/medialibrary/file_io.h"
#include "platform/medialibrary/playable_video.h"
#include "platform/medialibrary/types.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace velmora::medialibrary {

class DeviceSource;
class LibraryStore;

class MediaLibrary {
public:
    struct Options {
        QString home;          // $HOME when empty
        QString volumesFolder; // the volumes folder rule when empty
        std::chrono::milliseconds launchTime{500};
        std::shared_ptr<FileIo> io; // plain file operations when null
        // Adds to a device are written as a group once none came for commitQuiet, and at
        // the latest commitLatest after the first of the group.
        std::chrono::milliseconds commitQuiet{2000};
        std::chrono::milliseconds commitLatest{std::chrono::minutes(5)};
    };

    // The process-wide service, made on first use from the environment.
    static MediaLibrary& shared();

    explicit MediaLibrary(Options options);
    ~MediaLibrary();
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    // Running state. A launch takes launchTime, as an application start does; asking for the
    // state in between answers false.
    bool isRunning();
    void launch();
    void quit();
    bool isPlaying();
    void pause();

    // The library's folder ("$HOME/Music/iTunes"), its media folder and identity.
    QString libraryFolder() const;
    QString mediaFolder() const;
    QString databasePath() const;
    Result<quint64> libraryIdentity();
    Result<bool> copyFilesToMediaFolder();
    Status setCopyFilesToMediaFolder(bool on);

    // The object model: snapshots, each taken in one call.
    QList<SourceInfo> sources();
    QString libraryID(); // the library source's persistent ID
    Result<QList<PlaylistInfo>> libraryPlaylists(const QString& sourceID);
    Result<QList<PlaylistInfo>> userPlaylists(const QString& sourceID);
    // One playlist with every file track and every property of each.
    Result<PlaylistInfo> playlist(const QString& sourceID, const QString& playlistID);
    Result<TrackInfo> track(const QString& sourceID, const QString& trackID);
    // Whether a track of the library still refers to the file at path.
    Result<bool> libraryHoldsFile(const QString& path);
    // A track of one playlist by its ID, without listing the playlist: refused when the
    // playlist does not hold it.
    Result<TrackInfo> playlistTrack(const QString& sourceID, const QString& playlistID,
                                    const QString& trackID);

    // Operations. IDs match in either case. An empty playlistID for an addition means the
    // library playlist; the track is filed under the category of its kind either way. An
    // addition to a device is staged: every read sees it, and the device's database is written
    // for a group of them (see Options), by flush(), or by any other write to the device.
    Result<QString> addFile(const QString& sourceID, const QString& playlistID, const QString& path,
                            const TrackFields& fields = {});
    Status modifyTrack(const QString& sourceID, const QString& trackID, const TrackFields& fields);
    Status removeTrack(const QString& sourceID, const QString& playlistID, const QString& trackID);
    Result<QString> addPlaylist(const QString& sourceID, const QString& name,
                                const QString& parentID = {}, bool folder = false);
    Status renamePlaylist(const QString& sourceID, const QString& playlistID, const QString& name);
    Status removePlaylist(const QString& sourceID, const QString& playlistID);
    Result<Capacity> capacity(const QString& sourceID);
    // Whether the source takes files added by hand: no only for a device whose manual-management
    // flag is off. A check, so nothing is added or written.
    Result<bool> managedByHand(const QString& sourceID);
    // Writes the staged additions of one device, or of every device when sourceID is empty;
    // answers the failure of a write, also of one made by the timer since the last flush.
    Status flush(const QString& sourceID = {});
    // Drops a device source until its volume is mounted again, once its additions are written.
    Status eject(const QString& sourceID);
    // What the device's model plays, as its owner of models says (the profile its conversions
    // aim at): every add to the device is judged by it. A device never told is judged by the
    // default limits, those of the model conversions aim at when none is known.
    void setVideoLimits(const QString& sourceID, const VideoLimits& limits);

    // The changes to devices made on this thread while a batch lives (edits, deletes, playlist
    // changes) apply at once and answer whether they were taken; the batch then writes each
    // device once and answers whether they all reached it, and outcome() whether some of them
    // reached theirs. Without a batch each change is written before it answers. A batch opened
    // inside another joins it.
    class WriteBatch {
    public:
        WriteBatch();
        ~WriteBatch(); // finishes, and logs a failure no one asked for
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;
        Status finish();
        // How many changes were handed to the batch so far.
        int changes() const { return changes_; }
        // Once finished: whether the changes handed over from the count `from` up to `to`
        // (changes() before and after them) reached their devices. Each answers for its own
        // device: another device's failed write is not theirs.
        Status outcome(int from, int to) const;
        // Once finished: what the written changes left undone on their devices (the files of
        // deleted tracks that stay until the device is opened again).
        QStringList leftBehind() const { return leftBehind_; }

    private:
        friend class MediaLibrary;
        struct Entry {
            MediaLibrary* service;
            std::shared_ptr<DeviceSource> device;
            std::uint64_t from, to;
        };
        std::vector<Entry> entries_;
        // By change, in order, the entry of its device; by entry, its device's answer.
        std::vector<std::size_t> entryOfChange_;
        std::vector<Status> written_;
        QStringList leftBehind_;
        int changes_ = 0;
        // The service whose volumes the batch has looked over: its later changes skip the look.
        const MediaLibrary* looked_ = nullptr;
        bool joined_ = false;
        bool finished_ = false;
    };

    // What the system-events object answers: the modal windows of the service (it has none)
    // and the stored action for an inserted video DVD.
    int modalWindowCount();
    QString dvdInsertionAction();
    void setDvdInsertionAction(const QString& action);

private:
    struct Target {
        bool library = false;
        DeviceSource* device = nullptr;
        QString error;
        explicit operator bool() const { return library || device; }
    };
    Target target(const QString& sourceID);
    Result<QList<PlaylistInfo>> playlists(const QString& sourceID, bool library);
    Status ensureOpen();
    void removeUnlistedCopy();
    void refreshDevices();
    DeviceSource* device(const QString& sourceID);
    Result<QString> addToLibrary(const QString& playlistID, const QString& path,
                                 const TrackFields& fields,
                                 std::unique_lock<std::recursive_mutex>& lock);
    Result<QString> addToDevice(const QString& sourceID, std::shared_ptr<DeviceSource> device,
                                const QString& playlistID, const QString& path,
                                const TrackFields& fields,
                                std::unique_lock<std::recursive_mutex>& lock);
    Status flushAll();
    void commitWhenDue();
    // Hands the changes of serials from on to the thread's batch, or writes them now.
    Status written(DeviceSource* device, std::uint64_t from);
    Status settle(const std::shared_ptr<DeviceSource>& device, std::uint64_t from,
                  std::uint64_t to);

    Options options_;
    std::recursive_mutex mutex_;
    // When the running state begins, in steady-clock ticks; kNotLaunched while quit. Read without
    // the lock: the main thread asks while a worker may hold it across a device write.
    static constexpr std::int64_t kNotLaunched = INT64_MIN;
    std::atomic<std::int64_t> runningFrom_{kNotLaunched};
    // One add at a time reads tags and copies, outside mutex_.
    std::mutex addMutex_;
    bool playing_ = false;
    QString dvdAction_ = QStringLiteral("open application");
    std::unique_ptr<LibraryStore> store_;
    quint64 identity_ = 0;
    std::map<QString, VideoLimits> videoLimits_; // by upper-case source ID
    QString libraryID_;
    // By volume path. An add holds its device while it copies without the lock, so a device
    // dropped meanwhile lives on until that add has failed.
    std::map<QString, std::shared_ptr<DeviceSource>> devices_;
    // The library's ID and each device's volume by source ID, as last listed: the checks the
    // main thread makes read these instead of waiting on the lock.
    std::mutex publishedMutex_;
    QString publishedLibraryID_;
    std::map<QString, QString> publishedVolumes_;
    std::set<QString> ejected_; // volume paths
    // Device volumes that could not be opened, with the reason logged and the state of the
    // files it came from: not opened again until those change.
    struct Refusal {
        QString error, files;
    };
    std::map<QString, Refusal> refused_;
    // Source IDs whose device went with changes or additions unwritten: the next flush of that
    // ID answers the loss, though a volume of the same ID may be there again (renamed, or
    // plugged back) without them.
    std::set<QString> droppedUnwritten_;
    // Writes staged groups when due, without the caller's event loop.
    std::condition_variable_any commitWake_;
    bool stopping_ = false;
    std::thread committer_;
};

} // namespace velmora::medialibrary
