// The folder pane keeps the user's place, driven by the hand: the sidebar entry clicked again,
// a sort by the header, the path bar after a reload, and a sidebar folder that is not there.

#include "FrontUI/folders/folder_actions.h"
#include "FrontUI/folders/folder_category.h"
#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_test_support.h"
#include "FrontUI/folders/folder_thumbnails.h"
#include "FrontUI/folders/folder_view_ctl.h"

#include "platform/foundation/user_defaults.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::folders {
namespace {

using foundation::UserDefaults;
using testing::AlertScope;
using testing::Recorder;
using testing::touch;

QTreeWidgetItem* sidebarEntry(FolderCategoryView* sidebar, const QString& name) {
    for (int group = 0; group < sidebar->topLevelItemCount(); ++group)
        for (int i = 0; i < sidebar->topLevelItem(group)->childCount(); ++i)
            if (sidebar->topLevelItem(group)->child(i)->text(0) == name)
                return sidebar->topLevelItem(group)->child(i);
    return nullptr;
}

void clickEntry(FolderCategoryView* sidebar, const QString& name) {
    QTreeWidgetItem* entry = sidebarEntry(sidebar, name);
    ASSERT_NE(entry, nullptr) << name.toStdString();
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualItemRect(entry).center());
}

int rowOf(FolderListviewCtl* list, const QString& name) {
    const auto& rows = list->dataSource()->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->name() == name)
            return static_cast<int>(i);
    return -1;
}

// As a window system delivers it: a click, then a press that is a double click, released.
void doubleClick(QWidget* widget, QPoint point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

QPoint rowPoint(CommonFolderListView* view, int row) {
    return view->visualRect(view->model()->index(row, 1)).center();
}

// A device item dropped on the list, as a drag from the device pane ends; answers whether the
// list took it.
bool dropDeviceItem(CommonFolderListView* view) {
    appkit::TransferMimeData data;
    data.setTransferItems({QVariantMap{{"type", "Device"}, {"deviceID", "D"}, {"fileID", "7"}}});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}

class FolderPlace : public ::testing::Test {
protected:
    void SetUp() override {
        music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        held = music + "/Held Media";
        for (const char* name : {"b.mp3", "a.mp3", "c.mp4"})
            touch(held + "/" + name);
        missing = scratch.path() + "/Stick";
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(kFolderDataSaveBeforeQuit);
        defaults.setObject(QVariantList{QVariantMap{{"categoryPath", music},
                                                    {"categoryName", "Music"},
                                                    {"pathOfIcon", music}},
                                        QVariantMap{{"categoryPath", missing},
                                                    {"categoryName", "Stick"},
                                                    {"pathOfIcon", missing}}},
                           kFolderShortcuts);
        pane = std::make_unique<FolderViewCtl>(false);
        pane->setDisplay(0);
        pane->view()->resize(900, 500);
        pane->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->view()));
    }
    void TearDown() override {
        pane.reset();
        QDir(held).removeRecursively();
        UserDefaults::standardUserDefaults().removeObjectForKey(kFolderShortcuts);
    }
    FolderListviewCtl* list() const { return pane->listCtl(); }
    CommonFolderListView* listView() const { return pane->listCtl()->controlView(); }
    FolderCategoryView* sidebar() const { return pane->categoryCtl()->view(); }

    QTemporaryDir scratch;
    QString music, held, missing;
    std::unique_ptr<FolderViewCtl> pane;
};

TEST_F(FolderPlace, TheSelectedSidebarEntryClickedAgainGoesBackToItsFolder) {
    ASSERT_EQ(list()->curDirectory(), music);
    ASSERT_TRUE(sidebarEntry(sidebar(), "Music")->isSelected());
    const int row = rowOf(list(), "Held Media");
    ASSERT_GE(row, 0);
    doubleClick(listView()->viewport(), rowPoint(listView(), row));
    ASSERT_EQ(list()->curDirectory(), held);

    clickEntry(sidebar(), "Music");
    EXPECT_EQ(list()->curDirectory(), music);
    EXPECT_EQ(list()->pathctl()->text(), music);
    EXPECT_GE(rowOf(list(), "Held Media"), 0);
}

TEST_F(FolderPlace, SortingByAHeaderClickKeepsTheSelection) {
    pane->folderLoadNewPath(held);
    const int row = rowOf(list(), "a.mp3");
    ASSERT_GE(row, 0);
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {}, rowPoint(listView(), row));
    ASSERT_EQ(listView()->selectedPaths(), QStringList{held + "/a.mp3"});
    QHeaderView* header = listView()->header();
    const QPoint name(header->sectionViewportPosition(0) + 20, header->height() / 2);
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        EXPECT_EQ(listView()->selectedPaths(), QStringList{held + "/a.mp3"}) << click;
    }
}

TEST_F(FolderPlace, ThePathBarNamesTheListedFolderAfterAReload) {
    pane->folderLoadNewPath(held);
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {},
                      rowPoint(listView(), rowOf(list(), "a.mp3")));
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowPoint(listView(), rowOf(list(), "c.mp4")));
    ASSERT_EQ(listView()->selectedRows().size(), 2);
    // What the device pane does when a transfer to this folder ends, in either view mode.
    pane->folderLoadNewPath(pane->getCurDirectory());
    EXPECT_EQ(list()->pathctl()->text(), held);
    EXPECT_EQ(pane->getCurDirectory(), held);
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {},
                      rowPoint(listView(), rowOf(list(), "a.mp3")));
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowPoint(listView(), rowOf(list(), "c.mp4")));
    pane->reloadCurrentDirectory();
    EXPECT_EQ(list()->pathctl()->text(), held);
    EXPECT_EQ(rowOf(list(), "b.mp3") >= 0, true);
}

