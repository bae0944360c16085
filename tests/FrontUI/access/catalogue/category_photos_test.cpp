/*
 * Tests how the Photos category loads pictures from a fake device. Database pictures are written
 * into a shared temporary folder under generated names, and camera files are listed by their
 * device paths. The fixture feeds the fake source per-device lists of both kinds and resets the
 * photo folder state before each test. Each test builds a category, loads it, and checks the
 * items, the source's recorded calls and the folder's contents. A second fixture checks
 * genSavePhotoName on its own: how it picks a base name and number, reserves the file, and stays
 * distinct across threads.
 */
#include "FrontUI/access/catalogue/category_db.h"
#include "catalogue_fixture.h"
#include "support/qt_print.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>
#include <thread>

namespace velmora::testing {
namespace {

using access::CategoryDB;

class PhotosCategory : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Runs after the base SetUp so the photo folder state starts afresh for each test, and the
        // test's first load behaves as the first load of the run.
        CategoryDB::resetPhotoFolderForTesting();
    }

    // Picture files the fake device copies out, each with its own content.
    QStringList pictures(int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            // Sources are db_0.jpg, db_1.jpg and so on in the test's own folder, each holding
            // "picture i", so every written-out copy can be matched back to its index.
            const QString path = pictureFolder.file(QStringLiteral("db_%1.jpg").arg(i));
            writeFile(path, "picture " + QByteArray::number(i));
            out << path;
        }
        return out;
    }
    access::CategoryDBPtr photosCategory() {
        // The photo category ID is what makes a load fetch pictures; a category with any other ID
        // asks the source nothing.
        return CategoryDB::create(QStringLiteral("Photos"),
                                  QString::fromLatin1(access::kPhotoCategoryID),
                                  QStringLiteral("Photos"), device);
    }
    static QStringList names(const access::FileStubList& items) {
        QStringList out;
        for (const auto& item : items)
            out << item->name();
        return out;
    }
    QString inFolder(const QString& name) const {
        // Expected full path of a picture written into the shared temporary folder under the given
        // name.
        return CategoryDB::photoTmpFolder() + u'/' + name;
    }
    // Passes "<missing>" as readFile's fallback, so a file that is gone compares unequal to any
    // expected picture text.
    static QByteArray contents(const QString& path) { return readFile(path, "<missing>"); }

    // Three database pictures and two camera files.
    access::CategoryDBPtr fivePhotos() {
        // Three database pictures plus the two camera paths below make five items per load.
        source->databasePhotos[device] = pictures(3);
        source->snapPhotos[device] = camera;
        return photosCategory();
    }

    TempFolder pictureFolder;
    // Camera paths are never copied; the items keep them as their descriptions.
    const QStringList camera{QStringLiteral("/media/player/DCIM/100/IMG_0001.JPG"),
                             QStringLiteral("/media/player/DCIM/100/IMG_0002.JPG")};
};

TEST_F(PhotosCategory, DatabasePicturesComeFirstThenTheCameraFiles) {
    const auto photos = fivePhotos();
    // Database pictures are named unknown_(0).jpg to unknown_(2).jpg in load order, then the
    // camera files follow under their own file names.
    photos->reloadPhotos2();

    const access::FileStubList items = photos->allFileBackup();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(names(items), (QStringList{"unknown_(0).jpg", "unknown_(1).jpg", "unknown_(2).jpg",
                                         "IMG_0001.JPG", "IMG_0002.JPG"}));
    for (int i = 0; i < 5; ++i) {
        const auto& item = items[std::size_t(i)];
        // The first three are transfer items whose description points at the copy in the shared
        // folder; the last two are snap items described by their device path.
        EXPECT_EQ(item->photoType(), i < 3 ? "transfer" : "snap");
        EXPECT_EQ(item->descriptions(), i < 3 ? inFolder(item->name()) : camera[i - 3]);
        // The file ID is set to an empty string rather than left null; a picture the device
        // refuses keeps a null ID instead.
        EXPECT_TRUE(item->fileID().isEmpty());
        EXPECT_FALSE(item->fileID().isNull());
        EXPECT_FALSE(item->checked());
        EXPECT_EQ(item->deviceID(), device);
        EXPECT_EQ(item->categoryID(), access::kPhotoCategoryID);
        EXPECT_TRUE(item->dicModified().isEmpty());
    }
    // Each copy holds its own source's text, so copy i was written from db_i.jpg.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(contents(items[std::size_t(i)]->descriptions()),
                  "picture " + QByteArray::number(i));
    // Nothing is hidden as a duplicate here, so the unchecked list and the hide-same list match
    // the backup list.
    EXPECT_EQ(names(photos->allFileWithoutCheckFresh()), names(items));
    EXPECT_EQ(names(photos->hideSameList()), names(items));
    EXPECT_FALSE(photos->needReload());
    EXPECT_FALSE(photos->bNeedRefreshViewDB());
    EXPECT_FALSE(photos->bCurrentHideSame());
    EXPECT_TRUE(photos->hasReadSnapPhotos());
}

