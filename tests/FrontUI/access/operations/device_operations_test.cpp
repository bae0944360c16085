// The device side end to end on a libgpod device volume: dispatching layer, stored handlers,
// script host, service.

#include "operations_fixture.h"

#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/device_operations.h"
#include "FrontUI/access/operations/device_photo_operations.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "FrontUI/access/player_registry.h"
#include "fixtures/photo_db.h"
#include "ipoddb_api/PhotoManager.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/medialibrary/device_source.h"
#include "platform/medialibrary/identity.h"
#include "platform/volumes/mounts.h"
#include "support/test_files.h"

#include <QScopeGuard>

#include <filesystem>
#include <future>
#include <set>

#include <sys/mount.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using namespace velmora::access;

// A missing key gives an empty string.
QString text(const QVariantMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toString();
}

// One category record as the device answer lists it: display name, kind and ID.
QVariantMap entry(const char* name, const QString& kind, const char* id) {
    return {{QStringLiteral("categoryname"), QString::fromUtf8(name)},
            {QStringLiteral("categorykind"), kind},
            {QStringLiteral("categoryid"), QString::fromLatin1(id)}};
}

// Kinds in list order, so that a test can compare the whole sequence at once.
QStringList kinds(const QVariantList& list) {
    QStringList out;
    for (const QVariant& c : list)
        out.append(text(c.toMap(), "categorykind"));
    return out;
}

// deviceCategories keeps the category kinds in order and adds a Photos entry with kPhotoCategoryID
// as the second item. It also turns the user playlist whose name has a non-breaking space before U
// into an iTunes U category that keeps ID 3. devicePlaylists returns only the remaining playlist,
// Mine.
TEST(DeviceCategoryShape, PlaylistsSplitIntoCategoriesAndUserPlaylists) {
    const QString none = ml::kUserPlaylistKind;
    const QVariantList answer{entry("Music", ml::kMusic, "1"), entry("Mine", none, "2"),
                              entry("iTunes\u00A0U", none, "3"), entry("Movies", ml::kMovies, "4")};
    const QVariantList categories = deviceCategories(answer, false);
    EXPECT_EQ(kinds(categories),
              (QStringList{ml::kMusic, QStringLiteral("Photos"), ml::kITunesU, ml::kMovies}));
    EXPECT_EQ(text(categories[1].toMap(), "categoryid"), QLatin1String(kPhotoCategoryID));
    EXPECT_EQ(text(categories[2].toMap(), "categoryid"), QStringLiteral("3"));
    const QVariantList playlists = devicePlaylists(answer);
    ASSERT_EQ(playlists.size(), 1);
    EXPECT_EQ(text(playlists[0].toMap(), "categoryname"), QStringLiteral("Mine"));

    // With an ordinary space the entry stays a playlist.
    const QVariantList plain{entry("Music", ml::kMusic, "1"), entry("iTunes U", none, "3")};
    EXPECT_EQ(kinds(deviceCategories(plain, false)),
              (QStringList{ml::kMusic, QStringLiteral("Photos")}));
    EXPECT_EQ(devicePlaylists(plain).size(), 1);
    // A true second argument leaves Photos out, so only Music remains.
    EXPECT_EQ(kinds(deviceCategories(plain, true)), QStringList{ml::kMusic});
    // Empty input stays empty: no Photos entry is added on its own.
    EXPECT_TRUE(deviceCategories({}, false).isEmpty());
}

class DeviceOperations : public OperationsTest {};

// Reads the written database straight from the volume and keeps only titles whose file is present,
// so a track whose file was removed or never copied does not count.
std::set<std::string> titlesOn(const QString& volume) {
    const gpod::ReadBack back = gpod::readDevice(QFile::encodeName(volume).toStdString());
    EXPECT_TRUE(back.ok);
    std::set<std::string> out;
    for (const gpod::ReadTrack& t : back.tracks)
        if (t.fileExists)
            out.insert(t.title);
    return out;
}

// Two volumes restored from one image name one ID in their databases: the device list tells
// them apart, and an add or a delete through the layer reaches the one named.
TEST_F(DeviceOperations, TwoVolumesRestoredFromOneImageAreListedWrittenAndDeletedFromApart) {
    // Makes one device, then copies its whole volume, so both volumes hold the same database and
    // recorded identity.
    const auto made = mountGpodDevice(QStringLiteral("Restored"), gpod::distinctFiles(1));
    ASSERT_TRUE(made);
    const QString original = QString::fromStdString(made->volume);
    const QString copy = sharedEnvironment->volumes.file(QStringLiteral("Restored 2"));
    std::filesystem::copy(made->volume, QFile::encodeName(copy).toStdString(),
                          std::filesystem::copy_options::recursive);
    mounted.append(copy);
    // The reload lets the manager see the copied volume as a second device.
    DeviceDBManager::defaultDeviceDBManager().reload();

    QMap<QString, QString> idOfVolume;
    // Both volumes keep the device name Restored; the map keys each volume name to the ID the list
    // gave it.
    for (const QVariant& d : IM_ZUV_GetDevices().value_or(QVariantList())) {
        EXPECT_EQ(text(d.toMap(), "DeviceName"), QStringLiteral("Restored"));
        idOfVolume.insert(text(d.toMap(), "VolumeName"), text(d.toMap(), "DeviceID"));
    }
    ASSERT_EQ(idOfVolume.keys(), (QStringList{"Restored", "Restored 2"}));
    const QString first = idOfVolume.value("Restored"), second = idOfVolume.value("Restored 2");
    // Compared as std::string so that a failure prints both IDs.
    EXPECT_NE(first.toStdString(), second.toStdString());

    // The track goes to the copy only; after the flush the original still holds just Song 1.
    const QString music = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, second), ml::kMusic);
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(nullptr, second, music,
                                          mp3(QStringLiteral("drop.mp3"), tagged("Dropped")), {}));
    ASSERT_TRUE(shared().flush());
    EXPECT_EQ(titlesOn(copy), (std::set<std::string>{"Song 1", "Dropped"}));
    EXPECT_EQ(titlesOn(original), std::set<std::string>{"Song 1"});

    QString doomed;
    // Finds the copy's own Song 1 by name, so the removal targets that volume.
    for (const ml::TrackInfo& t :
         IM_ZUVW_GetItemInCategory(nullptr, second, music).value_or(QList<ml::TrackInfo>()))
        if (t.name == QLatin1String("Song 1"))
            doomed = t.persistentID;
    ASSERT_FALSE(doomed.isEmpty());
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, second, music, doomed));
    // The removal takes the file off the copy while the original keeps its own.
    EXPECT_EQ(titlesOn(copy), std::set<std::string>{"Dropped"});
    EXPECT_EQ(titlesOn(original), std::set<std::string>{"Song 1"});
}

