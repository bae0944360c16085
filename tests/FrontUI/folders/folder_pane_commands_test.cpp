/*
 * Drives a real folder pane over a temporary folder and checks its user commands. These are
 * renaming in the model and in the inline editor, transfer requests from list and thumbnail
 * selections, and drag data. They also include the alert for a file that is gone, moving to the
 * trash, and the play and pause buttons. A fake main window supplies the device and shown category
 * from which transfer destinations are built. Each fixture test starts with a.mp3, b.mp3, c.jpg
 * and a folder already read into the list; alerts and posted notifications are caught by scopes
 * made before the command runs.
 */
#include "FrontUI/folders/folder_actions.h"
#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_test_support.h"

#include "FrontUI/folders/folder_thumbnails.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/run_loop.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::folders {
namespace {

using testing::AlertScope;
using testing::Recorder;
using testing::touch;

// The main window as the panes see it: only the device pane's shown category and device.
class FakeMainWindow : public widgets::MainWindowInterface {
public:
    QWidget* window() const override { return nullptr; }
    // The Mac tab is reported as 1, and every setter here does nothing.
    int getMacTab() const override { return 1; }
    void updateTabViewTo(const QString&, bool) override {}
    void fireRefreshTimer() override {}
    int getDeviceViewMode() const override { return 0; }
    int getMacViewMode() const override { return 0; }
    void setDeviceViewMode(int) override {}
    void setMacViewMode(int) override {}
    void setEnableDeviceSegmentButton(bool, bool) override {}
    void setEnableiTunesSegmentButton(bool, bool) override {}
    void setCdbBeforeChangeToPhoto(const access::CategoryDBPtr&) override {}
    void setDVDEnable(bool) override {}
    QString getFolderCurDirectory() const override { return {}; }
    int getFolderViewMode() const override { return 0; }
    // These two are the only answers a test changes: transfer code reads the shown category and
    // the device through them, and a null device is treated as unplugged.
    access::CategoryDBPtr getDeviceCategoryDB() const override { return shown; }
    access::DeviceDBPtr getDeviceDB() const override { return device; }
    access::CategoryDBPtr shown;
    access::DeviceDBPtr device;
};

// Returns an empty array when the file cannot be opened, so a vanished file never equals written
// contents.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FolderCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // These names fix the rows in every test: a.mp3, b.mp3, c.jpg and folder are rows 0 to 3.
        touch(dir.path() + "/a.mp3", "A");
        touch(dir.path() + "/b.mp3", "B");
        touch(dir.path() + "/c.jpg", "C");
        QDir(dir.path()).mkpath("folder");
        pane.setMainWinCtl(&main);
        pane.folderLoadNewPath(dir.path());
        // Loading is asynchronous; without this wait a test could read an empty model.
        ASSERT_TRUE(testing::waitForRows(pane.listCtl()));
    }
    QTemporaryDir dir;
    FakeMainWindow main;
    // Members are built in declaration order and destroyed in reverse, so the pane goes before the
    // temporary folder is removed.
    FolderViewCtl pane{false};
};

TEST_F(FolderCommands, RenameInTheListReportsRefusalsAndKeepsBothFiles) {
    FolderListviewDataSource* model = pane.listCtl()->dataSource();
    AlertScope alerts;
    // Row 0 is a.mp3 (rows in name order).
    ASSERT_EQ(model->itemAt(0)->name(), "a.mp3");
    // A name containing a slash is refused with one alert, and nothing named b is created.
    model->setData(model->index(0, 0), "b/c", Qt::EditRole);
    EXPECT_EQ(alerts.count(), 1u);
    // A name that already exists is refused as well, and both files keep their contents.
    model->setData(model->index(0, 0), "b.mp3", Qt::EditRole);
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(contents(dir.path() + "/a.mp3"), "A");
    EXPECT_EQ(contents(dir.path() + "/b.mp3"), "B");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/b"));

    // The typed extension gives way to the file's own, so renamed.wav becomes renamed.mp3, with no
    // alert.
    model->setData(model->index(0, 0), "renamed.wav", Qt::EditRole);
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(contents(dir.path() + "/renamed.mp3"), "A");
    // The folder was read again.
    ASSERT_TRUE(testing::waitForRows(pane.listCtl()));
    // After the reread the renamed file sorts last: b.mp3, c.jpg, folder, renamed.mp3.
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->itemAt(3)->name(), "renamed.mp3");
}

