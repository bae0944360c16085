/*
 * These tests drive a FolderViewCtl over a temporary folder that the fixture fills with four files
 * and reads before each test. They check that the list and the thumbnails carry a selection
 * between them and both follow the search. They also check whether a playing file is stopped when
 * the folder changes, and that drops post transfer notifications through Recorder. Further tests
 * cover undecodable names shown greyed, the message for a shown folder that vanished, and path-bar
 * hit-testing, including its middle elision. The last checks the drag images for one row and for
 * several.
 */
#include "FrontUI/folders/folder_actions.h"
#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_path_bar.h"
#include "FrontUI/folders/folder_test_support.h"
#include "FrontUI/folders/folder_thumbnails.h"
#include "FrontUI/folders/folder_view_ctl.h"

#include "FrontUI/widgets/drag_badges.h"
#include "platform/foundation/run_loop.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::folders {
namespace {

using testing::Recorder;
using testing::rowNames;
using testing::touch;
using testing::waitForRows;

class FakePlayer : public access::Player {
public:
    void stop() override { stopped = true; }
    void forceStop() override { stopped = true; }
    QString playFilePath() const override { return path; }
    bool isPlaying() const override { return !stopped; }
    QString path;
    bool stopped = false;
};

// Clears the selection first, then selects each listed row whole, using its column-0 index with
// the Rows flag. An empty list leaves nothing selected.
void selectRows(FolderListviewCtl* list, const QList<int>& rows) {
    list->controlView()->clearSelection();
    for (int row : rows)
        list->controlView()->selectionModel()->select(list->dataSource()->index(row, 0),
                                                      QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
}

// dir is declared before pane, so the pane is destroyed before the temporary folder is removed.
class FolderPane : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.mp3", "b.mp4", "c.jpg", "d.pdf"})
            touch(dir.path() + "/" + name);
        pane.folderLoadNewPath(dir.path());
        // A fatal failure here skips the test body.
        ASSERT_TRUE(waitForRows(pane.listCtl()));
    }
    QTemporaryDir dir;
    FolderViewCtl pane{false};
};

TEST_F(FolderPane, ListAndThumbnailsCarryTheSelection) {
    FolderListviewCtl* list = pane.listCtl();
    EXPECT_EQ(pane.getCurDirectory(), dir.path());
    EXPECT_EQ(rowNames(list), (QStringList{"a.mp3", "b.mp4", "c.jpg", "d.pdf"}));
    // List row 1 is expected to come through as thumbnail index 1, since both views hold the same
    // entries in the same order.
    selectRows(list, {1});
    pane.iconView(0); // another tab's button: nothing happens
    EXPECT_FALSE(pane.viewMode());
    pane.iconView(1);
    EXPECT_EQ(pane.viewMode(), QString("IconView"));
    // The scan is asynchronous, so the images are counted only once it has ended, with up to 10 s
    // allowed.
    ASSERT_TRUE(testing::waitForScan(pane.iconCtl()));
    EXPECT_EQ(pane.iconCtl()->dataSource().images().size(), 4u);
    EXPECT_EQ(pane.iconCtl()->controlView()->selectionIndexes(), QList<int>{1});

    pane.iconCtl()->controlView()->setSelectionIndexes({2}, false);
    pane.listView(1);
    EXPECT_EQ(pane.viewMode(), QString("ListView"));
    EXPECT_EQ(list->controlView()->selectedRows(), QList<int>{2});

    // With three rows selected, the thumbnails are expected to come up with no selection at all.
    selectRows(list, {0, 1, 3});
    pane.iconView(1);
    ASSERT_TRUE(testing::waitForScan(pane.iconCtl()));
    EXPECT_TRUE(pane.iconCtl()->controlView()->selectionIndexes().isEmpty());
    // The zoom as stored, else 0.4: cells of 64 + 0.4 x 64 points.
    EXPECT_EQ(pane.iconCtl()->controlView()->cellSize(), QSize(90, 90));
}