TEST_F(DeviceOperations, PlaylistsAndItemsAreChangedThroughTheLayer) {
    const QString id = mountDevice(QStringLiteral("Pod"));
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Pod"));
    // flag starts true so the check shows the call cleared it; false means no error was reported.
    bool flag = true;
    const auto categories = IM_ZUVW_GetCategory_Only(&flag, id);
    EXPECT_FALSE(flag);
    ASSERT_TRUE(categories && categories->size() > 2);
    // The Photos entry sits second, right after Music.
    EXPECT_EQ(text(categories->at(1).toMap(), "categorykind"), QStringLiteral("Photos"));
    const QString music = categoryOfKind(categories, ml::kMusic);
    ASSERT_FALSE(music.isEmpty());

    // A playlist created, renamed and removed.
    const auto added = IM_ZUVW_AddPlayList(nullptr, id, QStringLiteral("Gym"));
    ASSERT_TRUE(added);
    const QString list = text(*added, "categoryid");
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(categoryOfKind(IM_ZUVW_GetPlayList(nullptr, id), ml::kUserPlaylistKind), list);
    EXPECT_TRUE(IM_ZUVW_ModifyCategory(nullptr, id, list, QStringLiteral("Gym 2")));
    EXPECT_EQ(text(IM_ZUVW_GetPlayList(nullptr, id)->first().toMap(), "categoryname"),
              QStringLiteral("Gym 2"));

    // An item added into the playlist, found, edited and removed.
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Title", "Artist"));
    // filealbum in the extra map overrides the album tag, as the Music listing below shows.
    const auto item = IM_ZUVW_AddItemInCategory(
        nullptr, id, list, song, {{QStringLiteral("filealbum"), QStringLiteral("Given Album")}});
    ASSERT_TRUE(item);
    const QString fileID = text(*item, "fileid");
    // The category ID given in lower case still finds the record.
    const auto record = IM_ZUVW_GetIDItemInCategory(nullptr, id, list.toLower(), fileID);
    ASSERT_TRUE(record);
    EXPECT_TRUE(text(*record, "filepath").startsWith(volume));
    // The file was copied into the volume, to the path the record gives.
    EXPECT_TRUE(QFileInfo::exists(text(*record, "filepath")));
    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks && tracks->size() == 1);
    EXPECT_EQ(tracks->first().album, QStringLiteral("Given Album"));

    EXPECT_TRUE(
        IM_ZUVW_ModifyItemInCategory(nullptr, id, music, fileID,
                                     {{QStringLiteral("filename"), QStringLiteral("Renamed")},
                                      {QStringLiteral("fileyear"), 1999}}));
    const auto edited = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(edited && edited->size() == 1);
    EXPECT_EQ(edited->first().name, QStringLiteral("Renamed"));
    EXPECT_EQ(edited->first().year, 1999);
    EXPECT_EQ(edited->first().artist, QStringLiteral("Artist"));

    // Removing the track from the playlist leaves it on the device, so it still exists; removing
    // it from Music deletes both the entry and its file.
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, id, list, fileID));
    EXPECT_TRUE(IM_ZUVW_ItemExist(nullptr, id, list, fileID));
    EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, id, music, fileID));
    EXPECT_FALSE(IM_ZUVW_ItemExist(nullptr, id, music, fileID));
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    EXPECT_TRUE(IM_ZUVW_RemovePlayList(nullptr, id, list));
    EXPECT_TRUE(IM_ZUVW_GetPlayList(nullptr, id)->isEmpty());
}

// A handler compiled once for many calls answers each call by its own parameters, also after a
// call it refused.
TEST_F(DeviceOperations, HandlersCompiledOnceForManyCallsAnswerEachCallOnItsOwn) {
    const QString id = mountDevice(QStringLiteral("Pod"));
    const QString music = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    ASSERT_FALSE(music.isEmpty());
    QStringList ids;
    for (const char* title : {"One", "Two", "Three"}) {
        const auto item = IM_ZUVW_AddItemInCategory(
            nullptr, id, music,
            mp3(QString::fromLatin1(title) + QStringLiteral(".mp3"), tagged(title, "Artist")), {});
        ASSERT_TRUE(item);
        ids.append(text(*item, "fileid"));
    }
    {
        // Inside this scope the handlers are compiled once and reused for every call below.
        const CompiledHandlersScope compiled;
        // Discards any refusal left by earlier calls, so the next check sees only its own.
        takeChangeRefusal();
        // The unknown file ID is refused and leaves a refusal message. The calls that follow use
        // real IDs and must still succeed, which shows the refusal did not carry over.
        EXPECT_FALSE(
            IM_ZUVW_RemoveItemInCategory(nullptr, id, music, QStringLiteral("00000000000000ff")));
        EXPECT_FALSE(takeChangeRefusal().isEmpty());
        EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, id, music, ids[0]));
        EXPECT_TRUE(IM_ZUVW_RemoveItemInCategory(nullptr, id, music, ids[2]));
        EXPECT_TRUE(IM_ZUVW_ModifyItemInCategory(
            nullptr, id, music, ids[1], {{QStringLiteral("filename"), QStringLiteral("Kept")}}));
    }
    // Of the three tracks only Two remains, renamed Kept.
    const auto left = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(left && left->size() == 1);
    EXPECT_EQ(left->first().name, QStringLiteral("Kept"));
}