TEST_F(PhotosCategory, ReloadsKeepTheCameraItemsAndReuseThePicturesWrittenOut) {
    // Every whole-device command reloads the category: three of them write nothing new.
    const auto photos = fivePhotos();
    photos->reload();
    const access::FileStubList first = photos->allFileBackup();
    // Two forced reloads follow the first plain one.
    photos->reload(true);
    photos->reload(true);
    const access::FileStubList third = photos->allFileBackup();

    ASSERT_EQ(third.size(), 5u);
    EXPECT_EQ(names(third), (QStringList{"unknown_(0).jpg", "unknown_(1).jpg", "unknown_(2).jpg",
                                         "IMG_0001.JPG", "IMG_0002.JPG"}));
    // These compare pointers: the camera items are the very same objects after later reloads.
    EXPECT_EQ(third[3], first[3]);
    EXPECT_EQ(third[4], first[4]);
    // Across three loads the camera paths are asked for once and each picture is fetched once,
    // giving three GetPhoto calls.
    EXPECT_EQ(source->callsNamed(QStringLiteral("GetDeviceSavePhotoPaths")).size(), 1u);
    EXPECT_EQ(source->callsNamed(QStringLiteral("GetPhoto")).size(), 3u);
    // No extra copies pile up: the folder still holds exactly the three pictures.
    EXPECT_EQ(QDir(CategoryDB::photoTmpFolder()).entryList(QDir::Files).size(), 3);

    // A picture removed behind the category's back is written out again.
    QFile::remove(inFolder(QStringLiteral("unknown_(1).jpg")));
    photos->reload(true);
    // Only the missing copy is fetched again, and the folder is back to three files.
    EXPECT_EQ(contents(inFolder(photos->allFileBackup()[1]->name())), "picture 1");
    EXPECT_EQ(QDir(CategoryDB::photoTmpFolder()).entryList(QDir::Files).size(), 3);
}

TEST_F(PhotosCategory, OnlyThePhotosCategoryIsLoadedAsPhotos) {
    source->databasePhotos[device] = pictures(1);
    source->snapPhotos[device] = camera;
    const auto music = CategoryDB::create(QStringLiteral("Music"), QStringLiteral("M1"),
                                          QStringLiteral("Music"), device);
    // A category with another ID loads no photos and makes no source call at all.
    music->reloadPhotos2();
    EXPECT_TRUE(source->calls().empty());
    EXPECT_FALSE(music->hasReadSnapPhotos());

    // Without camera files the device is asked again at the next load.
    source->snapPhotos.clear();
    const auto photos = photosCategory();
    photos->reloadPhotos2();
    photos->reloadPhotos2();
    EXPECT_FALSE(photos->hasReadSnapPhotos());
    EXPECT_EQ(source->callsNamed(QStringLiteral("GetDeviceSavePhotoPaths")).size(), 2u);
}

