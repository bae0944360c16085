// The catalogue on the real layers: a device volume appears, the workspace and the device
// database manager report it, the device manager lists it as a source, and its Music
// category is loaded, searched, edited and read back, then hides what the library holds.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/album_stub.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/source_writes.h"
#include "fixtures/photo_db.h"
#include "ipoddb_api/PhotoManager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "support/gpod_device.h"
#include "support/qt_print.h"

#include <QCoreApplication>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

#include <FreeImage.h>

namespace velmora::testing {
namespace {

using namespace velmora::access;

// Names in list order; tests compare whole lists, so the order is part of what they check.
QStringList namesOf(const FileStubList& items) {
    QStringList out;
    for (const FileStubPtr& item : items)
        out.append(item->name());
    return out;
}

// Adds to the operations fixture a reset of the hide-duplicates default and the removal of this
// test's observers.
class CatalogueRoad : public OperationsTest {
protected:
    // Turning DupContsBtn off and removing observers before the base tear-down means a failed test
    // leaves neither the setting on nor an observer whose lambda captures its locals by reference.
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().setObject(false,
                                                                   QStringLiteral("DupContsBtn"));
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        OperationsTest::TearDown();
    }

    // Adds a file through the access layer and answers its new fileid. If the addition fails, the
    // expectation fails with the file name printed and an empty string is returned.
    QString add(const QString& source, const QString& category, const QString& file) {
        const auto added = IM_ZUVW_AddItemInCategory(nullptr, source, category, file, {});
        EXPECT_TRUE(added) << file.toStdString();
        return added ? added->value(QStringLiteral("fileid")).toString() : QString();
    }
};

TEST_F(CatalogueRoad, ADeviceMountedIsListedLoadedSearchedEditedAndHidesWhatTheLibraryHolds) {
    // The managers exist before the device comes, as they do from start-up on.
    DeviceDBManager::defaultDeviceDBManager();
    // The device manager's device list is read before and after the mount.
    DeviceMgr& manager = DeviceMgr::defaultDeviceMgr();
    // The count before the mount; the shared environment may already hold other devices.
    const std::size_t before = manager.deviceDBArray().size();
    int mounts = 0;
    // Counts the device manager's mount notifications; TearDown removes this observer.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(kDeviceMgrDeviceMountNotification), nullptr,
        [&](const foundation::Notification&) { ++mounts; });

