/*
 * Checks how CategoryDB and DeviceDB build the records a copy job consumes: a srcDict per item
 * from makeOneTransferDataSrc and, for whole transfers, a dstDict naming the library playlist, a
 * device category or a folder on disk. Before each test the fixture resets photo-folder state,
 * turns the structive-folder default off and installs scripted alerts, and it undoes these
 * afterwards. This matters because folder targets depend on that default and refusals are reported
 * through alerts. The tests read the fake source's call log to prove when a category is read
 * again.
 */
#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "catalogue_fixture.h"
#include "platform/foundation/alerts.h"
#include "support/qt_print.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace velmora::testing {
namespace {

using access::CategoryDB;
using access::CategoryDBPtr;

// User-defaults key. When it is set to 1, folder transfers go into one subfolder per category,
// named after the category.
const QString kStructive = QStringLiteral("PFBackupDeviceContentsUsesStructiveFolder");

class TransferJobs : public CatalogueTest {
protected:
    // The base setup runs first so the fake source exists. Resetting the static photo-folder state
    // and the default keeps one test's settings from reaching the next.
    void SetUp() override {
        CatalogueTest::SetUp();
        CategoryDB::resetPhotoFolderForTesting();
        setStructive(false);
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
    }
    // The presenter is cleared and the default switched off before the base teardown, mirroring
    // the order used in SetUp.
    void TearDown() override {
        foundation::setAlertPresenter(nullptr);
        setStructive(false);
        CatalogueTest::TearDown();
    }
    static void setStructive(bool on) {
        foundation::UserDefaults::standardUserDefaults().setObject(on ? 1 : 0, kStructive);
    }
    // Registers the tracks with the fake source under (owner, id) before the category is created,
    // so its load finds them. The default is an empty list.
    CategoryDBPtr category(const QString& name, const QString& id, const QString& kind,
                           const QString& owner, QList<ml::TrackInfo> tracks = {}) {
        source->setItems(owner, id, std::move(tracks));
        return CategoryDB::create(name, id, kind, owner);
    }
    static QVariantMap src(const QVariant& item) {
        return item.toMap().value(QStringLiteral("srcDict")).toMap();
    }
    static QVariantMap dst(const QVariant& item) {
        return item.toMap().value(QStringLiteral("dstDict")).toMap();
    }

