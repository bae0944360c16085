// The movie grid: drag items, drops into the source's Music (refused without one), posters
// kept once their artwork came, and the transfer item's rule.

#include "FrontUI/browsers/common_media_view_ctl.h"

#include "FrontUI/access/catalogue/catalogue_fixture.h"
#include "platform/foundation/run_loop.h"
#include "support/held_gate.h"
#include "support/longest_gap.h"
#include "support/stress.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>

namespace velmora::testing {
namespace {

using browsers::CommonMediaViewCtl;

QByteArray pngBytes() {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class MediaGridTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        auto movie = fakeTrack("V1", "Film", "Dir", "Saga", "Drama");
        movie.show = "Series";
        movie.seasonNumber = 2;
        source->setItems(device, "MV", {movie, fakeTrack("V2", "Other", "", "")});
        movies = access::CategoryDB::create("Movies", "MV", "Movies", device);
        deviceDB = access::DeviceDB::create(device, "Player", "icon");
        deviceDB->setArrCategory({movies});
        ctl.setPaneLinks({{}, {}, [this] { return deviceDB; }, {}, {}});
        ctl.setCategoryDB(movies);
        ctl.reload(true);
    }
    void TearDown() override {
        foundation::runLoopUntil([&] { return ctl.runningWorkers() == 0; }, 10000);
        movies->stopACSThread();
        CatalogueTest::TearDown();
    }
    access::CategoryDBPtr movies;
    access::DeviceDBPtr deviceDB;
    CommonMediaViewCtl ctl;
};

TEST_F(MediaGridTest, DragItemsLeaveOutShowAndSeason) {
    ASSERT_EQ(ctl.arrData().size(), 2u);
    const QVariantList items = ctl.makeDragData({0, 1, 5});
    ASSERT_EQ(items.size(), 2);
    const QVariantMap message = items[0].toMap().value("fileMsg").toMap();
    EXPECT_EQ(message.value("filename").toString(), "Film");
    EXPECT_FALSE(message.contains("fileshow"));
    EXPECT_FALSE(message.contains("fileseason"));
    EXPECT_EQ(items[0].toMap().value("type").toString(), "Device");
    appkit::TransferMimeData data;
    EXPECT_EQ(ctl.imageBrowserWriteItemsAtIndexes(ctl.controlView(), {0, 1}, &data), 2);
    EXPECT_TRUE(data.hasFilePromise());
}

// The captions stand out from the grid's dark ground, as the group grid's do.
TEST_F(MediaGridTest, CaptionsAreLightOnTheDarkGround) {
    const appkit::ImageBrowserView* grid = ctl.controlView();
    const int ground = grid->palette().color(QPalette::Base).lightness();
    EXPECT_LT(ground, 80);
    EXPECT_GT(grid->titleColour().lightness() - ground, 150);
    EXPECT_GT(grid->subtitleColour().lightness() - ground, 120);
}

TEST_F(MediaGridTest, DropsNeedTheSourcesMusic) {
    appkit::TransferMimeData fromLibrary;
    fromLibrary.setTransferItems({QVariantMap{{"type", "iTunes"}, {"fileID", "L1"}}});
    appkit::TransferMimeData other;
    // No "Music" on the device: refused, nothing posted.
    EXPECT_FALSE(ctl.dropDestination());
    EXPECT_EQ(ctl.controlView()->draggingEntered(ctl.controlView(), &fromLibrary, &other),
              Qt::IgnoreAction);
    EXPECT_FALSE(ctl.controlView()->performDragOperation(ctl.controlView(), &fromLibrary, &other));

    deviceDB->setArrCategory({movies, access::CategoryDB::create("Music", "M1", "Music", device)});
    EXPECT_EQ(*ctl.dropDestination(),
              (QVariantMap{{"type", "Device"}, {"deviceID", device}, {"categoryID", "M1"}}));
    EXPECT_EQ(ctl.controlView()->draggingEntered(ctl.controlView(), &fromLibrary, &other),
              Qt::CopyAction);
    EXPECT_TRUE(ctl.controlView()->performDragOperation(ctl.controlView(), &fromLibrary, &other));
    // From itself: refused.
    EXPECT_EQ(
        ctl.controlView()->draggingEntered(ctl.controlView(), &fromLibrary, ctl.controlView()),
        Qt::IgnoreAction);
}

TEST_F(MediaGridTest, PosterKeptOnceArtworkArrived) {
    {
        std::lock_guard g(source->mutex);
        source->artworks["V1"] = pngBytes();
    }
    movies->setNeedReload();
    ctl.reload(true);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return !ctl.arrData().empty() && ctl.arrData()[0]->haveArtwork; }, 5000));
    const QString uid = ctl.arrData()[0]->imageUID();
    {
        std::lock_guard g(source->mutex);
        source->artworks.clear();
    }
    movies->setNeedReload();
    ctl.reload(true);
    ASSERT_FALSE(ctl.arrData().empty());
    EXPECT_TRUE(ctl.arrData()[0]->haveArtwork);
    EXPECT_EQ(ctl.arrData()[0]->imageUID(), uid); // stable per file, not per call
    EXPECT_FALSE(ctl.arrData()[0]->imageRepresentation().value<QImage>().isNull());
    movies->stopACSThread();
}

