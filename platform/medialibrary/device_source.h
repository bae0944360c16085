#pragma once

// One mounted device volume as a source of the service. A volume with
// "iPod_Control/iTunes/iTunesDB" is read and written; one with only "iTunes_Control" is read
// and every write to it is refused. Not thread-safe on its own: the service calls it under
// its lock, except for the copy of an add (see beginAdd).
//
// Adds are staged: each file is copied and its track joins the database in memory, which
// every read sees; the database is written by flush() or by the next other write. Every other
// change (an edit, a delete, a playlist change) applies to the database in memory at once and
// counts one serial: the caller then has the changes written, one write for many, and reads
// their outcome by their serials (see outcome). A copy of a
// group that no written database lists is removed when the device is opened again, on a
// thread of its own: a killed large run leaves thousands, and the service's lock is not held
// meanwhile.

#include "platform/medialibrary/copy_journal.h"
#include "platform/medialibrary/file_io.h"
#include "platform/medialibrary/one_shot_files.h"
#include "platform/medialibrary/playable_video.h"
#include "platform/medialibrary/types.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace velmora::medialibrary {

namespace gpod {
class Database;
}

class DeviceSource {
public:
    // True when the volume holds a track database this service can read.
    static bool isDeviceVolume(const QString& volume);
    static Result<std::unique_ptr<DeviceSource>> open(const QString& volume, FileIo& io);
    // The state of every file and folder an opening reads: equal while none of them changed.
    static QString readFilesStamp(const QString& volume);
    ~DeviceSource();

    SourceInfo info() const;
    QString persistentID() const { return persistentID_; }
    QString volume() const { return volume_; }
    bool isWritable() const { return writable_; }

    // Re-reads the database when something else changed it since and nothing is staged.
    Status refresh();

    using Clock = std::chrono::steady_clock;
    bool hasStaged() const { return staged_ > 0; }
    Clock::time_point firstStaged() const { return firstStaged_; }
    Clock::time_point lastStaged() const { return lastStaged_; }
    // Writes the staged adds and changes; a failure of the adds is kept for the next flush.
    Status commitStaged();
    // Changes applied in memory and not yet written, or told as not written.
    bool hasUnwritten() const { return applied_ > settled_; }
    // The serial of the last change applied.
    std::uint64_t changeSerial() const { return applied_; }
    // What became of the changes of serials from..to: nothing while one of them is unwritten.
    std::optional<Status> outcome(std::uint64_t from, std::uint64_t to) const;
    // Writes the staged adds. Also answers, once, the failure of a commit that no caller saw.
    Status flush();
    // What the written changes of serials from..to left undone on the device (files of deleted
    // tracks that stay until it is opened again); empty when nothing.
    QString leftBehind(std::uint64_t from, std::uint64_t to) const;

    QList<PlaylistInfo> libraryPlaylists() const;
    QList<PlaylistInfo> userPlaylists() const;
    std::optional<PlaylistInfo> playlist(const QString& persistentID) const;
    Result<QList<TrackInfo>> tracks(const QString& playlistID) const;
    std::optional<TrackInfo> track(const QString& persistentID) const;
    // One track of a playlist, found by its ID rather than by listing the playlist.
    std::optional<TrackInfo> trackIn(const QString& playlistID, const QString& trackID) const;
    Result<Capacity> capacity() const;