    // A folder made in the shared volumes folder is what the volume watcher reports as a mount.
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Road"));
    QDir().mkpath(volume);
    mounted.append(volume);
    // The device files are written after the folder appears, so the chain sees a volume that is
    // still filling.
    ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), "Road"));
    setManual(volume);
    // Waits up to 20000 ms of run-loop time, because the watcher, the database manager and the
    // device manager each report in turn.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return mounts > 0; }, 20000))
        << "the device manager never heard of the new volume";
    // Exactly one mount: later changes to the filling folder must not count as more mounts.
    EXPECT_EQ(mounts, 1);
    ASSERT_EQ(manager.deviceDBArray().size(), before + 1);
    DeviceDBPtr device;
    for (const DeviceDBPtr& d : manager.deviceDBArray())
        if (d->deviceName() == QStringLiteral("Road"))
            device = d;
    ASSERT_TRUE(device);
    // The new device's ID is 16 characters long.
    EXPECT_EQ(device->deviceID().size(), 16);

    // Three songs on the device, two of them also in the library.
    const QString deviceMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, device->deviceID()), ml::kMusic);
    const QString libraryMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), ml::kMusic);
    // Both sources must have a Music category before songs can be added.
    ASSERT_FALSE(deviceMusic.isEmpty());
    ASSERT_FALSE(libraryMusic.isEmpty());
    const QString aurora = mp3(QStringLiteral("a.mp3"), tagged("Aurore boréale", "Ensemble Lumière",
                                                               "Nuits 北極", "Ambient"));
    const QString dawn = mp3(QStringLiteral("b.mp3"),
                             tagged("夜明けの歌", "Ensemble Lumière", "Nuits 北極", "Ambient"));
    const QString solo =
        mp3(QStringLiteral("c.mp3"), tagged("Solo Ñandú", "Trío Andino", "Altiplano", "Folk"));
    // All three songs go to the device; the first two also go to the library, which the
    // hide-duplicates step below depends on.
    for (const QString& file : {aurora, dawn, solo})
        add(device->deviceID(), deviceMusic, file);
    for (const QString& file : {aurora, dawn})
        add(library, libraryMusic, file);

    // Reloads so the device's categories are read after the additions.
    device->reloadCategoryList();
    const CategoryDBPtr music = device->getCategoryDBFromCategoryKind(ml::kMusic);
    ASSERT_TRUE(music);
    EXPECT_EQ(music->categoryID(), deviceMusic);
    // The names come back in the order the songs were added.
    EXPECT_EQ(namesOf(music->allFile()),
              (QStringList{QStringLiteral("Aurore boréale"), QStringLiteral("夜明けの歌"),
                           QStringLiteral("Solo Ñandú")}));
    // The first item carries the device's ID and the artist and album read from its tags.
    const FileStubPtr first = music->allFileBackup().front();
    EXPECT_EQ(first->artist(), QStringLiteral("Ensemble Lumière"));
    EXPECT_EQ(first->album(), QStringLiteral("Nuits 北極"));
    EXPECT_EQ(first->deviceID(), device->deviceID());

    // Searches, by one property and by all of them, ignoring case.
    music->setFilterByProperty(QStringLiteral("Artist"));
    // Upper case with an accented letter matches "Lumière" only if the comparison folds case
    // beyond ASCII; the two Ensemble songs match, and the Trío song does not.
    music->setFilterString(QStringLiteral("LUMIÈ"));
    // The property and string set above take effect at this refresh.
    music->refreshAfterFilter();
    EXPECT_EQ(namesOf(music->allFileWithoutCheckFresh()),
              (QStringList{QStringLiteral("Aurore boréale"), QStringLiteral("夜明けの歌")}));
    music->setFilterByProperty(QStringLiteral("All"));
    // With "All", the lower-case fragment matches "Ñandú" in the third song's title, and no
    // property of the other two songs.
    music->setFilterString(QStringLiteral("ñan"));
    music->refreshAfterFilter();
    ASSERT_EQ(namesOf(music->allFileWithoutCheckFresh()),
              QStringList{QStringLiteral("Solo Ñandú")});

    // An edit written to the device comes back with the next load.
    const FileStubPtr edited = music->allFileWithoutCheckFresh().front();
    // The ID is kept because the reload below replaces the item objects.
    const QString editedID = edited->fileID();
    edited->setName(QStringLiteral("Solo Ñandú (otra toma)"));
    edited->setGenre(QStringLiteral("Folklore"));
    // A successful commit also empties the item's pending changes.
    EXPECT_TRUE(edited->commitEditing(*music));
    EXPECT_TRUE(edited->dicModified().isEmpty());
    // Lets events queued by the commit run before the reload.
    QCoreApplication::processEvents();
    music->clearFilterString();
    // Clears the filter and forces reload, so the next allFile reads every song from the device
    // again.
    music->setNeedReload();
    const FileStubPtr reread = [&] {
        for (const FileStubPtr& item : music->allFile())
            if (item->fileID() == editedID)
                return item;
        return FileStubPtr();
    }();
    ASSERT_TRUE(reread);
    EXPECT_NE(reread, edited); // a new item, read from the device again
    EXPECT_EQ(reread->name(), QStringLiteral("Solo Ñandú (otra toma)"));
    EXPECT_EQ(reread->genre(), QStringLiteral("Folklore"));
    // The artist, which was not edited, survives the round trip.
    EXPECT_EQ(reread->artist(), QStringLiteral("Trío Andino"));

    // Hide-duplicates against the library's Music: only the device's own song stays.
    const DeviceDBPtr itunes =
        DeviceDB::create(library, QStringLiteral("iTunes"), QStringLiteral("iTunes"));
    itunes->reloadCategoryList();
    const CategoryDBPtr libraryCategory = itunes->getCategoryDBFromCategoryKind(ml::kMusic);
    ASSERT_TRUE(libraryCategory);
    // The library's Music is loaded before it is compared with the device.
    libraryCategory->reload(true);
    // The library holds only the first two songs.
    ASSERT_EQ(libraryCategory->allFileBackup().size(), 2u);
    // Each source mirrors the other, so each category can be compared with the other side's Music.
    device->setMirrorToDeviceDB(itunes);
    itunes->setMirrorToDeviceDB(device);
    foundation::UserDefaults::standardUserDefaults().setObject(true, QStringLiteral("DupContsBtn"));
    // The changed default is read at this refresh.
    music->refreshAfterFilter();
    EXPECT_TRUE(music->bCurrentHideSame());
    // Only the edited third song, which the library lacks, stays visible.
    EXPECT_EQ(namesOf(music->hideSameList()),
              QStringList{QStringLiteral("Solo Ñandú (otra toma)")});
    EXPECT_EQ(namesOf(music->allFileWithoutCheckFresh()),
              QStringList{QStringLiteral("Solo Ñandú (otra toma)")});
    // And the library hides both of its songs, which the device holds.
    libraryCategory->refreshAfterFilter();
    // Both library songs are on the device, so nothing of the library stays visible.
    EXPECT_TRUE(libraryCategory->hideSameList().empty());

    // Turned off, every item is back.
    foundation::UserDefaults::standardUserDefaults().setObject(false,
                                                               QStringLiteral("DupContsBtn"));
    // With the default off, the refresh brings all three device songs back.
    music->refreshAfterFilter();
    EXPECT_EQ(music->allFileWithoutCheckFresh().size(), 3u);
}