TEST_F(MediaGridTest, TheSizeShowsOnceTheFileIsFound) {
    QTemporaryDir dir;
    QFile file(dir.filePath("film.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    file.close();
    {
        std::lock_guard g(source->mutex);
        source->paths["V1"] = file.fileName();
    }
    movies->setNeedReload();
    ctl.reload(true);
    ASSERT_FALSE(ctl.arrData().empty());
    // Shown before the path was read; the grid's later reload brings the size.
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] { return ctl.arrData()[0]->pathOfFile == file.fileName(); }, 5000));
    EXPECT_TRUE(ctl.arrData()[0]->subtitle.contains("3"))
        << ctl.arrData()[0]->subtitle.toStdString();
    EXPECT_FALSE(ctl.arrData()[0]->subtitle.contains("--MB"));
    // A narrow cell keeps the size whole.
    const QString& subtitle = ctl.arrData()[0]->subtitle;
    EXPECT_EQ(subtitle.right(ctl.arrData()[0]->imageSubtitleKeptEnd()), "3.1 MB")
        << subtitle.toStdString();
}

// A movie listed before its file is on the volume (a copy under way) shows "--MB"; once the
// file is there, the next reading shows its size instead of keeping the first subtitle.
TEST_F(MediaGridTest, TheSizeComesOnceAFileListedBeforeItArrivedIsThere) {
    QTemporaryDir dir;
    const QString path = dir.filePath("film.mp4");
    {
        std::lock_guard g(source->mutex);
        source->paths["V1"] = path;
    }
    movies->setNeedReload();
    ctl.reload(true);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return !ctl.arrData().empty() && ctl.arrData()[0]->pathOfFile == path; }, 5000));
    EXPECT_TRUE(ctl.arrData()[0]->subtitle.contains("--MB"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    file.close();
    movies->setNeedReload();
    ctl.reload(true);
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] { return !ctl.arrData().empty() && ctl.arrData()[0]->subtitle.contains("3.1 MB"); },
        5000))
        << (ctl.arrData().empty() ? "" : ctl.arrData()[0]->subtitle.toStdString());
}