TEST_F(FolderPane, SearchFiltersBothViewsAndClearingRestores) {
    pane.setDisplay(1);
    pane.iconCtl()->folderLoadWithNewPath(dir.path());
    ASSERT_TRUE(testing::waitForScan(pane.iconCtl()));
    // The expected rows show that the leading spaces are ignored and that "MP" matches ".mp3" and
    // ".mp4" whatever their case.
    pane.searchField()->setText("  MP");
    ASSERT_TRUE(waitForRows(pane.listCtl()));
    EXPECT_EQ(rowNames(pane.listCtl()), (QStringList{"a.mp3", "b.mp4"}));
    EXPECT_EQ(pane.iconCtl()->dataSource().images().size(), 2u);
    pane.searchField()->clear();
    ASSERT_TRUE(waitForRows(pane.listCtl()));
    EXPECT_EQ(rowNames(pane.listCtl()).size(), 4);
    EXPECT_EQ(pane.iconCtl()->dataSource().images().size(), 4u);
}

// Trace: a.mp3 playing, reloading its own folder leaves it running, and moving to other stops it.
// With b.mp4, the same two moves leave it playing.
TEST_F(FolderPane, AnotherFoldersAudioStopsVideoPlaysOn) {
    QTemporaryDir other;
    FakePlayer player;
    pane.listCtl()->setPlayer(&player);
    player.path = dir.path() + "/a.mp3";
    pane.folderLoadNewPath(dir.path()); // its own folder: keeps playing
    EXPECT_FALSE(player.stopped);
    pane.folderLoadNewPath(other.path());
    EXPECT_TRUE(player.stopped);
    player.stopped = false;
    player.path = dir.path() + "/b.mp4";
    pane.folderLoadNewPath(dir.path());
    pane.folderLoadNewPath(other.path());
    EXPECT_FALSE(player.stopped);
    // The player is a local that dies before the fixture's pane, so the pane must not keep
    // pointing at it.
    pane.listCtl()->setPlayer(nullptr);
}

// A reload of a folder that no longer exists is expected to end its read with no rows.
TEST_F(FolderPane, ShownFolderDeletedGivesAnEmptyList) {
    QDir(dir.path()).removeRecursively();
    pane.reloadCurrentDirectory();
    ASSERT_TRUE(waitForRows(pane.listCtl()));
    EXPECT_TRUE(rowNames(pane.listCtl()).isEmpty());
}

TEST_F(FolderPane, ListDropsFromTheDevicePanePostRequests) {
    CommonFolderListView* view = pane.listCtl()->controlView();
    pane.view()->resize(600, 400);
    pane.view()->show();
    Recorder posted(kTransferDataNotification);
    // Sends a drag enter and then a drop. The view's highlight must match whether the enter was
    // accepted, and the result is true only when both events were accepted.
    const auto drop = [&](const QVariantList& items) {
        appkit::TransferMimeData data;
        data.setTransferItems(items);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        const bool entered = enter.isAccepted();
        EXPECT_EQ(view->isHighlighted(), entered);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        return entered && event.isAccepted();
    };
    // An item of type Device is accepted and gives one post. Its Data pairs the dragged item with
    // a Mac destination at the shown folder.
    const QVariantMap track{{"type", "Device"}, {"deviceID", "D"}, {"fileID", "7"}};
    EXPECT_TRUE(drop({track}));
    ASSERT_EQ(posted.posts.size(), 1u);
    const QVariantList expected{QVariantMap{
        {"srcDict", track}, {"dstDict", QVariantMap{{"type", "Mac"}, {"path", dir.path()}}}}};
    EXPECT_EQ(posted.posts[0].userInfo.value("Data").toList(), expected);
    // iTunes and Mac items are refused, and the post count stays at one.
    EXPECT_FALSE(drop({QVariantMap{{"type", "iTunes"}, {"fileID", "1"}}}));
    EXPECT_FALSE(drop({QVariantMap{{"type", "Mac"}, {"path", "/tmp"}}}));
    EXPECT_EQ(posted.posts.size(), 1u);

    // A drag of the list's own rows carries one Mac item per row and the promise flag.
    std::unique_ptr<appkit::TransferMimeData> own(view->makeMimeData({0, 2}));
    EXPECT_EQ(appkit::transferItems(own.get()),
              makeDragData({dir.path() + "/a.mp3", dir.path() + "/c.jpg"}));
    EXPECT_TRUE(own->hasFilePromise());
}