// A device whose track database cannot be read has no ID: it is not offered as "Unknow".
TEST_F(CatalogueRoad, ADeviceWhoseDatabaseCannotBeReadIsNotListed) {
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Piped"));
    QDir().mkpath(volume);
    mounted.append(volume);
    ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), "Piped"));
    // The track database's path on the new volume.
    const QByteArray database = QFile::encodeName(volume + "/iPod_Control/iTunes/iTunesDB");
    ASSERT_EQ(::unlink(database.constData()), 0);
    // The database is replaced by a named pipe: the path exists but is no regular file.
    ASSERT_EQ(::mkfifo(database.constData(), 0600), 0);
    // Reloads now so the damaged device is considered at once, without waiting for a notification.
    DeviceDBManager::defaultDeviceDBManager().reload();
    // Every listed device must have an ID; value_or runs the loop over nothing when no list comes
    // back.
    for (const QVariant& entry : IM_ZUV_GetDevices().value_or(QVariantList()))
        EXPECT_FALSE(entry.toMap().value("DeviceID").toString().isEmpty())
            << "an entry without an ID: "
            << entry.toMap().value("DeviceName").toString().toStdString();
    DeviceMgr& manager = DeviceMgr::defaultDeviceMgr();
    // The device manager must not turn the unreadable device into one named "Unknow" either.
    manager.loadConnectedDevices();
    for (const DeviceDBPtr& device : manager.deviceDBArray()) {
        EXPECT_FALSE(device->deviceID().isEmpty());
        EXPECT_NE(device->deviceName(), QStringLiteral("Unknow"));
    }
}