TEST_F(PhotosCategory, APictureNotWrittenLeavesAnItemWithoutPathAndNoFileBehind) {
    QStringList db = pictures(2);
    db.insert(1, QString()); // the fake refuses this index
    source->databasePhotos[device] = db;
    const auto photos = photosCategory();
    photos->reloadPhotos2();

    const access::FileStubList items = photos->allFileBackup();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]->photoType(), "transfer");
    // The refused picture's item keeps a null description, name and file ID, but still gets its
    // type and device.
    EXPECT_TRUE(items[1]->descriptions().isNull());
    EXPECT_TRUE(items[1]->name().isNull());
    EXPECT_TRUE(items[1]->fileID().isNull());
    EXPECT_EQ(items[1]->deviceID(), device);
    // The name reserved for it is given back, and nothing empty is left in the folder.
    EXPECT_EQ(items[0]->name(), "unknown_(0).jpg");
    // The third picture takes unknown_(1).jpg, the name the refused one gave back, and only two
    // files remain.
    EXPECT_EQ(items[2]->name(), "unknown_(1).jpg");
    EXPECT_EQ(QDir(CategoryDB::photoTmpFolder()).entryList(QDir::Files).size(), 2);
}

// A device that keeps the picture as a file of its own and answers that path.
class RepointingSource : public FakeSource {
public:
    // Path this fake answers in place of the one it was handed.
    QString own;
    bool getPhoto(const QString& device, int index, QString* path) override {
        // The base fetch runs as usual, then the answered path is overwritten with own and success
        // is reported.
        FakeSource::getPhoto(device, index, path);
        *path = own;
        return true;
    }
};

TEST_F(PhotosCategory, TheItemTakesThePathTheDeviceAnswers) {
    auto repointing = std::make_shared<RepointingSource>();
    repointing->own = pictures(1).first();
    repointing->databasePhotos[device] = {repointing->own};
    access::setSourceAccess(repointing);
    const auto photos = photosCategory();
    photos->reloadPhotos2();

    const access::FileStubList items = photos->allFileBackup();
    ASSERT_EQ(items.size(), 1u);
    // The item takes the answered path and that file's name, and the name reserved in the shared
    // folder is removed, leaving the folder empty.
    EXPECT_EQ(items[0]->descriptions(), repointing->own);
    EXPECT_EQ(items[0]->name(), "db_0.jpg");
    EXPECT_TRUE(QDir(CategoryDB::photoTmpFolder()).entryList(QDir::Files).isEmpty());
}

// Writes into the file at the path, as the device's picture writer does.
class InPlaceSource : public FakeSource {
public:
    bool getPhoto(const QString& device, int index, QString* path) override {
        // Unlike the base fake, this copies the source picture into the reserved file at *path and
        // leaves the path as given. It fails if either file can't be opened or the write fails.
        const QStringList pictures = databasePhotos.value(device);
        QFile from(pictures.value(index));
        QFile to(*path);
        return from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly) &&
               to.write(from.readAll()) >= 0;
    }
};

TEST_F(PhotosCategory, TheFolderIsEmptiedOnlyByTheFirstLoadEvenWhenTwoStartTogether) {
    auto inPlace = std::make_shared<InPlaceSource>();
    access::setSourceAccess(inPlace);
    // The fixture's source is pointed at the same fake, so the databasePhotos set below reach it.
    source = inPlace;
    const QString folder = CategoryDB::photoTmpFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // A leftover file from before the run. If the first load did not empty the folder, it would
    // still be there, making 41 files.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/unknown_(0).jpg")));
    source->databasePhotos[device] = pictures(20);

    const auto a = photosCategory();
    const auto b = photosCategory();
    // Both categories load at once, each writing 20 pictures into the one folder.
    std::thread ta([&] { a->reloadPhotos2(); });
    std::thread tb([&] { b->reloadPhotos2(); });
    ta.join();
    tb.join();

    // 40 distinct files: neither loader emptied the folder under the other or took its name.
    std::set<QString> paths;
    for (const auto& photos : {a, b})
        for (const auto& item : photos->allFileBackup()) {
            // Each file has real picture text, so neither loader truncated or emptied a file the
            // other had written.
            EXPECT_EQ(contents(item->descriptions()).left(8), "picture ");
            paths.insert(item->descriptions());
        }
    EXPECT_EQ(paths.size(), 40u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 40);

    // Later loads of the run keep what is there.
    const auto c = photosCategory();
    c->reloadPhotos2();
    // Twenty more files make 60, and numbering goes on from 40 because names 0 to 39 are taken.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 60);
    EXPECT_EQ(c->allFileBackup().front()->name(), "unknown_(40).jpg");
}