TEST_F(FolderPlace, AMissingSidebarFolderIsNoDestination) {
    pane->folderLoadNewPath(held);
    clickEntry(sidebar(), "Stick");
    // The user looks at the missing folder: the pane says so everywhere.
    EXPECT_EQ(list()->pathctl()->text(), missing);
    EXPECT_TRUE(list()->dataSource()->rows().empty());
    EXPECT_EQ(pane->getCurDirectory(), missing);

    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    EXPECT_FALSE(dropDeviceItem(listView()));
    EXPECT_TRUE(posted.posts.empty());
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_TRUE(alerts.alerts->shown()[0].messageText.contains(missing))
        << alerts.alerts->shown()[0].messageText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(held + "/7"));
}

TEST_F(FolderPlace, TheListSaysWhyAFolderShowsNothing) {
    QLabel* message = list()->folderMessage();
    EXPECT_FALSE(message->isVisible());
    clickEntry(sidebar(), "Stick");
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(missing)) << message->text().toStdString();

    // Names that are no valid text are not passed over without a word.
    const QByteArray odd = QFile::encodeName(held) + "/\xff\xfe.mp3";
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains("1 names")) << message->text().toStdString();
    EXPECT_GE(rowOf(list(), "a.mp3"), 0);

    // The folder shown goes away: the next look says so instead of an empty list.
    ASSERT_EQ(::unlink(odd.constData()), 0); // beyond what the file classes can name
    ASSERT_TRUE(QDir(held).removeRecursively());
    pane->reloadCurrentDirectory();
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(held)) << message->text().toStdString();
    EXPECT_TRUE(list()->dataSource()->rows().empty());

    pane->folderLoadNewPath(music);
    EXPECT_FALSE(message->isVisible());
}

TEST_F(FolderPlace, AnUnreadableFolderIsSaidToBeSo) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const QString locked = music + "/Locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    pane->folderLoadNewPath(locked);
    QLabel* message = list()->folderMessage();
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains("cannot be read")) << message->text().toStdString();
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    QDir(locked).removeRecursively();
}

// A right click on a sub-folder's row (its menu offers nothing) must not make that sub-folder
// the destination while the list still shows its parent.
TEST_F(FolderPlace, ARightClickOnAFolderRowLeavesTheListedFolderTheDestination) {
    pane->folderLoadNewPath(music);
    const int row = rowOf(list(), "Held Media");
    ASSERT_GE(row, 0);
    QTimer::singleShot(0, [] {
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    });
    const QPoint at = rowPoint(listView(), row);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, listView()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(listView()->viewport(), &menu);
    ASSERT_GE(rowOf(list(), "Held Media"), 0); // the list still shows Music

    EXPECT_EQ(list()->pathctl()->text().toStdString(), music.toStdString());
    EXPECT_EQ(pane->getCurDirectory().toStdString(), music.toStdString());
    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    dropDeviceItem(listView());
    QCoreApplication::processEvents();
    ASSERT_EQ(posted.posts.size(), 1u);
    const QVariantList requests = posted.posts[0].userInfo.value("Data").toList();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toMap().value("dstDict").toMap().value("path").toString().toStdString(),
              music.toStdString());
}

TEST_F(FolderPlace, AReloadAfterATransferStillAnswersTheSearchTyped) {
    pane->folderLoadNewPath(held);
    QTest::keyClicks(pane->searchField(), "b.m");
    ASSERT_EQ(list()->dataSource()->rows().size(), 1u);
    touch(held + "/bb.mp3"); // a file the transfer brought
    pane->folderLoadNewPath(pane->getCurDirectory());
    QStringList names;
    for (const FileSystemItemPtr& row : list()->dataSource()->rows())
        names << row->name();
    names.sort();
    EXPECT_EQ(names, (QStringList{"b.mp3", "bb.mp3"}));
    EXPECT_EQ(pane->searchField()->text(), "b.m");
}

// The sidebar's group headings and the list's column titles are keys the tables answer: a
// Chinese user must not read the English keys, nor an English user the developer's key.
TEST(FolderTexts, TheSidebarGroupsAndColumnTitlesComeFromTheTables) {
    const QByteArray before = qgetenv("LANGUAGE");
    for (const char* language : {"zh_CN", "en"}) {
        qputenv("LANGUAGE", language);
        FolderViewCtl pane(false);
        pane.setDisplay(0);
        FolderCategoryView* sidebar = pane.categoryCtl()->view();
        QStringList shown;
        for (int group = 0; group < sidebar->topLevelItemCount(); ++group)
            shown << sidebar->topLevelItem(group)->text(0);
        for (int column = 0; column < 4; ++column)
            shown << pane.listCtl()
                         ->dataSource()
                         ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                         .toString();
        const QStringList keys{" Favourites", " Mac HD", "Name", "Size", "Kind", "DateModified"};
        ASSERT_EQ(shown.size(), keys.size());
        const bool chinese = QByteArray(language) == "zh_CN";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (chinese || keys[i] == "DateModified") {
                EXPECT_NE(shown[i].toStdString(), keys[i].toStdString()) << language;
            }
        }
    }
    qputenv("LANGUAGE", before);
}

} // namespace
} // namespace velmora::folders