TEST_F(CatalogueRoad, EditsOfATrackShownTwiceStoreNoPlaceholder) {
    // A song without a composer, in Music and in a playlist of the device.
    const QString deviceID = mountDevice(QStringLiteral("Twice"));
    // A playlist on the device to hold the song.
    const auto list = IM_ZUVW_AddPlayList(nullptr, deviceID, QStringLiteral("Mix"));
    ASSERT_TRUE(list);
    const QString playlistID = list->value(QStringLiteral("categoryid")).toString();
    // The song is added to the playlist only; the asserts below expect it in Music too, with the
    // same ID.
    const QString trackID =
        add(deviceID, playlistID,
            mp3(QStringLiteral("bare.mp3"), tagged("Sin autor", "Nadie", "Ninguno", "Folk")));
    ASSERT_FALSE(trackID.isEmpty());
    // The staged additions are written to the device's database before the DeviceDB reads it.
    ASSERT_TRUE(shared().flush(deviceID));

    const DeviceDBPtr device =
        DeviceDB::create(deviceID, QStringLiteral("Twice"), QStringLiteral("iPod"));
    device->reloadCategoryList();
    const CategoryDBPtr music = device->getCategoryDBFromCategoryKind(ml::kMusic);
    const CategoryDBPtr mix = device->category(playlistID);
    ASSERT_TRUE(music && mix);
    ASSERT_EQ(music->allFile().size(), 1u);
    ASSERT_EQ(mix->allFile().size(), 1u);
    const FileStubPtr inMusic = music->allFile().front();
    const FileStubPtr inMix = mix->allFile().front();
    ASSERT_EQ(inMusic->fileID(), inMix->fileID());
    // An absent composer must be read as an empty string, not filled in.
    EXPECT_TRUE(inMusic->composer().isEmpty()) << "a placeholder is the views' to show";

    // One rating in Music, then one in the playlist, as the user gives them.
    inMusic->setRating(60);
    inMusic->setRatingKind(QStringLiteral("user"));
    EXPECT_TRUE(inMusic->commitEditing(*music));
    // Lets the first commit's queued work run before the second edit.
    QCoreApplication::processEvents();
    inMix->setRating(80);
    inMix->setRatingKind(QStringLiteral("user"));
    EXPECT_TRUE(inMix->commitEditing(*mix));
    QCoreApplication::processEvents();

    // Read straight from the shared layer, so it shows what was stored, not what the items hold.
    const auto stored = shared().track(deviceID, trackID);
    ASSERT_TRUE(stored);
    // Neither commit may write a placeholder into the empty composer.
    EXPECT_TRUE(stored.value->composer.isEmpty()) << stored.value->composer.toStdString();
    EXPECT_EQ(stored.value->rating, 80);
    // The title stays as it was; only the rating changed.
    EXPECT_EQ(stored.value->name, QStringLiteral("Sin autor"));
}