TEST_F(FolderPane, ThumbnailDropsAndLateScans) {
    TNIKImageBrowserViewCtl* icons = pane.iconCtl();
    Recorder posted(kTransferDataNotification);
    QMimeData empty;
    // A plain QMimeData carries no transfer items and is refused.
    EXPECT_FALSE(icons->performDragOperation(icons->controlView(), &empty, nullptr));
    appkit::TransferMimeData photo;
    const QVariantMap item{{"type", "Photos"}, {"photoID", 3}};
    photo.setTransferItems({item});
    // A Photos item entering the view with no source gives a copy. Once a directory is set, the
    // drop posts one notification.
    EXPECT_EQ(icons->draggingEntered(icons->controlView(), &photo, nullptr), Qt::CopyAction);
    icons->pathcontrolNewSettingAndCurDirectorySetting(dir.path());
    EXPECT_TRUE(icons->performDragOperation(icons->controlView(), &photo, nullptr));
    ASSERT_EQ(posted.posts.size(), 1u);
    // A drag from a thumbnail view is refused.
    EXPECT_EQ(icons->draggingEntered(icons->controlView(), &photo, icons->controlView()),
              Qt::IgnoreAction);

    // A background scan started first never replaces the folder opened after it.
    QTemporaryDir other;
    // The 200 files give the first scan far more to read than the four-file folder. The folder
    // opened second must still be the one shown after 300 ms.
    for (int i = 0; i < 200; ++i)
        touch(other.path() + QString("/f%1.mp3").arg(i));
    icons->setLocation(other.path());
    icons->folderLoadWithNewPath(dir.path());
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_EQ(icons->dataSource().images().size(), 4u);
    EXPECT_EQ(icons->curDirectory(), dir.path());
}