    std::shared_ptr<foundation::ScriptedAlerts> alerts;
};

// A library owner gives type "iTunes" and a device owner gives "Device". Every set property goes
// into fileMsg under its file key. A computed rating, an unset genre and an empty file ID are left
// out, while fileplaycount is always present, even at 0.
TEST_F(TransferJobs, ASourceRecordCarriesEveryPresentFieldAndNoAbsentOne) {
    const auto lib = CategoryDB::create("Music", "L1", "Music", library);
    const auto item = access::FileStub::create();
    item->setFileID("F00D");
    item->setName("Song");
    item->setArtist("Artist");
    item->setGenre("Rock");
    item->setAlbum("Album");
    item->setComposer("Composer");
    item->setPlays(7);
    item->setYear("1999");
    item->setShow("Show");
    item->setDescriptions("Words");
    item->setSeason("2");
    item->setRating(80);
    item->setRatingKind("user");

    const QVariantMap full = lib->makeOneTransferDataSrc(*item);
    EXPECT_EQ(full, (QVariantMap{{"type", "iTunes"},
                                 {"categoryID", "L1"},
                                 {"categoryKind", "Music"},
                                 {"deviceID", library},
                                 {"fileID", "F00D"},
                                 {"fileMsg", QVariantMap{{"filename", "Song"},
                                                         {"fileartist", "Artist"},
                                                         {"filegenre", "Rock"},
                                                         {"filealbum", "Album"},
                                                         {"fileplaycount", 7},
                                                         {"fileyear", "1999"},
                                                         {"fileshow", "Show"},
                                                         {"filedescription", "Words"},
                                                         {"fileseason", "2"},
                                                         {"filecomposer", "Composer"},
                                                         {"filerating", 80}}}}));

    // Rated by its album, no genre, no file ID, on a device.
    const auto dev = CategoryDB::create("Music", "D1", "Music", device);
    const auto bare = access::FileStub::create();
    bare->setName("Bare");
    bare->setRating(60);
    bare->setRatingKind("computed");
    const QVariantMap record = dev->makeOneTransferDataSrc(*bare);
    EXPECT_EQ(record.value("type"), "Device");
    EXPECT_FALSE(record.contains("fileID"));
    EXPECT_FALSE(record.contains("path"));
    EXPECT_EQ(record.value("fileMsg").toMap(),
              (QVariantMap{{"filename", "Bare"}, {"fileplaycount", 0}}));
}

// A transfer-type photo whose description is set goes as type "Photos", with the description as
// its path. Without one it falls back to a "Device" record whose filename is empty rather than
// absent. A plain track in the photo category stays "Device".
TEST_F(TransferJobs, APhotoGoesByItsPictureOnlyWhenItHasOne) {
    const auto photos = CategoryDB::create("Photos", access::kPhotoCategoryID, "Photos", device);
    const auto withPath = access::FileStub::create();
    withPath->setPhotoType(access::kPhotoTypeTransfer);
    withPath->setDescriptions("/p/unknown_(0).jpg");
    withPath->setName("unknown_(0).jpg");
    withPath->setFileID("");
    const QVariantMap a = photos->makeOneTransferDataSrc(*withPath);
    EXPECT_EQ(a.value("type"), "Photos");
    EXPECT_EQ(a.value("path"), "/p/unknown_(0).jpg");
    EXPECT_EQ(a.value("deviceID"), device);
    EXPECT_EQ(a.value("categoryID"), access::kPhotoCategoryID);

    const auto withoutPath = access::FileStub::create();
    withoutPath->setPhotoType(access::kPhotoTypeTransfer);
    const QVariantMap b = photos->makeOneTransferDataSrc(*withoutPath);
    EXPECT_EQ(b.value("type"), "Device");
    EXPECT_FALSE(b.contains("path"));
    EXPECT_EQ(b.value("fileMsg").toMap().value("filename"), "");

    // A track whose description happens to be long stays a track.
    const auto track = access::FileStub::create();
    track->setDescriptions("/looks/like/a/path");
    EXPECT_EQ(photos->makeOneTransferDataSrc(*track).value("type"), "Device");
}

// After a filter narrows the loaded items to one, the transfer list still holds all three in load
// order. It is built without asking the source, unless the category was marked stale.
TEST_F(TransferJobs, TheWholeCategoryIsLoadedAndListedInOrderIgnoringTheSearch) {
    const auto music =
        category("Music", "D1", "Music", device,
                 {fakeTrack("A", "Alpha"), fakeTrack("B", "Beta"), fakeTrack("C", "Gamma")});
    music->reload();
    music->setFilterString("Beta");
    music->refreshAfterFilter();
    // This confirms that the filter really was applied before the transfer list is built.
    ASSERT_EQ(music->allFileWithoutCheckFresh().size(), 1u);

    // Built from what is loaded: no second reading of the whole category.
    source->clearCalls();
    EXPECT_EQ(music->makeTransferDataSrc(false).size(), 3);
    EXPECT_TRUE(source->callsNamed("GetItemInCategory").empty());
    // Marked stale, it is read again first.
    music->setNeedReload();
    const QVariantList records = music->makeTransferDataSrc(false);
    EXPECT_EQ(source->callsNamed("GetItemInCategory").size(), 1u);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].toMap().value("fileID"), "A");
    EXPECT_EQ(records[2].toMap().value("fileID"), "C");
}

// Without the flag, photos give nothing and the source is not asked. With it, the database photos
// come first, then the snap photos. A database entry with an empty path becomes a "Device" record.
TEST_F(TransferJobs, PhotosAreListedOnlyWhenAskedFor) {
    TempFolder pictures;
    const QString picture = pictures.file("p.jpg");
    ASSERT_TRUE(writeFile(picture, "jpg"));
    source->databasePhotos[device] = {picture, QString()};
    source->snapPhotos[device] = {"/media/player/DCIM/IMG_1.JPG"};
    const auto photos = CategoryDB::create("Photos", access::kPhotoCategoryID, "Photos", device);

    EXPECT_TRUE(photos->makeTransferDataSrc(false).isEmpty());
    EXPECT_TRUE(source->calls().empty());
    const QVariantList records = photos->makeTransferDataSrc(true);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].toMap().value("type"), "Photos");
    EXPECT_EQ(records[1].toMap().value("type"), "Device"); // not written
    EXPECT_EQ(records[2].toMap().value("path"), "/media/player/DCIM/IMG_1.JPG");
}

