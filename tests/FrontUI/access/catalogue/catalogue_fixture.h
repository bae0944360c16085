#pragma once
// Synthetic sources behind the catalogue's access seam: devices, their categories and
// playlists, tracks, artworks, file paths and photos, with every call recorded. Tests set
// what a source holds, then drive the catalogue and look at the calls it made.

#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/operations/object_model.h"
#include "platform/foundation/user_defaults.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QMap>
#include <QPair>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace velmora::testing {

namespace ml = velmora::medialibrary;

// One recorded call: the method's name and its string arguments in order. Only
// ModifyItemInCategory fills changes; other calls leave it empty.
struct FakeCall {
    QString name;
    QStringList args;
    QVariantMap changes;
};

// Every track built here has the time "3:25" and the rating kind "user"; artist, album and genre
// default to empty strings.
inline ml::TrackInfo fakeTrack(const QString& id, const QString& name, const QString& artist = {},
                               const QString& album = {}, const QString& genre = {}) {
    ml::TrackInfo t;
    t.persistentID = id;
    t.name = name;
    t.artist = artist;
    t.album = album;
    t.genre = genre;
    t.time = QStringLiteral("3:25");
    t.ratingKind = QStringLiteral("user");
    return t;
}

// A record under the keys categoryname, categoryid and categorykind, for storing in categories or
// playlists.
inline QVariantMap fakeCategoryRecord(const QString& name, const QString& id, const QString& kind) {
    return {{QStringLiteral("categoryname"), name},
            {QStringLiteral("categoryid"), id},
            {QStringLiteral("categorykind"), kind}};
}

// A device or key with no entry makes most lookups answer nullopt, while an entry holding an empty
// list answers that list, so tests can tell a missing source from an empty one.
class FakeSource : public access::SourceAccess {
public:
    using Key = QPair<QString, QString>;

    // What the sources hold; set before the catalogue reads it, or under mutex.
    mutable std::recursive_mutex mutex;
    QVariantList devices;
    QMap<QString, QVariantList> categories; // device ID -> category records
    QMap<QString, QVariantList> playlists;
    QMap<Key, QList<ml::TrackInfo>> items;     // (device, category) -> tracks
    QMap<QString, QByteArray> artworks;        // file ID -> picture
    QMap<QString, QString> paths;              // file ID -> file path
    QMap<QString, QStringList> snapPhotos;     // device ID -> camera files
    QMap<QString, QStringList> databasePhotos; // device ID -> picture files to copy
    QString libraryPlaylist = QStringLiteral("LIBRARYPLAYLIST0");
    // What modifyItemInCategory answers; false makes every edit report failure.
    bool answerEdits = true;
    // When set, getIDItemInCategory raises the flag and answers nullopt for every file ID.
    bool raiseArtwork = false;
    // Answered by isDeviceSupportManuallyManage for any device.
    bool manuallyManaged = true;
    // Returned as it is by addPlayList; left unset, adding a playlist answers nullopt.
    std::optional<QVariantMap> playlistAnswer;
    // Incremented before the mutex is taken, so it is atomic and can be read while loads run on
    // other threads.
    std::atomic<int> itemLoads{0};
    // Called (without the mutex) at every single-item lookup, on the caller's thread.
    std::function<void(const QString& fileID)> onItemLookup;
    // Called (without the mutex) at every load of a category's items, on the caller's thread.
    std::function<void()> onItemsLoad;