TEST_F(DeviceOperations, AWriteRefusedByTheDeviceIsAFailureNotAnException) {
    // With false, the device is not set for manual management, and its writes are refused.
    const QString id = mountDevice(QStringLiteral("Auto"), false);
    bool flag = true;
    // The call fails yet flag stays false: the refusal is an ordinary failure, not a reported
    // handler error.
    EXPECT_FALSE(IM_ZUVW_AddPlayList(&flag, id, QStringLiteral("X")));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(IM_ZUVW_AddItemInCategory(&flag, id, QString(), probeFilePath(), {}));
    EXPECT_FALSE(flag);
    // Even a refused addition has the track database read again before the next look-up.
    const auto device = connectedDevice(id);
    ASSERT_TRUE(device);
    // The refused addition still marks the database for a fresh read; the next look-up performs
    // that read and clears the mark.
    EXPECT_TRUE(device->is_need_readiPodDB());
    EXPECT_TRUE(IM_ZUVW_GetItemPathInFinder(nullptr, id, QString(), QStringLiteral("1")).isNull());
    EXPECT_FALSE(device->is_need_readiPodDB());
    // An ID that names no connected device gives no list, again without an error flag.
    EXPECT_FALSE(
        IM_ZUVW_GetItemInCategory(&flag, QStringLiteral("00000000000000ff"), QStringLiteral("1")));
    EXPECT_FALSE(flag);
}

// Every library row of the sidebar drops into "Music"; what is listed there must still be what
// plays as music, with the capacity bar's video share matching the Movies list.
TEST_F(DeviceOperations, AVideoSentToMusicIsListedUnderMoviesAndAudioStaysInMusic) {
    const QString id = mountDevice(QStringLiteral("Kinds"));
    const auto categories = IM_ZUVW_GetCategory_Only(nullptr, id);
    const QString music = categoryOfKind(categories, ml::kMusic);
    const QString movies = categoryOfKind(categories, ml::kMovies);
    ASSERT_FALSE(music.isEmpty());
    ASSERT_FALSE(movies.isEmpty());
    const QString clip = media.file(QStringLiteral("Title_01.mp4"));
    ASSERT_TRUE(makeMp4(QFile::encodeName(clip).toStdString(), "avc1"));
    const QString song = mp3(QStringLiteral("tune.mp3"), tagged("Tune"));
    const auto list = IM_ZUVW_AddPlayList(nullptr, id, QStringLiteral("Trip"));
    ASSERT_TRUE(list);
    const QString trip = text(*list, "categoryid");

    // Music's ID given in upper case is still accepted.
    const auto video = IM_ZUVW_AddItemInCategory(nullptr, id, music.toUpper(), clip, {});
    const auto tune = IM_ZUVW_AddItemInCategory(nullptr, id, music, song, {});
    const auto inTrip = IM_ZUVW_AddItemInCategory(nullptr, id, trip, clip, {});
    ASSERT_TRUE(video && tune && inTrip);
    // Sorted IDs, as text that a failure prints readably.
    auto ids = [&](const QString& category) {
        QStringList out;
        for (const ml::TrackInfo& t :
             IM_ZUVW_GetItemInCategory(nullptr, id, category).value_or(QList<ml::TrackInfo>()))
            out.append(t.persistentID.toUpper());
        out.sort();
        return out.join(QLatin1Char(' ')).toStdString();
    };
    auto sorted = [](QStringList l) {
        l.sort();
        return l.join(QLatin1Char(' ')).toStdString();
    };
    // File IDs are upper-cased to match the persistent IDs as the listings give them.
    const QString videoID = text(*video, "fileid").toUpper();
    const QString tuneID = text(*tune, "fileid").toUpper();
    const QString tripID = text(*inTrip, "fileid").toUpper();
    EXPECT_EQ(ids(music), sorted({tuneID}));
    // Both copies of the clip, the one sent to Music and the one dropped on Trip, are listed under
    // Movies; Music holds only the audio track.
    EXPECT_EQ(ids(movies), sorted({videoID, tripID}));
    // A playlist keeps what is dropped on it.
    EXPECT_EQ(ids(trip), sorted({tripID}));

    // The written database, read afresh, files the video as a movie too.
    ASSERT_TRUE(shared().flush());
    ml::FileIo io;
    // Opens the volume afresh through DeviceSource, so the check sees what the flush wrote and not
    // the live layer's state.
    const auto reread =
        ml::DeviceSource::open(sharedEnvironment->volumes.file(QStringLiteral("Kinds")), io);
    ASSERT_TRUE(reread);
    auto readIDs = [&](const QString& category) {
        QStringList out;
        for (const ml::TrackInfo& t :
             (*reread.value)->tracks(category).value.value_or(QList<ml::TrackInfo>()))
            out.append(t.persistentID.toUpper());
        return sorted(out);
    };
    EXPECT_EQ(readIDs(movies), sorted({videoID, tripID}));
    EXPECT_EQ(readIDs(music), sorted({tuneID}));
}