TEST_F(PhotosCategory, RemovingTheBufferFolderLeavesItEmpty) {
    const QString folder = CategoryDB::photoTmpFolder();
    // The buffer folder sits under Pictures in the test's home folder.
    EXPECT_EQ(folder, home.path() + QStringLiteral("/Pictures/KorvathTmp"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/inner/x.jpg")));
    // Removes everything inside, subfolders included, but keeps the folder itself.
    CategoryDB::removePhotoButfferDirectory();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

class PhotoName : public ::testing::Test {
protected:
    // Each test gets its own empty folder to generate names in.
    TempFolder folder;
};

TEST_F(PhotoName, TheBaseIsTheNameBeforeItsFirstDotOrUnknown) {
    const QString f = folder.path();
    // The base comes from the last path component, so the dot in "a.b" does not count. The
    // extension is always .jpg.
    EXPECT_EQ(access::genSavePhotoName(f, QStringLiteral("/a.b/IMG_0001.JPG")),
              f + QStringLiteral("/IMG_0001_(0).jpg"));
    // (0) is already reserved by the call above, so the same base gets (1).
    EXPECT_EQ(access::genSavePhotoName(f, QStringLiteral("IMG_0001.JPG")),
              f + QStringLiteral("/IMG_0001_(1).jpg"));
    // Only the part before the first dot is kept: x.tar.gz gives x.
    EXPECT_EQ(access::genSavePhotoName(f, QStringLiteral("x.tar.gz")),
              f + QStringLiteral("/x_(0).jpg"));
    // Here KorvathTmp, which has no dot, gives the base unknown.
    EXPECT_EQ(access::genSavePhotoName(f, QStringLiteral("/dir.d/KorvathTmp")),
              f + QStringLiteral("/unknown_(0).jpg"));
    // Each answer is reserved as an empty file.
    EXPECT_TRUE(QFile::exists(f + QStringLiteral("/IMG_0001_(1).jpg")));
    EXPECT_EQ(QFileInfo(f + QStringLiteral("/unknown_(0).jpg")).size(), 0);
}

TEST_F(PhotoName, NumbersGoOnPastAThousandWithoutOverwriting) {
    for (int i = 0; i < 1000; ++i) {
        // Names 0 to 999 are all taken by files holding "kept".
        ASSERT_TRUE(writeFile(folder.file(QStringLiteral("unknown_(%1).jpg").arg(i)), "kept"));
    }
    // The next free number is 1000, and the existing file 999 is left as it was.
    EXPECT_EQ(access::genSavePhotoName(folder.path(), QStringLiteral("KorvathTmp")),
              folder.file(QStringLiteral("unknown_(1000).jpg")));
    EXPECT_EQ(readFile(folder.file(QStringLiteral("unknown_(999).jpg"))), "kept");
}

TEST_F(PhotoName, ConcurrentCallersNeverGetTheSameName) {
    // 8 threads × 40 calls = 320 names, all with the base p.
    constexpr int kThreads = 8, kEach = 40;
    std::vector<QStringList> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[std::size_t(t)] << access::genSavePhotoName(folder.path(), "p.jpg");
        });
    for (auto& t : threads)
        t.join();
    std::set<QString> all;
    for (const QStringList& list : got)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    // With 320 distinct names, p_(319) being present shows the numbers ran up to the count of
    // calls less one.
    EXPECT_TRUE(all.count(folder.file(QStringLiteral("p_(319).jpg"))));
}

TEST_F(PhotoName, AFolderThatCannotHoldTheFileStillAnswersAName) {
    const QString missing = folder.file(QStringLiteral("gone"));
    // With a folder that doesn't exist, a name numbered (0) is still answered, and the folder is
    // not created.
    EXPECT_EQ(access::genSavePhotoName(missing, QStringLiteral("a.jpg")),
              missing + QStringLiteral("/a_(0).jpg"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
} // namespace velmora::testing