// Renames on two players that share one write, the second player's database blocked before
// it is written: the first player's rename is told written and stays, only the second's is
// put back.
TEST_F(CatalogueRoad, EditsOfTwoDevicesWrittenTogetherEachHearTheirOwnDevice) {
    // answer stays empty until that player's commit callback runs.
    struct Player {
        std::optional<gpod::Made> made;
        FileStubPtr song;
        CategoryDBPtr music;
        std::optional<std::pair<bool, QString>> answer;
    };
    Player a, b;
    // Each player gets its own device volume with one song, and the song and Music category are
    // taken from it.
    for (auto [player, name] : {std::pair{&a, "Alpha"}, std::pair{&b, "Beta"}}) {
        player->made = mountGpodDevice(QString::fromLatin1(name), gpod::withoutPreferences(1));
        ASSERT_TRUE(player->made);
        const QString id = sourceOfVolume(QString::fromStdString(player->made->volume));
        const DeviceDBPtr device = DeviceDB::create(id, QString::fromLatin1(name), "iPod");
        device->reloadCategoryList();
        player->music = device->getCategoryDBFromCategoryKind(ml::kMusic);
        ASSERT_TRUE(player->music);
        ASSERT_EQ(player->music->allFile().size(), 1u);
        player->song = player->music->allFile().front();
    }
    // The two songs must belong to different devices.
    ASSERT_NE(a.song->deviceID(), b.song->deviceID());
    // Beta's title before the rename, to check it is put back.
    const QString bTitle = b.song->name();

    // A write under way holds the queue, so that both renames share the next write.
    std::atomic<bool> release{false};
    // This write spins until release is set, so work queued behind it waits.
    writeToSource(
        [&] {
            while (!release)
                QThread::msleep(5);
            return true;
        },
        {});
    // Both renames are committed in the background while the queue is held; each callback stores
    // whether its write succeeded and why.
    for (Player* player : {&a, &b}) {
        player->song->setName(QStringLiteral("Renamed"));
        player->song->commitEditingInBackground(*player->music,
                                                [player](bool written, const QString& why) {
                                                    player->answer = {written, why};
                                                });
    }
    // Taken after both renames and before the write: Beta's database can no longer be replaced.
    const QString database =
        QString::fromStdString(b.made->volume) + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    // Moves Beta's database aside as ".aside" and puts a folder at its path.
    writeToSource(
        [&] {
            return QFile::rename(database, database + QStringLiteral(".aside")) &&
                   QDir().mkdir(database);
        },
        {});
    // Lets the held write finish, so the queued work runs.
    release = true;
    // Waits up to 20000 ms for both callbacks.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return a.answer && b.answer; }, 20000));

    EXPECT_TRUE(a.answer->first) << a.answer->second.toStdString();
    EXPECT_EQ(a.song->name(), QStringLiteral("Renamed"));
    // Alpha's volume is read back directly to confirm that the rename reached it.
    const gpod::ReadBack onA = gpod::readDevice(a.made->volume);
    ASSERT_TRUE(onA.ok);
    ASSERT_EQ(onA.tracks.size(), 1u);
    EXPECT_EQ(onA.tracks.front().title, "Renamed");

    // Beta is told its write failed, and its item shows the old title again.
    EXPECT_FALSE(b.answer->first);
    EXPECT_EQ(b.song->name(), bTitle);
}

TEST_F(CatalogueRoad, AJustAddedTrackHasItsPathAtOnce) {
    const QString deviceID = mountDevice(QStringLiteral("Fresh"));
    const QString deviceMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, deviceID), ml::kMusic);
    // Read once, so that the device's database is known before the addition.
    const DeviceDBPtr device =
        DeviceDB::create(deviceID, QStringLiteral("Fresh"), QStringLiteral("iPod"));
    // Reading once before the addition makes the device's database known before it changes.
    device->reloadCategoryList();
    const CategoryDBPtr music = device->getCategoryDBFromCategoryKind(ml::kMusic);
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->allFile().empty());

    // The addition is staged: the device's database file does not hold it yet.
    const QString trackID =
        add(deviceID, deviceMusic, mp3(QStringLiteral("new.mp3"), tagged("Recién llegada")));
    ASSERT_FALSE(trackID.isEmpty());
    // Forces the next allFile to load again, now including the staged track.
    music->setNeedReload();
    ASSERT_EQ(music->allFile().size(), 1u);
    const QString path = music->allFile().front()->filePath();
    // The path must name an existing file even before the database file is written.
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    // mounted.last() is taken as this test's volume; the path must lie inside it.
    EXPECT_TRUE(path.startsWith(QFileInfo(mounted.last()).absoluteFilePath() + u'/'));
}