// Play pressed while a large file is being copied to the device: the player pauses the
// library first, and that answers while the copy goes on.
TEST_F(DeviceOperations, PlayDuringALongAddToTheDevicePausesTheLibraryWithoutWaitingForTheCopy) {
    auto io = std::make_shared<FailingIo>();
    // The IO is given a release future tied to letGo, the name long and a begun promise whose
    // future is kept as copying; expectPauseDuringCopy below takes both ends.
    std::promise<void> letGo;
    io->release = letGo.get_future().share();
    io->held = QStringLiteral("long");
    std::future<void> copying = io->begun.get_future();
    // A library service built over this IO, with its own home folder for the device volume.
    OwnLibrary own(io);
    ml::MediaLibrary& adding = *own.service;
    const QString volume = own.home.file(QStringLiteral("Volumes/Pod"));
    ASSERT_TRUE(QDir().mkpath(volume));
    ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), "Pod"));
    setManual(volume);
    QString id;
    for (const ml::SourceInfo& s : adding.sources())
        if (s.kind == ml::kDeviceSourceKind)
            id = s.persistentID.toLower();
    ASSERT_FALSE(id.isEmpty());
    const QString music = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    const QString song = mp3(QStringLiteral("long.mp3"));

    // The add runs on its own thread, because it blocks in the copy while the main thread checks
    // the pause.
    auto added = std::async(std::launch::async, [&] {
        return IM_ZUVW_AddItemInCategory(nullptr, id, music, song, {});
    });
    expectPauseDuringCopy(copying, letGo);

    // get waits for the add, which can finish only once the copy is let go.
    const std::optional<QVariantMap> record = added.get();
    ASSERT_TRUE(record.has_value());
    const auto track = adding.track(id, text(*record, "fileid"));
    ASSERT_TRUE(track) << track.error.toStdString();
    EXPECT_TRUE(track.value->location.startsWith(volume + QStringLiteral("/iPod_Control/Music/")));
    // The copied file matches the source byte for byte.
    EXPECT_EQ(contents(track.value->location), contents(song));
}

TEST_F(DeviceOperations, TheProbeAndCapacityHandlersAnswerAsReadBack) {
    const QString manual = mountDevice(QStringLiteral("Manual"));
    const QString automatic = mountDevice(QStringLiteral("Automatic"), false);
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Manual"));
    const QString key = QStringLiteral("SyncDevice");
    // The stored SyncDevice handler, called as syncdevice with the probe file, returns an addition
    // record for the manually managed device.
    const auto probe = additionRecord(
        runStoredHandler(key, QStringLiteral("syncdevice"), {manual, probeFilePath()}));
    ASSERT_TRUE(probe);
    // A check: the probe never reaches the device.
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    EXPECT_TRUE(isChangeDone(
        runStoredHandler(key, QStringLiteral("syncdelete"), {manual, text(*probe, "fileid")})));
    // Deleting the probe by its file ID counts as done, and the volume still has no music files.
    EXPECT_TRUE(musicFiles(volume).isEmpty());
    // The device that is not set for manual management gets no addition record.
    EXPECT_FALSE(additionRecord(
        runStoredHandler(key, QStringLiteral("syncdevice"), {automatic, probeFilePath()})));

    const QVariantList capacity = runStoredHandler(QStringLiteral("DeviceCapacity"),
                                                   QStringLiteral("getdevicecapacity"), {manual})
                                      .toList();
    // The capacity handler answers with four figures: the first is positive and the second is no
    // larger than it.
    ASSERT_EQ(capacity.size(), 4);
    EXPECT_GT(capacity[0].toDouble(), 0.0);
    EXPECT_LE(capacity[1].toDouble(), capacity[0].toDouble());
}

TEST(DeviceTypeCodes, GenerationAndModelGiveTheListCode) {
    // Pairs outside the table, such as (5, 4), (0, 2) or (34, 43), map to 0.
    EXPECT_EQ(deviceTypeCode(5, 2), 1);
    EXPECT_EQ(deviceTypeCode(5, 3), 2);
    EXPECT_EQ(deviceTypeCode(5, 4), 0);
    EXPECT_EQ(deviceTypeCode(1, 77), 3);
    EXPECT_EQ(deviceTypeCode(10, 40), 23);
    EXPECT_EQ(deviceTypeCode(33, 44), 98);
    EXPECT_EQ(deviceTypeCode(0, 2), 0);
    EXPECT_EQ(deviceTypeCode(34, 43), 0);
    // The shuffle codes checked here run from 17 through 35; 16 and 36 fall outside.
    EXPECT_FALSE(isShuffleDeviceType(16));
    EXPECT_TRUE(isShuffleDeviceType(17));
    EXPECT_TRUE(isShuffleDeviceType(35));
    EXPECT_FALSE(isShuffleDeviceType(36));
}

TEST(PhotoPaths, ColonsAndFileTypes) {
    // Every colon becomes a slash, the leading one included; the extension test ignores case.
    EXPECT_EQ(ConvertColonToSlashInPath(QStringLiteral(":Full Resolution:2009:img.jpg")),
              QStringLiteral("/Full Resolution/2009/img.jpg"));
    EXPECT_TRUE(isPhotoType(QStringLiteral("/a/b.JPG")));
    EXPECT_FALSE(isPhotoType(QStringLiteral("/a/b.mov")));
    EXPECT_TRUE(isPhotoCategoryVedioType(QStringLiteral("/a/b.m4v")));
}

class DeviceVolumeOperations : public OperationsTest {
protected:
    static QString volumeOf(const QString& name) { return sharedEnvironment->volumes.file(name); }

    // Fills a file with the given count of 'x' bytes, so the sizes in the capacity checks are
    // exact.
    static void writeFile(const QString& path, qint64 bytes) {
        testing::writeFile(path, QByteArray(bytes, 'x'));
    }

    // Two photos put into the volume's photo database by the photo manager.
    static void addPhotos(const QString& volume) {
        const QString thumbs = volume + QStringLiteral("/Photos/Thumbs");
        ASSERT_TRUE(QDir().mkpath(thumbs));
        // Each picture is saved at the volume root, handed to the manager, then deleted, so only
        // the photo database and its thumbnails keep it.
        auto manager = CPhotoManager::Create(QFile::encodeName(thumbs).constData(), 14);
        ASSERT_TRUE(manager);
        for (int seed : {1, 2}) {
            const QString picture = volume + QStringLiteral("/p%1.png").arg(seed);
            fixtures::save_picture(fixtures::gradient_picture(64, 48, seed),
                                   QFile::encodeName(picture).toStdString(), 13);
            ASSERT_EQ(manager->AddPhoto(QFile::encodeName(picture).constData()), 0);
            QFile::remove(picture);
        }
        // A positive result from Write means the database was written.
        ASSERT_GT(
            manager->Write(
                QFile::encodeName(volume + QStringLiteral("/Photos/Photo Database")).constData()),
            0);
    }
};