// Each entry has exactly a dstDict and a srcDict, and each destination is the library playlist.
// When the source reports an empty library playlist ID, no list is built at all.
TEST_F(TransferJobs, IntoTheLibraryEveryItemSharesTheLibraryPlaylist) {
    const auto music =
        category("Music", "D1", "Music", device, {fakeTrack("A", "Alpha"), fakeTrack("B", "Beta")});
    const std::optional<QVariantList> items = music->makeTransferDataToiTunes(QVariant());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    for (const QVariant& item : *items) {
        EXPECT_EQ(item.toMap().keys(), (QStringList{"dstDict", "srcDict"}));
        EXPECT_EQ(dst(item), (QVariantMap{{"type", "iTunes"}, {"categoryID", "LIBRARYPLAYLIST0"}}));
    }
    EXPECT_EQ(src(items->at(1)).value("fileID"), "B");

    source->libraryPlaylist.clear();
    EXPECT_FALSE(music->makeTransferDataToiTunes(QVariant()));
}

TEST_F(TransferJobs, IntoADeviceCategoryTheDestinationNamesIt) {
    const auto lib = category("Music", "L1", "Music", library, {fakeTrack("A", "Alpha")});
    const QVariantList items = lib->makeTransferDataToDevice(device, "D7");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(dst(items[0]),
              (QVariantMap{{"type", "Device"}, {"deviceID", device}, {"categoryID", "D7"}}));
    EXPECT_EQ(src(items[0]).value("type"), "iTunes");
}

// Without the structive default the target folder is used as is. With it, a subfolder named after
// each category is created, and neither case shows an alert.
TEST_F(TransferJobs, IntoAFolderWithOneSubFolderPerCategoryWhenAsked) {
    TempFolder target;
    const auto music = category("Music", "D1", "Music", device, {fakeTrack("A", "Alpha")});
    const auto movies = category("Movies", "D2", "Movies", device, {fakeTrack("V", "Video")});

    std::optional<QVariantList> plain = music->makeTransferDataToFolder(target.path());
    ASSERT_TRUE(plain);
    EXPECT_EQ(dst(plain->at(0)), (QVariantMap{{"type", "Mac"}, {"path", target.path()}}));

    setStructive(true);
    const auto toMusic = music->makeTransferDataToFolder(target.path());
    const auto toMovies = movies->makeTransferDataToFolder(target.path());
    ASSERT_TRUE(toMusic && toMovies);
    EXPECT_EQ(dst(toMusic->at(0)).value("path"), target.file("Music"));
    EXPECT_EQ(dst(toMovies->at(0)).value("path"), target.file("Movies"));
    EXPECT_TRUE(QFileInfo(target.file("Music")).isDir());
    EXPECT_TRUE(QFileInfo(target.file("Movies")).isDir());
    EXPECT_EQ(src(toMovies->at(0)).value("fileID"), "V");
    EXPECT_TRUE(alerts->shown().empty());
}

// Refused: a file standing where the subfolder must go, a path below that file, and a target that
// is itself a file. All three are refused before any category load.
TEST_F(TransferJobs, AFolderThatIsAFileOrCannotBeMadeIsRefused) {
    TempFolder target;
    const auto music = category("Music", "D1", "Music", device, {fakeTrack("A", "Alpha")});
    ASSERT_TRUE(writeFile(target.file("Music")));
    setStructive(true);
    EXPECT_FALSE(music->makeTransferDataToFolder(target.path()));
    EXPECT_FALSE(music->makeTransferDataToFolder(target.file("Music/below")));
    setStructive(false);
    EXPECT_FALSE(music->makeTransferDataToFolder(target.file("Music")));
    EXPECT_TRUE(source->callsNamed("GetItemInCategory").empty());
}