    // Writes. Each is refused, before anything is copied or written, when the volume is read
    // only or manual management is off; identity is the library's, recorded on the device.
    // An add in three steps, so that the copy runs without the service's lock: beginAdd
    // (under the lock) refuses or names the copy in the journal, copy (without it) reads the
    // tags and copies, finishAdd (under the lock) stages the track or removes a failed copy.
    // While a copy is under way a write of the database keeps the journal's group open.
    struct PendingAdd {
        QString path, dest, kind;
        std::vector<std::uint64_t> memberships;
        qint64 bytes = 0;
    };
    // A picture is held to `limits`, what the device's model plays.
    Result<PendingAdd> beginAdd(const QString& playlistID, const QString& path,
                                const TrackFields& fields, quint64 identity,
                                const VideoLimits& limits);
    Result<TrackInfo> copy(const PendingAdd& add, const TrackFields& fields) const;
    Result<QString> finishAdd(const PendingAdd& add, const Result<TrackInfo>& copied);
    // The device went while the copy ran: the copy is removed, nothing is staged.
    void abandonAdd(const PendingAdd& add);
    bool isAdding() const { return adding_ > 0; }
    // Held by an add from before beginAdd to after finishAdd: adds to one device keep their order.
    std::mutex& addOrder() { return addOrder_; }
    Status modifyTrack(const QString& trackID, const TrackFields& fields, quint64 identity);
    // From a user playlist the track leaves only that playlist; from the library playlist or
    // a category it leaves the device with its file.
    Status removeTrack(const QString& playlistID, const QString& trackID, quint64 identity);
    Result<QString> addPlaylist(const QString& name, quint64 identity);
    Status renamePlaylist(const QString& playlistID, const QString& name, quint64 identity);
    Status removePlaylist(const QString& playlistID, quint64 identity);

private:
    DeviceSource(QString volume, FileIo& io);
    Status load();
    Status beginWrite(quint64 identity);
    void startBackup();
    Status keepBackup();
    bool backupOnDevice() const;
    Status commit();
    void changed();
    // Tracks removed in memory are taken out of the database together, before the next read
    // or write: one at a time each walks every list of the device.
    void settleRemovals() const;
    bool isRemoving(std::uint64_t id) const { return removing_.contains(id); }
    // bytes still to copy; record: the database bytes of the track, when its tags are known.
    Status checkRoomFor(qint64 bytes, qint64 record = 0) const;
    void closeGroupUnlessAdding();
    QSet<QString> listedPaths() const;
    QString removeUnlistedFiles(const QStringList& files);
    Status ensureMusicFolders();
    void cleanUp();
    void removeArtworkTemporaries();
    QString categoryID(const QString& kind) const;

    QString volume_;
    FileIo& io_;
    std::unique_ptr<gpod::Database> db_;
    QString persistentID_;
    QString databasePath_;
    bool writable_ = false;
    bool backedUp_ = false;
    std::unique_ptr<CopyJournal> journal_;
    QStringList groupCopies_;
    // Copies of the open group already listed by a written database, while the group stays open
    // for a copy under way.
    QStringList listedCopies_;
    int staged_ = 0;
    // What the staged tracks add to the database.
    qint64 stagedBytes_ = 0;
    int adding_ = 0;
    qint64 addingBytes_ = 0;
    std::mutex addOrder_;
    Clock::time_point firstStaged_, lastStaged_;
    QString unseenFailure_;
    // The device's one-shot files the database in memory merged, put aside by its first write.
    QList<OneShotFile> merged_;
    std::uint64_t applied_ = 0, settled_ = 0;
    struct Failure {
        std::uint64_t from, to;
        QString why;
    };
    std::deque<Failure> failures_;  // the latest only
    std::deque<Failure> leftFiles_; // the same, for files a written delete left behind
    // Files of deleted tracks, which go once the database that no longer lists them is written.
    QStringList removedFiles_;
    mutable std::vector<std::uint64_t> removingOrder_;
    mutable std::unordered_set<std::uint64_t> removing_;
    // The database file the memory holds, as stampOf gives it.
    QString loadedStamp_;
    // A failed write whose database could not be read back (the device went with it): the
    // memory still holds the group, so the file is read again whenever it can be, and the
    // copies that could not be removed then go.
    bool stale_ = false;
    QStringList strandedCopies_;
    std::atomic<bool> stopCleaning_{false};
    std::thread cleaner_;
    // The session's safety copy of the database, made on a worker from the first write's
    // checks on, so that it runs while the files are copied; the first commit waits for it.
    // Last, so that it is waited for before anything it reads goes.
    struct Backup {
        Status status;
        QString of; // what the copied database was: its file's identity, size and time
    };
    std::shared_future<Backup> backup_;
};

} // namespace velmora::medialibrary