TEST_F(DeviceVolumeOperations, TheDeviceListNamesEveryConnectedDevice) {
    // Before any device is mounted the list is absent, not merely empty.
    EXPECT_FALSE(IM_ZUV_GetDevices());
    const QString first = mountDevice(QStringLiteral("First"));
    const QString second = mountDevice(QStringLiteral("Second Pod"));
    bool flag = true;
    const auto devices = IM_ZUVW_GetDevices(&flag);
    EXPECT_FALSE(flag);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 2);
    QStringList ids, names;
    for (const QVariant& d : *devices) {
        const QVariantMap device = d.toMap();
        ids.append(text(device, "DeviceID"));
        names.append(text(device, "DeviceName"));
        // The volumes carry neither a serial number nor a product type: no model row.
        EXPECT_EQ(device.value(QStringLiteral("DeviceType")).toInt(), 0);
        EXPECT_EQ(GetiPodModelInfo(text(device, "DeviceID")), nullptr);
    }
    ids.sort();
    QStringList expected{first, second};
    expected.sort();
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(names.contains(QStringLiteral("First")));
    EXPECT_TRUE(names.contains(QStringLiteral("Second Pod")));
}

TEST_F(DeviceVolumeOperations, AShufflesCategoriesHaveNoPhotos) {
    // Serial endings of a first-generation shuffle and of a fifth-generation player.
    const QString shuffle = mountDevice(QStringLiteral("Shuffle"), true, "4H1234RS9 extra");
    const QString player = mountDevice(QStringLiteral("Player"), true, "4H1234TDU");
    QMap<QString, int> types;
    for (const QVariant& d : IM_ZUVW_GetDevices(nullptr).value_or(QVariantList()))
        types.insert(text(d.toMap(), "DeviceID"),
                     d.toMap().value(QStringLiteral("DeviceType")).toInt());
    // The shuffle's serial ending gives type 17, inside the shuffle range checked above; the
    // player's ending gives 1.
    EXPECT_EQ(types.value(shuffle), 17);
    EXPECT_EQ(types.value(player), 1);
    const auto shuffled = IM_ZUVW_GetCategory_Only(nullptr, shuffle);
    ASSERT_TRUE(shuffled && !shuffled->isEmpty());
    // The shuffle's categories have no Photos entry, while the player's have one with
    // kPhotoCategoryID.
    EXPECT_TRUE(categoryOfKind(shuffled, QStringLiteral("Photos")).isEmpty());
    EXPECT_EQ(categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, player), QStringLiteral("Photos")),
              QLatin1String(kPhotoCategoryID));
}

TEST_F(DeviceVolumeOperations, CapacityFiguresAreTheVolumesAndItsPhotoFolders) {
    const QString id = mountDevice(QStringLiteral("Cap"));
    const QString volume = volumeOf(QStringLiteral("Cap"));
    bool flag = true;
    auto capacity = IM_ZUVW_GetDeviceCapacity(&flag, id);
    EXPECT_FALSE(flag);
    ASSERT_TRUE(capacity);
    // A new volume has no photos, so the figure is zero, printed with six decimals.
    EXPECT_EQ(text(*capacity, "photoSize"), QStringLiteral("0.000000"));

    // The script host carries single-precision figures; free space may move meanwhile, and a
    // folder volume's total is its own files plus that free space.
    const auto expected = shared().capacity(id);
    ASSERT_TRUE(expected);
    // Total and free space may drift a little between the two reads; the audio and video shares
    // must match closely.
    EXPECT_NEAR(capacity->value(QStringLiteral("totalSize")).toDouble(), expected.value->totalGB,
                0.05);
    EXPECT_NEAR(capacity->value(QStringLiteral("freeSize")).toDouble(), expected.value->freeGB,
                0.05);
    EXPECT_NEAR(capacity->value(QStringLiteral("audioSize")).toDouble(), expected.value->audioGB,
                1e-4);
    EXPECT_NEAR(capacity->value(QStringLiteral("videoSize")).toDouble(), expected.value->videoGB,
                1e-4);

    // Files at every depth of both folders count; a file beside them does not.
    writeFile(volume + QStringLiteral("/Photos/Thumbs/F1.ithmb"), 3 << 20);
    writeFile(volume + QStringLiteral("/DCIM/100/a.jpg"), 1 << 20);
    writeFile(volume + QStringLiteral("/Other/b.jpg"), 5 << 20);
    capacity = IM_ZUVW_GetDeviceCapacity(nullptr, id);
    ASSERT_TRUE(capacity);
    EXPECT_EQ(text(*capacity, "photoSize"), QString::asprintf("%f", 4.0 / 1024));

    // The handler's error for a device nobody knows comes out as the flag.
    EXPECT_FALSE(IM_ZUVW_GetDeviceCapacity(&flag, QStringLiteral("00000000000000ff")));
    EXPECT_TRUE(flag);
}

// The photo folders, or entries in them, made links to a large folder or file elsewhere on the
// host: only what lies in the volume itself counts, as a disk-usage count that follows no link.
TEST_F(DeviceVolumeOperations, ThePhotoSizeCountsNothingALinkLeadsTo) {
    const QString id = mountDevice(QStringLiteral("Linked Cap"));
    const QString volume = volumeOf(QStringLiteral("Linked Cap"));
    TempFolder elsewhere;
    // If any link were followed, these 8 MiB files outside the volume would dwarf the single real
    // thumbnail.
    writeFile(elsewhere.file(QStringLiteral("big/nested/a.bin")), 8 << 20);
    writeFile(elsewhere.file(QStringLiteral("big.jpg")), 8 << 20);
    ASSERT_TRUE(
        QFile::link(elsewhere.file(QStringLiteral("big")), volume + QStringLiteral("/DCIM")));
    writeFile(volume + QStringLiteral("/Photos/Thumbs/F1.ithmb"), 1 << 20);
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("big")),
                            volume + QStringLiteral("/Photos/Thumbs/more")));
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("big.jpg")),
                            volume + QStringLiteral("/Photos/big.jpg")));
    const auto capacity = IM_ZUVW_GetDeviceCapacity(nullptr, id);
    ASSERT_TRUE(capacity);
    // Only the 1 MiB thumbnail counts: 1/1024, printed as 0.000977.
    EXPECT_EQ(text(*capacity, "photoSize"), QString::asprintf("%f", 1.0 / 1024));

    // The same with the photo folder itself a link.
    ASSERT_TRUE(QDir(volume + QStringLiteral("/Photos")).removeRecursively());
    ASSERT_TRUE(
        QFile::link(elsewhere.file(QStringLiteral("big")), volume + QStringLiteral("/Photos")));
    // With Photos itself a link and DCIM still one, nothing inside the volume counts and the
    // figure is zero.
    EXPECT_EQ(text(IM_ZUVW_GetDeviceCapacity(nullptr, id).value_or(QVariantMap()), "photoSize"),
              QStringLiteral("0.000000"));
}