// Types the new name into the list's editor, opened by Return on the row as the user does, and
// waits for the item to stand under the expected name.
void renameInTheEditor(FolderViewCtl& pane, const QString& folder, const QString& name,
                       const QString& typed, const QString& expected) {
    pane.folderLoadNewPath(folder);
    ASSERT_TRUE(testing::waitForRows(pane.listCtl()));
    pane.view()->resize(700, 400);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    FolderListviewDataSource* model = pane.listCtl()->dataSource();
    CommonFolderListView* list = pane.listCtl()->controlView();
    int row = -1;
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->itemAt(i)->name() == name)
            row = i;
    ASSERT_GE(row, 0);
    // Clicking selects the row first, so that Return opens the editor on it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(model->index(row, 0)).center());
    QTest::keyClick(list, Qt::Key_Return);
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "Return opened no editor on the name";
    // Selecting everything makes the typed text replace the whole name rather than insert into it.
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor commits once the key's event is handled.
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return QFileInfo::exists(folder + "/" + expected); }, 2000))
        << QDir(folder).entryList().join(",").toStdString();
    // The old name must also be gone, so a copy under the new name does not pass.
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + name));
    pane.view()->hide();
}

TEST_F(FolderCommands, AFolderRenamedInTheListsEditorKeepsTheDotsTyped) {
    QDir(dir.path()).mkpath("v1");
    // A folder keeps every dot typed: v1.2 is taken as is.
    renameInTheEditor(pane, dir.path(), "v1", "v1.2", "v1.2");
    EXPECT_TRUE(QFileInfo(dir.path() + "/v1.2").isDir());
}

TEST_F(FolderCommands, AFileRenamedWithADotKeepsWhatIsNoExtension) {
    touch(dir.path() + "/x.mp3", "X");
    // Only the file's own extension counts: the typed ".2" stays part of the name and .mp3 is
    // appended.
    renameInTheEditor(pane, dir.path(), "x.mp3", "Live v1.2", "Live v1.2.mp3");
    EXPECT_EQ(contents(dir.path() + "/Live v1.2.mp3"), "X");
}

TEST_F(FolderCommands, TransferSelectionFromListAndThumbnails) {
    auto device = access::DeviceDB::create("D9", "Player", "icon");
    auto music = access::CategoryDB::create("Music", "M1", "Music", "D9");
    auto podcasts = access::CategoryDB::create("Podcasts", "P1", "Podcasts", "D9");
    // Podcasts is the shown category, yet the request below goes to the device's Music category,
    // M1.
    device->setArrCategory({podcasts, music});
    main.device = device;
    main.shown = podcasts;
    Recorder posted(kTransferDataNotification);

    CommonFolderListView* list = pane.listCtl()->controlView();
    list->selectAll();
    EXPECT_TRUE(list->isShowtransferItem());
    EXPECT_FALSE(list->isShowPlayItem()); // several rows
    // Only the two audio files become requests, each a Mac source path paired with the same device
    // destination; the picture and the folder are left out.
    list->transferMedia();
    ASSERT_EQ(posted.posts.size(), 1u);
    const QVariantMap toMusic{{"type", "Device"}, {"categoryID", "M1"}, {"deviceID", "D9"}};
    QVariantList expected;
    for (const char* name : {"a.mp3", "b.mp3"})
        expected.append(QVariantMap{
            {"srcDict", QVariantMap{{"type", "Mac"}, {"path", dir.path() + "/" + name}}},
            {"dstDict", toMusic}});
    EXPECT_EQ(posted.posts[0].userInfo, (QVariantMap{{"Data", expected}}));

    // Only a folder and a picture: nothing to offer.
    list->clearSelection();
    // Rows 2 and 3 are c.jpg and folder, neither of which can be sent.
    list->selectionModel()->select(pane.listCtl()->dataSource()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(pane.listCtl()->dataSource()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(list->isShowtransferItem());

    // Display 1 is the thumbnail view, which loads and scans the folder on its own.
    pane.setDisplay(1);
    TNIKImageBrowserViewCtl* icons = pane.iconCtl();
    icons->folderLoadWithNewPath(dir.path());
    ASSERT_TRUE(testing::waitForScan(icons));
    icons->controlView()->setSelectionIndexes({1, 2}, false); // b.mp3, c.jpg
    EXPECT_TRUE(icons->isShowTranferItem());
    // With no device, transferMedia posts nothing, so the count stays at one.
    main.device = nullptr; // unplugged
    icons->transferMedia();
    EXPECT_EQ(posted.posts.size(), 1u);
    main.device = device;
    // With this category shown, the destination is its own ID, L7. Of the two selected items only
    // b.mp3 becomes a request.
    main.shown = access::CategoryDB::create("Mix", "L7", "none", "D9");
    icons->transferMedia();
    ASSERT_EQ(posted.posts.size(), 2u);
    const QVariantList data = posted.posts[1].userInfo.value("Data").toList();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0].toMap().value("dstDict"),
              QVariant(QVariantMap{{"type", "Device"}, {"categoryID", "L7"}, {"deviceID", "D9"}}));

    // Dragged thumbnails carry one Mac item each and the promise flag.
    appkit::TransferMimeData drag;
    // Indexes are given as 2 then 0, but the items come out as a.mp3 then c.jpg; unlike a
    // transfer, the picture is included.
    EXPECT_EQ(
        icons->dataSource().imageBrowserWriteItemsAtIndexes(icons->controlView(), {2, 0}, &drag),
        2);
    EXPECT_EQ(appkit::transferItems(&drag),
              makeDragData({dir.path() + "/a.mp3", dir.path() + "/c.jpg"}));
    EXPECT_TRUE(drag.hasFilePromise());
}