// Players written by GNUpod number their tracks alike: a movie of the next player shown, with
// the ID of one shown before, takes nothing of it (its file, its poster).
TEST_F(MediaGridTest, AMovieOfAnotherPlayerWithTheSameIDTakesNothingOfTheOneShownBefore) {
    QTemporaryDir dir;
    QFile file(dir.filePath("film.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1024, 'x'));
    file.close();
    {
        std::lock_guard g(source->mutex);
        source->paths["V1"] = file.fileName();
        source->artworks["V1"] = pngBytes();
    }
    movies->setNeedReload();
    ctl.reload(true);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            return !ctl.arrData().empty() && ctl.arrData()[0]->haveArtwork &&
                   ctl.arrData()[0]->pathOfFile == file.fileName();
        },
        5000));
    {
        std::lock_guard g(source->mutex);
        source->paths.clear();
        source->artworks.clear();
    }

    const QString other = QStringLiteral("00000000000000b2");
    source->setItems(other, "MV2", {fakeTrack("V1", "Their Film", "", "")});
    const access::CategoryDBPtr theirs =
        access::CategoryDB::create("Movies", "MV2", "Movies", other);
    ctl.setCategoryDB(theirs);
    ctl.reload(true);
    ASSERT_EQ(ctl.arrData().size(), 1u);
    EXPECT_EQ(ctl.arrData()[0]->title, QStringLiteral("Their Film"));
    EXPECT_EQ(ctl.arrData()[0]->pathOfFile.toStdString(), "");
    EXPECT_FALSE(ctl.arrData()[0]->haveArtwork);
    foundation::runLoopUntil([&] { return ctl.runningWorkers() == 0; }, 10000);
    theirs->stopACSThread();
}

// Choosing the movies again after a write to the device (or at the end of a transfer) reads
// the device's movies anew: a slow device keeps the window answering, and the new movie
// shows once read.
TEST_F(MediaGridTest, MoviesReadAgainFromASlowDeviceLeaveTheWindowAnswering) {
    ASSERT_EQ(ctl.arrData().size(), 2u);
    // A device that answers in a second, or at once when the test lets it.
    HeldGate slowDevice(std::chrono::seconds(1));
    source->onItemsLoad = [&] { slowDevice.wait(); };
    source->setItems(device, "MV",
                     {fakeTrack("V1", "Film"), fakeTrack("V2", "Other"), fakeTrack("V3", "New")});
    movies->setNeedReload();
    {
        LongestGap gap;
        ctl.refresh();
        foundation::runLoopUntil([] { return false; }, 300);
        EXPECT_LT(gap.ms(), kAnswersWithinMs) << "the window waited for the device";
    }
    slowDevice.release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.arrData().size() == 3u; }, 5000));
    EXPECT_EQ(ctl.arrData()[2]->title, "New");
    source->onItemsLoad = nullptr;
}

// The picture thread tells of every movie whose file it found; a player of thousands of movies
// must not have the grid redrawn once per movie on the main thread.
TEST_F(MediaGridTest, APlayerOfThousandsOfMoviesLeavesTheWindowAnsweringWhileTheirFilesAreFound) {
    QTemporaryDir dir;
    const QString film = dir.filePath("film.mp4");
    QFile file(film);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1024, 'x'));
    file.close();
    QList<ml::TrackInfo> many;
    for (int i = 0; i < 3000; ++i) {
        const QString id = QStringLiteral("M%1").arg(i);
        many.push_back(fakeTrack(id, QStringLiteral("Clip %1").arg(i)));
        std::lock_guard g(source->mutex);
        source->paths[id] = film;
    }
    source->setItems(device, "MV", many);
    ctl.view()->resize(800, 600);
    ctl.view()->show();
    movies->setNeedReload();
    LongestGap gap;
    ctl.refresh();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            return ctl.arrData().size() == std::size_t(many.size()) &&
                   ctl.arrData().back()->pathOfFile == film;
        },
        60000));
    EXPECT_LT(gap.ms(), kAnswersWithinMs) << "the grid was redrawn once per movie";
    EXPECT_TRUE(ctl.arrData().front()->subtitle.contains("1 KB"))
        << ctl.arrData().front()->subtitle.toStdString();
}

TEST_F(MediaGridTest, TransferItemNeedsDeviceMovies) {
    deviceDB->setArrCategory({});
    ctl.prepareMenu();
    EXPECT_FALSE(ctl.transferAction()->isVisible());
    deviceDB->setArrCategory({movies});
    ctl.prepareMenu();
    EXPECT_TRUE(ctl.transferAction()->isVisible());
}

} // namespace
} // namespace velmora::testing