    // Locks because the catalogue may read items on another thread; any earlier tracks for the
    // pair are replaced.
    void setItems(const QString& device, const QString& category, QList<ml::TrackInfo> tracks) {
        std::lock_guard g(mutex);
        items[{device, category}] = std::move(tracks);
    }
    // Returns a copy taken under the lock, so the caller can iterate it while further calls are
    // recorded.
    std::vector<FakeCall> calls() const {
        std::lock_guard g(mutex);
        return calls_;
    }
    // Filters that copy by name and keeps the order of recording.
    std::vector<FakeCall> callsNamed(const QString& name) const {
        std::vector<FakeCall> out;
        for (const FakeCall& c : calls())
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    void clearCalls() {
        std::lock_guard g(mutex);
        calls_.clear();
    }

    // Always answers a list, even an empty one, and never nullopt.
    std::optional<QVariantList> getDevices() override {
        record(QStringLiteral("GetDevices"), {});
        std::lock_guard g(mutex);
        return devices;
    }
    // Clears the flag first; a device without an entry gives nullopt with the flag left false.
    std::optional<QVariantList> getCategoryOnly(bool* flag, const QString& device) override {
        setFlag(flag);
        record(QStringLiteral("GetCategory_Only"), {device});
        std::lock_guard g(mutex);
        return categories.contains(device) ? std::optional(categories.value(device)) : std::nullopt;
    }
    std::optional<QVariantList> getPlayList(bool* flag, const QString& device) override {
        setFlag(flag);
        record(QStringLiteral("GetPlayList"), {device});
        std::lock_guard g(mutex);
        return playlists.contains(device) ? std::optional(playlists.value(device)) : std::nullopt;
    }
    // Counts the load and runs onItemsLoad before locking, so a hook that blocks, or that waits on
    // another thread using the source, does not hold the mutex.
    std::optional<QList<ml::TrackInfo>> getItemInCategory(const QString& device,
                                                          const QString& category) override {
        record(QStringLiteral("GetItemInCategory"), {device, category});
        ++itemLoads;
        if (onItemsLoad)
            onItemsLoad();
        std::lock_guard g(mutex);
        const Key key{device, category};
        return items.contains(key) ? std::optional(items.value(key)) : std::nullopt;
    }
    // Looks the file ID up among the tracks of (device, category); an unknown pair or ID answers
    // nullopt with the flag false. Only raiseArtwork sets the flag to true.
    std::optional<QVariantMap> getIDItemInCategory(bool* flag, const QString& device,
                                                   const QString& category,
                                                   const QString& fileID) override {
        setFlag(flag);
        record(QStringLiteral("GetIDItemInCategory"), {device, category, fileID});
        if (onItemLookup)
            onItemLookup(fileID);
        std::lock_guard g(mutex);
        if (raiseArtwork) {
            if (flag)
                *flag = true;
            return std::nullopt;
        }
        // value() of a missing pair gives an empty list, so the search then finds nothing.
        const QList<ml::TrackInfo> tracks = items.value({device, category});
        for (const ml::TrackInfo& t : tracks)
            if (t.persistentID == fileID) {
                // Built as the real layer builds it, so that no test relies on a field it
                // never answers.
                ml::TrackInfo answered = t;
                // Only a stored picture replaces the artworks; otherwise the track's own artworks
                // field is passed on unchanged.
                if (artworks.contains(fileID))
                    answered.artworks = {artworks.value(fileID)};
                return access::itemRecord(answered);
            }
        return std::nullopt;
    }
    // An unknown file ID gives an empty path.
    QString getItemPathInFinder(const QString& device, const QString& category,
                                const QString& fileID) override {
        record(QStringLiteral("GetItemPathInFinder"), {device, category, fileID});
        std::lock_guard g(mutex);
        return paths.value(fileID);
    }
    bool modifyItemInCategory(const QString& device, const QString& category, const QString& fileID,
                              const QVariantMap& changes) override {
        record(QStringLiteral("ModifyItemInCategory"), {device, category, fileID}, changes);
        std::lock_guard g(mutex);
        return answerEdits;
    }
    // Reports success but leaves items untouched, so a later load still returns the track.
    bool removeItemInCategory(const QString& device, const QString& category,
                              const QString& fileID) override {
        record(QStringLiteral("RemoveItemInCategory"), {device, category, fileID});
        return true;
    }
    // Answers the given file ID for any device, category and mark, and records nothing.
    std::optional<QString> itemHeldAs(const QString&, const QString&, const QString& fileID,
                                      const access::TrackMark&) override {
        return fileID;
    }
    std::optional<QVariantMap> addPlayList(const QString& device, const QString& name) override {
        record(QStringLiteral("AddPlayList"), {device, name});
        std::lock_guard g(mutex);
        return playlistAnswer;
    }
    bool removePlayList(const QString& device, const QString& category) override {
        record(QStringLiteral("RemovePlayList"), {device, category});
        return true;
    }
    bool modifyCategory(const QString& device, const QString& category,
                        const QString& name) override {
        record(QStringLiteral("ModifyCategory"), {device, category, name});
        return true;
    }
    // A device without camera files gives an empty list, not nullopt.
    std::optional<QStringList> getDeviceSavePhotoPaths(const QString& device) override {
        record(QStringLiteral("GetDeviceSavePhotoPaths"), {device});
        std::lock_guard g(mutex);
        return snapPhotos.value(device);
    }
    // The count is written before the answer, so it is set to zero even when false is returned.
    bool getPhotoCount(const QString& device, std::uint32_t* count) override {
        record(QStringLiteral("GetPhotoCount"), {device});
        std::lock_guard g(mutex);
        *count = std::uint32_t(databasePhotos.value(device).size());
        return *count > 0;
    }
    // Copies the prepared picture to the path, as the device writes a photo out.
    bool getPhoto(const QString& device, int index, QString* path) override {
        // The requested path is recorded as well. An index outside the list, or an empty entry,
        // fails. Removing the target first lets QFile::copy, which does not overwrite, replace a
        // file left by an earlier call.
        record(QStringLiteral("GetPhoto"), {device, QString::number(index), *path});
        std::lock_guard g(mutex);
        const QStringList pictures = databasePhotos.value(device);
        if (index < 0 || index >= pictures.size() || pictures[index].isEmpty())
            return false;
        QFile::remove(*path);
        return QFile::copy(pictures[index], *path);
    }
    QString libraryPlaylistID() override {
        record(QStringLiteral("LibraryPlaylistID"), {});
        std::lock_guard g(mutex);
        return libraryPlaylist;
    }
    // Always true, and not recorded.
    bool isITunesRunning() override { return true; }
    bool isDeviceSupportManuallyManage(const QString& device) override {
        record(QStringLiteral("isDeviceSupportManuallyManage"), {device});
        std::lock_guard g(mutex);
        return manuallyManaged;
    }

private:
    // Resets an out-flag to false; the null check lets callers pass nullptr.
    static void setFlag(bool* flag) {
        if (flag)
            *flag = false;
    }
    // Appends under the mutex, so calls made from several threads are kept whole and in the order
    // they took the lock.
    void record(const QString& name, QStringList args, QVariantMap changes = {}) {
        std::lock_guard g(mutex);
        calls_.push_back({name, std::move(args), std::move(changes)});
    }
    std::vector<FakeCall> calls_;
};

// Installs a fresh fake source and a temporary home (user defaults, photo folder) per test.
class CatalogueTest : public ::testing::Test {
protected:
    // Installs a new fake as the process-wide source before each test; the shared pointer keeps it
    // alive while the access layer holds it.
    void SetUp() override {
        source = std::make_shared<FakeSource>();
        access::setSourceAccess(source);
    }
    // Uninstalls the fake so a later test cannot reach this test's one.
    void TearDown() override { access::setSourceAccess(nullptr); }

    // Writes the DupContsBtn default; the environment members already point the configuration at
    // the temporary home when a test runs.
    static void setHideSame(bool on) {
        foundation::UserDefaults::standardUserDefaults().setObject(on,
                                                                   QStringLiteral("DupContsBtn"));
    }

    // Declared before the two ScopedEnv members, so the folder exists before they point at it and
    // is destroyed only after they restore the old values.
    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config")};
    std::shared_ptr<FakeSource> source;
    // A sample device ID of 16 characters.
    const QString device = QStringLiteral("000a1b2c3d4e5f60");
    // The library source's ID, passed where a device ID goes in the same calls.
    const QString library = QString::fromLatin1(access::kLibraryDeviceID);
};

} // namespace velmora::testing