TEST_F(FolderCommands, PlayingAFileThatIsGoneShowsTheAlert) {
    AlertScope alerts;
    // Both a nonexistent path and an empty path raise the same alert.
    pane.playItem(dir.path() + "/missing.mp3");
    pane.playItem(QString());
    ASSERT_EQ(alerts.count(), 2u);
    // The table's words, not the developer's key.
    EXPECT_EQ(alerts.alerts->shown()[0].messageText,
              foundation::localizedString("播放的文件已经不存在时的提醒。"));
    EXPECT_NE(alerts.alerts->shown()[0].messageText, "播放的文件已经不存在时的提醒。");
}

TEST_F(FolderCommands, DeleteMovesTheSelectionToTheTrash) {
    CommonFolderListView* list = pane.listCtl()->controlView();
    list->selectionModel()->select(pane.listCtl()->dataSource()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The delete item is not offered for this selection, yet deleteMedia still moves the file.
    EXPECT_FALSE(list->isShowDeleteItem());
    list->deleteMedia();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/a.mp3"));
    // The file lands in the trash's files folder under XDG_DATA_HOME.
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/a.mp3"));
    ASSERT_TRUE(testing::waitForRows(pane.listCtl()));
    // The folder is read again and leaves three rows.
    EXPECT_EQ(pane.listCtl()->dataSource()->rowCount(), 3);
}

TEST_F(FolderCommands, PauseButtonSitsOnThePlayingRowOnly) {
    pane.view()->resize(700, 400);
    pane.view()->show();
    FolderListviewCtl* list = pane.listCtl();
    // b.mp3 is row 1, so the pause button moves there.
    list->updatePlayButtonStatus(dir.path() + "/b.mp3", true);
    EXPECT_EQ(list->pauseRow(), 1);
    EXPECT_TRUE(list->controlView()->pauseButton()->isVisible());
    // A path outside the listed folder matches no row even with the same file name, so the button
    // hides and the row is -1.
    list->updatePlayButtonStatus("/elsewhere/b.mp3", true);
    EXPECT_EQ(list->pauseRow(), -1);
    EXPECT_FALSE(list->controlView()->pauseButton()->isVisible());

    // Created before the click so that the post is caught.
    Recorder played(kPlayItemNotification);
    // The play button is placed on row 0 by hand, and clicking it posts that row's full path.
    list->controlView()->showPlayButtonAtRow(0);
    list->controlView()->playButton()->click();
    ASSERT_EQ(played.posts.size(), 1u);
    EXPECT_EQ(played.posts[0].userInfo.value("path").toString(), dir.path() + "/a.mp3");
}

} // namespace
} // namespace velmora::folders