// The shown folder is a shortcut to a stick that is not plugged in: "to computer" must not
// make its path on the system disk and copy the whole device there.
TEST_F(TransferJobs, AMissingFolderIsRefusedWithTheAlertAndNotMade) {
    TempFolder home;
    const QString stick = home.file("Stick Drive");
    const auto music = category("Music", "D1", "Music", device, {fakeTrack("A", "Alpha")});
    // removeRecursively cleans up if a pass did create the folder, so both passes start from the
    // same state. Each refusal shows one alert, and the first alert's text names the path.
    for (const bool structive : {false, true}) {
        setStructive(structive);
        EXPECT_FALSE(music->makeTransferDataToFolder(stick)) << structive;
        EXPECT_FALSE(QFileInfo::exists(stick)) << structive;
        QDir(stick).removeRecursively();
    }
    ASSERT_EQ(alerts->shown().size(), 2u);
    EXPECT_TRUE(alerts->shown()[0].messageText.contains(stick))
        << alerts->shown()[0].messageText.toStdString();
}

TEST_F(TransferJobs, AFolderThatCannotBeWrittenIsRefusedWithTheAlert) {
    // A root user writes regardless of permissions, so the refusal could not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    TempFolder target;
    const auto music = category("Music", "D1", "Music", device, {fakeTrack("A", "Alpha")});
    // Read and execute only; write permission is given back afterwards so that TempFolder can
    // remove the folder.
    ASSERT_TRUE(QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_FALSE(music->makeTransferDataToFolder(target.path()));
    QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(alerts->shown().size(), 1u);
}

// Builds a device with Music (track A), an empty Photos category and Books (track K), plus a
// playlist Mix that also holds A.
class SourceTransferJobs : public TransferJobs {
protected:
    access::DeviceDBPtr source3() {
        const auto d = access::DeviceDB::create(device, "Player", "player");
        d->setArrCategory({category("Music", "D1", "Music", device, {fakeTrack("A", "Alpha")}),
                           category("Photos", access::kPhotoCategoryID, "Photos", device),
                           category("Books", "D3", "Books", device, {fakeTrack("K", "Book")})});
        d->setArrPlayList({category("Mix", "P1", "none", device, {fakeTrack("A", "Alpha")})});
        return d;
    }
};

// Only Music has a category of the same name on the target, and it gets A's record. The empty
// Photos adds nothing, Books has no match, and the playlist is not transferred. A null target
// gives an empty list.
TEST_F(SourceTransferJobs, DeviceToDeviceGoesOnlyIntoCategoriesOfTheSameName) {
    const auto from = source3();
    const QString other = QStringLiteral("00000000000000ff");
    const auto to = access::DeviceDB::create(other, "Other", "player");
    to->setArrCategory({category("Music", "E1", "Music", other),
                        category("Photos", access::kPhotoCategoryID, "Photos", other)});
    const QVariantList items = from->makeTransferDataToDevice(to);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(dst(items[0]),
              (QVariantMap{{"type", "Device"}, {"deviceID", other}, {"categoryID", "E1"}}));
    EXPECT_EQ(src(items[0]).value("fileID"), "A");
    EXPECT_TRUE(from->makeTransferDataToDevice(nullptr).isEmpty());
}

// Both lists join the categories in order and skip the playlist, giving A and then K. Under the
// structive default a Photos subfolder is still made although Photos adds no record. An empty
// library playlist ID gives an empty list here rather than a missing one.
TEST_F(SourceTransferJobs, TheLibraryAndFolderListsJoinTheCategoriesWithoutPlaylists) {
    const auto from = source3();
    const QVariantList toLibrary = from->makeTransferDataToiTunes(QVariant());
    ASSERT_EQ(toLibrary.size(), 2);
    EXPECT_EQ(src(toLibrary[0]).value("fileID"), "A");
    EXPECT_EQ(src(toLibrary[1]).value("fileID"), "K");

    TempFolder target;
    setStructive(true);
    const QVariantList toFolder = from->makeTransferDataToFolder(target.path());
    ASSERT_EQ(toFolder.size(), 2);
    EXPECT_EQ(dst(toFolder[1]).value("path"), target.file("Books"));
    EXPECT_TRUE(QFileInfo(target.file("Photos")).isDir());

    source->libraryPlaylist.clear();
    EXPECT_TRUE(from->makeTransferDataToiTunes(QVariant()).isEmpty());
}

} // namespace
} // namespace velmora::testing