// The check neither writes the device's database nor answers no for a failure that is not
// about manual management (here: the music folders are gone), which the transfer reports.
TEST_F(DeviceVolumeOperations, TheManualManagementCheckWritesNothingAndAsksOnlyAboutTheFlag) {
    const QString id = mountDevice(QStringLiteral("Hand"));
    const QString volume = volumeOf(QStringLiteral("Hand"));
    const QString database = volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    // The database's bytes and modification time before the check, to show that it is not
    // rewritten.
    const QByteArray before = readFile(database);
    const QDateTime written = QFileInfo(database).lastModified();
    ASSERT_TRUE(QDir(volume + QStringLiteral("/iPod_Control/Music")).removeRecursively());
    // The Music folder is gone, yet the check still answers yes.
    EXPECT_TRUE(IM_ZUV_isDeviceSupportManuallyManage(id));
    EXPECT_TRUE(ml::MediaLibrary::shared().flush());
    // Even after a flush the database keeps the same content and time.
    EXPECT_EQ(readFile(database), before);
    EXPECT_EQ(QFileInfo(database).lastModified(), written);
    EXPECT_TRUE(musicFiles(volume).isEmpty());
}

TEST_F(DeviceVolumeOperations, ManualManagementIsProbedAndSwitchedByDevlatch) {
    const QString manual = mountDevice(QStringLiteral("Hand"));
    // Quotes and a blank reach the tool as one argument.
    const QString odd = QStringLiteral("Pod \"Q\" 'x'");
    // Mounted with false, so this volume starts out under automatic management.
    const QString automatic = mountDevice(odd, false);
    ml::FileIo io;
    // Makes sure the volume has its device prefs before it is probed and switched.
    ASSERT_TRUE(ml::ensureDevicePrefs(volumeOf(odd), QStringLiteral("iPod_Control"), io));
    EXPECT_TRUE(IM_ZUV_isDeviceSupportManuallyManage(manual));
    EXPECT_TRUE(musicFiles(volumeOf(QStringLiteral("Hand"))).isEmpty());
    EXPECT_FALSE(IM_ZUV_isDeviceSupportManuallyManage(automatic));
    EXPECT_FALSE(ml::isManuallyManaged(volumeOf(odd)));

    // The tool ends the library through killall: a stand-in records the request instead.
    TempFolder bin;
    ASSERT_TRUE(
        QFile::link(QStringLiteral(DEVLATCH_FAKE_KILLALL), bin.file(QStringLiteral("killall"))));
    ScopedEnv path("PATH", bin.path() + u':' + qEnvironmentVariable("PATH"));
    ScopedEnv log("DEVLATCH_KILL_LOG", bin.file(QStringLiteral("kill.log")));
    EXPECT_TRUE(IM_ZUV_MakeDeviceSupportManuallyManage(automatic));
    EXPECT_TRUE(ml::isManuallyManaged(volumeOf(odd)));
    // The log names iTunes as the program the tool asked to end.
    EXPECT_TRUE(readFile(bin.file(QStringLiteral("kill.log"))).contains("iTunes"));
    EXPECT_TRUE(IM_ZUV_isDeviceSupportManuallyManage(automatic));
    // Already set is success too; no device is failure.
    EXPECT_TRUE(IM_ZUV_MakeDeviceSupportManuallyManage(automatic));
    EXPECT_FALSE(IM_ZUV_MakeDeviceSupportManuallyManage(QStringLiteral("00000000000000ff")));
}

TEST_F(DeviceVolumeOperations, AStartThatOutlastsTheLimitFails) {
    shared().quit();
    // After quit the library reports that it is not running, and a zero limit is too short to
    // start it.
    EXPECT_FALSE(IM_ZUV_ISiTunesRunning());
    EXPECT_FALSE(launchLibraryAndWait(std::chrono::milliseconds(0)));
    startLibrary();
    EXPECT_TRUE(IM_ZUV_ISiTunesRunning());
    // Once the library is running, even a zero limit succeeds.
    EXPECT_TRUE(launchLibraryAndWait(std::chrono::milliseconds(0)));
}

TEST_F(DeviceVolumeOperations, TheLibraryMatchFollowsTheDevicesRecordedIdentity) {
    const QString id = mountDevice(QStringLiteral("Match Pod"));
    const QString volume = volumeOf(QStringLiteral("Match Pod"));
    const auto identity = shared().libraryIdentity();
    ASSERT_TRUE(identity);
    ml::FileIo io;
    ASSERT_TRUE(ml::ensureDevicePrefs(volume, QStringLiteral("iPod_Control"), io));
    // Recording the library's own identity on the device makes the two match; any other value,
    // here one more, does not.
    ASSERT_TRUE(ml::recordLibraryIdentity(volume, *identity.value, io));
    EXPECT_TRUE(IM_ZUV_isDeviceMatchWithiTunes(id));
    ASSERT_TRUE(ml::recordLibraryIdentity(volume, *identity.value + 1, io));
    EXPECT_FALSE(IM_ZUV_isDeviceMatchWithiTunes(id));
    EXPECT_FALSE(IM_ZUV_isDeviceMatchWithiTunes(QStringLiteral("00000000000000ff")));
}