TEST_F(FolderPane, ThumbnailsShowANameThatIsNotValidTextGreyedAsTheListDoes) {
    // As another system's copy leaves them: names in another encoding.
    for (const char* name : {"/caf\xe9.mp3", "/\xff.jpg"}) {
        // Raw bytes go straight to open(), so the names exist on disk without passing through
        // QString.
        const int fd =
            ::open((QFile::encodeName(dir.path()) + name).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    pane.folderLoadNewPath(dir.path());
    ASSERT_TRUE(waitForRows(pane.listCtl()));
    pane.setDisplay(1);
    TNIKImageBrowserViewCtl* icons = pane.iconCtl();
    icons->folderLoadWithNewPath(dir.path());
    ASSERT_TRUE(testing::waitForScan(icons));
    ASSERT_EQ(icons->dataSource().images().size(), rowNames(pane.listCtl()).size());
    appkit::ImageBrowserModel* model = icons->controlView()->browserModel();
    int greyed = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        // An entry counts as odd when its path, as Qt decodes the name, finds no file. Every odd
        // entry must lack ItemIsEnabled, and exactly the two made above must be odd.
        const bool odd = !QFileInfo::exists(icons->dataSource().images()[row]->path());
        EXPECT_EQ(!(model->flags(index) & Qt::ItemIsEnabled), odd) << row;
        greyed += odd ? 1 : 0;
    }
    EXPECT_EQ(greyed, 2);
    // Opening one does nothing: its path names no file.
    Recorder opened(kListviewDidDoubleClickDir);
    // The index of the first disabled image, found by subtracting the begin iterator.
    const int odd = static_cast<int>(
        std::find_if(icons->dataSource().images().begin(), icons->dataSource().images().end(),
                     [](const ImageObjectPtr& image) { return !image->isImageEnabled(); }) -
        icons->dataSource().images().begin());
    emit icons->controlView()->doubleClicked(model->index(odd));
    EXPECT_TRUE(opened.posts.empty());
}

TEST_F(FolderPane, ThumbnailsSayTheShownFolderWentAsTheListDoes) {
    QDir(dir.path()).mkpath("Old Rips");
    touch(dir.path() + "/Old Rips/inner.mp3");
    pane.view()->resize(800, 600);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    pane.iconView(1);
    TNIKImageBrowserViewCtl* icons = pane.iconCtl();
    ASSERT_TRUE(testing::waitForScan(icons));
    const auto& images = icons->dataSource().images();
    const auto folder = std::find_if(images.begin(), images.end(), [](const ImageObjectPtr& image) {
        return image->imageTitle() == "Old Rips";
    });
    ASSERT_NE(folder, images.end());
    // Entering "Old Rips" should leave a single image, inner.mp3.
    icons->imageBrowserCellWasDoubleClickedAtIndex(icons->controlView(),
                                                   static_cast<int>(folder - images.begin()));
    ASSERT_TRUE(testing::waitForScan(icons));
    ASSERT_EQ(icons->dataSource().images().size(), 1u);
    QLabel* message = pane.listCtl()->folderMessage();
    EXPECT_FALSE(message->isVisible());
    // Trace: removing the shown folder shows a message naming it. The thumbnails go back to dir,
    // which now holds only a.mp3, b.mp4, c.jpg and d.pdf.
    QDir(dir.path() + "/Old Rips").removeRecursively();
    EXPECT_TRUE(foundation::runLoopUntil([&] { return message->isVisible(); }, 5000));
    EXPECT_TRUE(message->text().contains("Old Rips")) << message->text().toStdString();
    EXPECT_EQ(icons->curDirectory(), dir.path());
    ASSERT_TRUE(testing::waitForScan(icons));
    EXPECT_EQ(icons->dataSource().images().size(), 4u);
    pane.view()->hide();
}

TEST_F(FolderPane, PathBarGoesToTheClickedFolder) {
    // A folder named like markup shows and answers by its name.
    const QString sub = dir.path() + "/<b>sub &amp;";
    QDir().mkpath(sub + "/inner");
    pane.folderLoadNewPath(sub + "/inner");
    pane.view()->resize(1400, 400);
    pane.view()->show();
    auto* bar = static_cast<FolderPathBar*>(pane.listCtl()->pathctl());
    ASSERT_EQ(bar->text(), sub + "/inner");
    const QFontMetrics metrics(bar->font());
    const int left = bar->contentsRect().left();
    // The x-coordinate falls 2 px past the text of prefix, on the character right after it.
    const auto xOf = [&](const QString& prefix) {
        return left + metrics.horizontalAdvance(prefix) + 2;
    };
    EXPECT_EQ(bar->pathAt(left), "/");
    EXPECT_EQ(bar->pathAt(xOf(dir.path())), dir.path()); // its separator belongs to it
    // 3 px past the end of the text hits no folder and gives an empty path.
    EXPECT_EQ(bar->pathAt(left + metrics.horizontalAdvance(bar->text()) + 3), QString());

    Recorder clicked(kPathctlDidClickBack);
    // This lands on the first character of the markup-like folder's name. The post names that
    // folder, and the list and thumbnails both move to it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(xOf(dir.path() + "/"), bar->height() / 2));
    ASSERT_EQ(clicked.posts.size(), 1u);
    EXPECT_EQ(clicked.posts[0].userInfo.value("pathctlDidClickBack").toString(), sub)
        << qPrintable(clicked.posts[0].userInfo.value("pathctlDidClickBack").toString());
    EXPECT_EQ(pane.getCurDirectory(), sub);
    ASSERT_TRUE(waitForRows(pane.listCtl()));
    EXPECT_EQ(rowNames(pane.listCtl()), QStringList{"inner"});
    EXPECT_EQ(pane.iconCtl()->curDirectory(), sub);

    // Off the text, and a press and release on different folders: nowhere.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2, bar->height() / 2));
    // The press falls on "/" and the release on dir, so the two differ and nothing may be posted.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(xOf("/"), bar->height() / 2));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(xOf(dir.path() + "/"), bar->height() / 2));
    EXPECT_EQ(clicked.posts.size(), 1u);
    EXPECT_EQ(pane.getCurDirectory(), sub);
}

TEST_F(FolderPane, ADeepFolderIsCutInTheMiddleAndKeepsThePaneItsWidth) {
    QString deep = dir.path();
    for (int i = 0; i < 30; ++i)
        deep += QString("/a_rather_long_folder_name_%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(deep));
    pane.view()->resize(700, 400);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    pane.folderLoadNewPath(deep);
    QApplication::processEvents();
    auto* bar = static_cast<FolderPathBar*>(pane.listCtl()->pathctl());
    ASSERT_EQ(bar->text(), deep);
    EXPECT_EQ(pane.view()->width(), 700);
    // What a window holding the pane would have to give it, and what the bar takes of it.
    EXPECT_LE(pane.view()->minimumSizeHint().width(), 700);
    EXPECT_LE(pane.listCtl()->view()->minimumSizeHint().width(), 700);
    EXPECT_LE(bar->width(), pane.listCtl()->view()->width());
    EXPECT_LE(bar->mapTo(pane.view(), QPoint(bar->width(), 0)).x(), 700);

    // Both ends stay where the user clicks them: the first folder, and the last one.
    Recorder clicked(kPathctlDidClickBack);
    const QFontMetrics metrics(bar->font());
    const int left = bar->contentsRect().left();
    // The same middle elision the bar is expected to draw. The assertion makes sure the text
    // really was cut, so both clicks test its ends.
    const QString shown = metrics.elidedText(deep, Qt::ElideMiddle, bar->contentsRect().width());
    ASSERT_NE(shown, deep);
    // 3 px before the end of the shown text falls on the last folder, which is the full deep path.
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(left + metrics.horizontalAdvance(shown) - 3, bar->height() / 2));
    // 2 px past the first "/" falls on the first folder, "/" plus section 1 of deep.
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(left + metrics.horizontalAdvance("/") + 2, bar->height() / 2));
    ASSERT_EQ(clicked.posts.size(), 2u);
    EXPECT_EQ(clicked.posts[0].userInfo.value("pathctlDidClickBack").toString(), deep);
    EXPECT_EQ(clicked.posts[1].userInfo.value("pathctlDidClickBack").toString(),
              "/" + deep.section('/', 1, 1));
    pane.view()->hide();
}

TEST_F(FolderPane, DragOfSeveralRowsShowsTheirCount) {
    CommonFolderListView* view = pane.listCtl()->controlView();
    pane.view()->resize(600, 400);
    pane.view()->show();
    const std::unique_ptr<QDrag> several(view->makeDrag({0, 2, 3}));
    const QImage badge = widgets::listDragBadge(3);
    // The images are compared after conversion to ARGB32, so they must match pixel for pixel
    // whatever format each was made in.
    ASSERT_FALSE(badge.isNull());
    EXPECT_EQ(several->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              QPixmap::fromImage(badge).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(several->hotSpot(), QPoint(-15, 10));
    EXPECT_EQ(appkit::transferItems(several->mimeData()).size(), 3);
    // One row: the row itself, as wide as the list.
    const std::unique_ptr<QDrag> one(view->makeDrag({1}));
    // A single row drags an image of itself: the viewport's width by that row's height, in
    // device-independent units.
    EXPECT_EQ(
        one->pixmap().deviceIndependentSize().toSize(),
        QSize(view->viewport()->width(), view->visualRect(view->model()->index(1, 0)).height()));
}

} // namespace
} // namespace velmora::folders