TEST_F(CatalogueRoad, RatingsAreReadBackAndAnAlbumRatingIsNotClaimedWritten) {
    const QString deviceID = mountDevice(QStringLiteral("Rated"));
    const QString deviceMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, deviceID), ml::kMusic);
    const QString trackID =
        add(deviceID, deviceMusic, mp3(QStringLiteral("rated.mp3"), tagged("Valorada")));
    // Writes the addition to the device before the DeviceDB reads it.
    ASSERT_TRUE(shared().flush(deviceID));
    const DeviceDBPtr device =
        DeviceDB::create(deviceID, QStringLiteral("Rated"), QStringLiteral("iPod"));
    device->reloadCategoryList();
    const CategoryDBPtr music = device->getCategoryDBFromCategoryKind(ml::kMusic);
    ASSERT_TRUE(music);
    ASSERT_EQ(music->allFile().size(), 1u);
    const FileStubPtr item = music->allFile().front();

    // Rated elsewhere; the item reads the new rating back.
    ASSERT_TRUE(IM_ZUVW_ModifyItemInCategory(nullptr, deviceID, deviceMusic, trackID,
                                             {{QStringLiteral("filerating"), 40}}));
    // Reloading the rating picks up the 40 written above.
    item->reloadRating();
    EXPECT_EQ(item->rating(), 40);
    EXPECT_EQ(item->ratingKind(), QStringLiteral("user"));
    // A rating read back is not an edit, so nothing is pending.
    EXPECT_TRUE(item->dicModified().isEmpty());

    // An album rating has nowhere to go: the write says so instead of answering done.
    EXPECT_FALSE(
        IM_ZUVW_ModifyItemInCategory(nullptr, deviceID, deviceMusic, trackID,
                                     {{QStringLiteral("albumrating"), QStringLiteral("80")}}));
    // Setting an album rating on a stub that holds the item must not change the track's stored
    // rating.
    AlbumStub album;
    album.addFileStub(item);
    album.setAlbumRating(80);
    // The track keeps the 40 it had.
    EXPECT_EQ(shared().track(deviceID, trackID).value->rating, 40);
}

TEST_F(CatalogueRoad, WholeDeviceCommandsWriteTheDevicesPhotosOutOnce) {
    // A device holding two photos in its photo database.
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Album"));
    // The photo database's folders are made before the device files.
    const QString thumbs = volume + QStringLiteral("/Photos/Thumbs");
    QDir().mkpath(thumbs);
    mounted.append(volume);
    ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), "Album"));
    setManual(volume);
    const QString picture = media.file(QStringLiteral("photo.png"));
    // A 320 × 240 picture saved as PNG, added twice below.
    fixtures::save_picture(fixtures::gradient_picture(320, 240, 1),
                           QFile::encodeName(picture).toStdString(), FIF_PNG);
    auto photos = CPhotoManager::Create(QFile::encodeName(thumbs).constData(), 14);
    ASSERT_TRUE(photos);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(photos->AddPhoto(QFile::encodeName(picture).constData()), 0);
    // A write that returns more than zero is taken as success.
    ASSERT_GT(photos->Write(
                  QFile::encodeName(volume + QStringLiteral("/Photos/Photo Database")).constData()),
              0);
    // The source only becomes known to the shared layer after this reload.
    DeviceDBManager::defaultDeviceDBManager().reload();
    QString deviceID;
    // The device is found by its volume's absolute path; its ID is lower-cased.
    for (const ml::SourceInfo& s : shared().sources())
        if (s.volumePath == QFileInfo(volume).absoluteFilePath())
            deviceID = s.persistentID.toLower();
    ASSERT_FALSE(deviceID.isEmpty());

    const DeviceDBPtr device =
        DeviceDB::create(deviceID, QStringLiteral("Album"), QStringLiteral("iPod"));
    device->reloadCategoryList();
    // The photo category is looked up by its fixed ID.
    const CategoryDBPtr category = device->category(QString::fromLatin1(kPhotoCategoryID));
    ASSERT_TRUE(category);
    // Each whole-device command (a backup, a transfer of everything) builds its list again.
    const QDir folder(CategoryDB::photoTmpFolder());
    // Three commands in a row must each leave exactly two files in the folder, so a repeated
    // command replaces its photos instead of adding more.
    for (int command = 0; command < 3; ++command) {
        EXPECT_EQ(category->makeTransferDataSrc(true).size(), 2);
        EXPECT_EQ(folder.entryList(QDir::Files).size(), 2) << "after command " << command;
    }
}

} // namespace
} // namespace velmora::testing