TEST_F(DeviceVolumeOperations, PhotosAreExportedToNewNumberedFilesAndCameraFilesListed) {
    const QString id = mountDevice(QStringLiteral("Photo Pod"));
    const QString volume = volumeOf(QStringLiteral("Photo Pod"));
    // 77 is a sentinel, so the test sees that the call wrote the count.
    std::uint32_t count = 77;
    EXPECT_TRUE(IM_ZUV_GetPhotoCount(id, &count));
    EXPECT_EQ(count, 0u);
    addPhotos(volume);
    writeFile(volume + QStringLiteral("/DCIM/100APPLE/IMG_1.JPG"), 10);
    writeFile(volume + QStringLiteral("/DCIM/100APPLE/CLIP.MOV"), 10);
    writeFile(volume + QStringLiteral("/DCIM/100APPLE/notes.txt"), 10);
    // Of these four camera files only IMG_1.JPG and CLIP.MOV are listed later; the text file and
    // the one in the hidden folder are not.
    writeFile(volume + QStringLiteral("/DCIM/.hidden/IMG_2.JPG"), 10);
    const auto device = connectedDevice(id);
    ASSERT_TRUE(device && device->photoMgr());
    // Reads the photo database that addPhotos wrote, so the device's manager sees both photos.
    ASSERT_GE(device->photoMgr()->Read(QFile::encodeName(device->photoMgrReadPath()).constData()),
              0);

    count = 77;
    EXPECT_TRUE(IM_ZUV_GetPhotoCount(id, &count));
    EXPECT_EQ(count, 2u);
    count = 77;
    EXPECT_FALSE(IM_ZUV_GetPhotoCount(QStringLiteral("00000000000000ff"), &count));
    // A failed count for an unknown device still writes 0.
    EXPECT_EQ(count, 0u);
    // With two photos, index 2 is past the end; neither it nor -1 gives a photo, and out keeps its
    // value.
    EXPECT_FALSE(IM_ZUV_GetPhotoInfo(id, 2));
    QString out = QStringLiteral("/unchanged");
    EXPECT_FALSE(IM_ZUV_GetPhoto(id, 2, &out));
    EXPECT_FALSE(IM_ZUV_GetPhoto(id, -1, &out));
    EXPECT_EQ(out, QStringLiteral("/unchanged"));

    // Files already in the folder under the numbered names are never replaced.
    TempFolder folder;
    // Six four-byte files, 0.jpg through 5.jpg, already take those numbered names; the export has
    // to use other names and leave these untouched.
    for (int n = 0; n < 6; ++n)
        writeFile(folder.file(QStringLiteral("%1.jpg").arg(n)), 4);
    const auto photos = IM_ZUVW_GetPhotosInCategory(nullptr, id, folder.path());
    ASSERT_TRUE(photos);
    // The two exported photos come first, then the two camera files.
    ASSERT_EQ(photos->size(), 4);
    QSet<QString> written;
    for (int i = 0; i < 2; ++i) {
        const QVariantMap photo = photos->at(i).toMap();
        EXPECT_EQ(text(photo, "photoType"), QStringLiteral("transfer"));
        EXPECT_FALSE(text(photo, "photoID").isEmpty());
        const QString path = text(photo, "pathOfFile");
        EXPECT_TRUE(path.startsWith(folder.path()));
        const auto picture = fixtures::load_picture(QFile::encodeName(path).toStdString());
        EXPECT_GT(picture.width, 0);
        written.insert(path);
    }
    EXPECT_EQ(written.size(), 2);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(readFile(folder.file(QStringLiteral("%1.jpg").arg(n))), QByteArray("xxxx"));
    QStringList snaps;
    for (int i = 2; i < 4; ++i) {
        const QVariantMap snap = photos->at(i).toMap();
        EXPECT_EQ(text(snap, "photoType"), QStringLiteral("snap"));
        EXPECT_EQ(text(snap, "photoID"), QStringLiteral("SNAP_PHOTO"));
        snaps.append(text(snap, "pathOfFile"));
    }
    snaps.sort();
    EXPECT_EQ(snaps, (QStringList{volume + QStringLiteral("/DCIM/100APPLE/CLIP.MOV"),
                                  volume + QStringLiteral("/DCIM/100APPLE/IMG_1.JPG")}));
    // Given the fixture's library ID instead of a device ID, the call answers nothing.
    EXPECT_FALSE(IM_ZUVW_GetPhotosInCategory(nullptr, library, folder.path()));
}

// Camera files that are links to pictures elsewhere, or lie in a camera folder that is one, are
// not the device's: neither listed among its pictures nor handed to a backup of them.
TEST_F(DeviceVolumeOperations, CameraFilesAreOnlyThoseInTheVolume) {
    const QString id = mountDevice(QStringLiteral("Snap Pod"));
    const QString volume = volumeOf(QStringLiteral("Snap Pod"));
    TempFolder elsewhere;
    writeFile(elsewhere.file(QStringLiteral("private.jpg")), 10);
    writeFile(elsewhere.file(QStringLiteral("album/IMG_0002.JPG")), 10);
    const QString camera = volume + QStringLiteral("/DCIM");
    writeFile(camera + QStringLiteral("/100APPLE/IMG_0003.JPG"), 10);
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("private.jpg")),
                            camera + QStringLiteral("/100APPLE/IMG_0001.JPG")));
    ASSERT_TRUE(
        QFile::link(elsewhere.file(QStringLiteral("album")), camera + QStringLiteral("/101APPLE")));
    // Only the real file inside the volume belongs to the device; the linked file and the linked
    // folder are left out.
    const QStringList own{camera + QStringLiteral("/100APPLE/IMG_0003.JPG")};
    EXPECT_EQ(IM_ZUV_GetDeviceSavePhotoPaths(id).value_or(QStringList()), own);
    TempFolder backup;
    QStringList snaps;
    for (const QVariant& photo :
         IM_ZUVW_GetPhotosInCategory(nullptr, id, backup.path()).value_or(QVariantList()))
        snaps.append(text(photo.toMap(), "pathOfFile"));
    EXPECT_EQ(snaps, own);

    // The camera folder itself a link.
    ASSERT_TRUE(QDir(camera).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), camera));
    // The default of none tells an absent answer apart from an empty one: the call must return a
    // list that is present but empty.
    EXPECT_EQ(IM_ZUV_GetDeviceSavePhotoPaths(id).value_or(QStringList{QStringLiteral("none")}),
              QStringList());
}

TEST_F(DeviceVolumeOperations, AnAddedTrackIsFoundOnTheVolumeAndEscapesAreRefused) {
    const QString id = mountDevice(QStringLiteral("Path Pod"));
    const QString volume = volumeOf(QStringLiteral("Path Pod"));
    const QString music = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
    const auto item = IM_ZUVW_AddItemInCategory(nullptr, id, music,
                                                mp3(QStringLiteral("a.mp3"), tagged("A")), {});
    ASSERT_TRUE(item);
    // The device's own database lists the track once its group is written.
    ASSERT_TRUE(shared().flush());
    const QString fileID = text(*item, "fileid");
    bool flag = true;
    const QString path = IM_ZUVW_GetItemPathInFinder(&flag, id, music, fileID);
    // flag false: the look-up reported no error.
    EXPECT_FALSE(flag);
    EXPECT_TRUE(path.startsWith(volume + QStringLiteral("/iPod_Control/Music/")));
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(musicFiles(volume), QStringList{path});
    // An ID the device lacks, or no ID at all, gives a null path.
    EXPECT_TRUE(IM_ZUVW_GetItemPathInFinder(nullptr, id, music, QStringLiteral("1")).isNull());
    EXPECT_TRUE(IM_ZUVW_GetItemPathInFinder(nullptr, id, music, QString()).isNull());

    // A database entry that climbs out of the volume is not handed out.
    const std::uint64_t escape = addRawTrack(QFile::encodeName(volume).toStdString(), "Escape",
                                             ":iPod_Control:..:..:..:etc:passwd");
    EXPECT_TRUE(IM_ZUV_GetItemPathInFinder(id, music, QString::number(escape, 16)).isNull());
}

// A file on the device held open while the user ejects it.
class HeldOpen : public Player {
public:
    // Opens the file at once and holds it open until stop or forceStop closes it.
    explicit HeldOpen(const QString& path) : file_(path) { file_.open(QIODevice::ReadOnly); }
    void stop() override { file_.close(); }
    void forceStop() override { file_.close(); }
    bool isOpen() const { return file_.isOpen(); }

private:
    QFile file_;
};

// A device on a real (bind) mount, ejected from the main window while a track plays from it
// and another program holds one of its files open.
TEST_F(DeviceVolumeOperations, EjectOfABusyDeviceTellsWhyKeepsItUsableAndSucceedsOnceClosed) {
    // Bind mounting needs root, so the test is skipped without it, and also wherever the mount
    // call fails.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempFolder staging;
    const QString source = staging.file(QStringLiteral("Busy"));
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(source).toStdString(), "Busy"));
    setManual(source);
    const QString volume = volumeOf(QStringLiteral("Busy"));
    ASSERT_TRUE(QDir().mkpath(volume));
    const QByteArray mountPoint = QFile::encodeName(volume);
    if (::mount(QFile::encodeName(source).constData(), mountPoint.constData(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "no bind mount here";
    // Looks the volume up in the live mount table, to tell whether an eject really unmounted it.
    const auto mounted = [&] {
        return velmora::volumes::mountAt(velmora::volumes::readMountTable(), volume);
    };
    // The device's ID as the library lists it, or empty once that source is gone.
    const auto listed = [&] {
        for (const ml::SourceInfo& s : shared().sources())
            if (s.volumePath == volume)
                return s.persistentID.toLower();
        return QString();
    };
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    const auto presenter = foundation::alertPresenter();
    foundation::setAlertPresenter(alerts);
    // Runs on every exit. It restores the earlier presenter and detaches the mount with
    // MNT_DETACH, so a busy mount cannot block it. It then removes the mount point and reloads the
    // device list.
    const auto cleanUp = qScopeGuard([&] {
        foundation::setAlertPresenter(presenter);
        ::umount2(mountPoint.constData(), MNT_DETACH);
        QDir().rmdir(volume);
        DeviceDBManager::defaultDeviceDBManager().reload();
    });

    DeviceDBManager::defaultDeviceDBManager().reload();
    const QString id = listed();
    ASSERT_FALSE(id.isEmpty());
    auto playing =
        std::make_shared<HeldOpen>(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    ASSERT_TRUE(playing->isOpen());
    // Registered as the playing player, so the eject can stop it.
    MyPlayerCtl::registerPlayer(playing);
    QFile other(volume + QStringLiteral("/notes.txt"));
    // This file, held open outside any player, keeps the volume busy.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));

    const auto eject = [&] {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(kMainWndCtlEjectCurrentDeviceNotification), this,
            {{QStringLiteral("DeviceID"), id}});
    };
    eject();
    // The first eject fails while notes.txt is open. The alert gives a reason, yet the player has
    // been stopped and its file closed.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !alerts->shown().empty(); }, 70000));
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("The device could not be ejected."));
    EXPECT_FALSE(alerts->shown()[0].informativeText.isEmpty());
    EXPECT_FALSE(playing->isOpen());
    // The device is still there and answers as before.
    EXPECT_NE(mounted(), nullptr);
    EXPECT_EQ(listed(), id);
    EXPECT_TRUE(IM_ZUV_GetDeviceCapacity(id).has_value());
    EXPECT_NE(connectedDevice(id), nullptr);

    other.close();
    // With the last file closed, the second eject unmounts the volume and the device leaves the
    // list, with no further alert.
    eject();
    EXPECT_TRUE(foundation::runLoopUntil([&] { return mounted() == nullptr; }, 70000));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(alerts->shown().size(), 1u);
}

} // namespace
} // namespace velmora::testing
