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

using testing::waitForRows;

using foundation::UserDefaults;
using testing::AlertScope;
using testing::Recorder;
using testing::touch;

// Looks two levels down only, at groups and then their entries, and returns the first entry whose
// first-column text matches; group headings themselves are never matched.
QTreeWidgetItem* sidebarEntry(FolderCategoryView* sidebar, const QString& name) {
    for (int group = 0; group < sidebar->topLevelItemCount(); ++group)
        for (int i = 0; i < sidebar->topLevelItem(group)->childCount(); ++i)
            if (sidebar->topLevelItem(group)->child(i)->text(0) == name)
                return sidebar->topLevelItem(group)->child(i);
    return nullptr;
}

// A failed lookup ends only this helper under gtest's rules and the test goes on, so callers
// follow with waits and assertions of their own.
void clickEntry(FolderCategoryView* sidebar, const QString& name) {
    QTreeWidgetItem* entry = sidebarEntry(sidebar, name);
    ASSERT_NE(entry, nullptr) << name.toStdString();
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualItemRect(entry).center());
}

// Searches the data source's rows in their current order and answers -1 when no row has that name.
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

// Aims at the centre of column 1, which is Size by the header order the texts test checks.
QPoint rowPoint(CommonFolderListView* view, int row) {
    return view->visualRect(view->model()->index(row, 1)).center();
}

// A device item dropped on the list, as a drag from the device pane ends; answers whether the
// list took it.
bool dropDeviceItem(CommonFolderListView* view) {
    // The fileID 7 is what the missing-folder test looks for afterwards as a file named 7 in held.
    appkit::TransferMimeData data;
    data.setTransferItems({QVariantMap{{"type", "Device"}, {"deviceID", "D"}, {"fileID", "7"}}});
    // Enter is sent first so the view has seen the drag before the drop; the drop's accepted flag
    // is the answer.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}

class FolderPlace : public ::testing::Test {
protected:
    void SetUp() override {
        // The real Music location is used, so Held Media is created there and removed in TearDown.
        // The Stick path lies inside scratch and is never made.
        music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        held = music + "/Held Media";
        for (const char* name : {"b.mp3", "a.mp3", "c.mp4"})
            touch(held + "/" + name);
        missing = scratch.path() + "/Stick";
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // With no saved state the pane opens on Music, the first shortcut, as the first test
        // asserts.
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
        // The list must hold rows before any test clicks on it.
        ASSERT_TRUE(waitForRows(list()));
    }
    void TearDown() override {
        // The pane goes first because it reacts when its folder is removed, as the removal tests
        // show; deleting held while it still watched would set that off.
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
    // After double-clicking into Held Media, a click on the Music entry, already selected, must
    // reload Music rather than be ignored as no change.
    doubleClick(listView()->viewport(), rowPoint(listView(), row));
    ASSERT_TRUE(waitForRows(list()));
    ASSERT_EQ(list()->curDirectory(), held);

    clickEntry(sidebar(), "Music");
    ASSERT_TRUE(waitForRows(list()));
    EXPECT_EQ(list()->curDirectory(), music);
    EXPECT_EQ(list()->pathctl()->text(), music);
    EXPECT_GE(rowOf(list(), "Held Media"), 0);
}

TEST_F(FolderPlace, SortingByAHeaderClickKeepsTheSelection) {
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(waitForRows(list()));
    const int row = rowOf(list(), "a.mp3");
    ASSERT_GE(row, 0);
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {}, rowPoint(listView(), row));
    ASSERT_EQ(listView()->selectedPaths(), QStringList{held + "/a.mp3"});
    QHeaderView* header = listView()->header();
    // The point is 20 pixels into the first, Name, section at half the header height.
    const QPoint name(header->sectionViewportPosition(0) + 20, header->height() / 2);
    // Two clicks sort by name one way and then the other, and the selection is checked by path
    // after each.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        EXPECT_EQ(listView()->selectedPaths(), QStringList{held + "/a.mp3"}) << click;
    }
}

TEST_F(FolderPlace, ThePathBarNamesTheListedFolderAfterAReload) {
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(waitForRows(list()));
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {},
                      rowPoint(listView(), rowOf(list(), "a.mp3")));
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowPoint(listView(), rowOf(list(), "c.mp4")));
    ASSERT_EQ(listView()->selectedRows().size(), 2);
    // What the device pane does when a transfer to this folder ends, in either view mode.
    pane->folderLoadNewPath(pane->getCurDirectory());
    ASSERT_TRUE(waitForRows(list()));
    // After reloading the same folder, the path bar and the pane's directory still name held.
    EXPECT_EQ(list()->pathctl()->text(), held);
    EXPECT_EQ(pane->getCurDirectory(), held);
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {},
                      rowPoint(listView(), rowOf(list(), "a.mp3")));
    // A shift-click range is then made, and reloadCurrentDirectory must still list held and b.mp3.
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowPoint(listView(), rowOf(list(), "c.mp4")));
    pane->reloadCurrentDirectory();
    ASSERT_TRUE(waitForRows(list()));
    EXPECT_EQ(list()->pathctl()->text(), held);
    EXPECT_EQ(rowOf(list(), "b.mp3") >= 0, true);
}

TEST_F(FolderPlace, AMissingSidebarFolderIsNoDestination) {
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(waitForRows(list()));
    clickEntry(sidebar(), "Stick");
    // Loading a folder that does not exist still completes, with no rows.
    ASSERT_TRUE(waitForRows(list()));
    // The user looks at the missing folder: the pane says so everywhere.
    EXPECT_EQ(list()->pathctl()->text(), missing);
    EXPECT_TRUE(list()->dataSource()->rows().empty());
    EXPECT_EQ(pane->getCurDirectory(), missing);

    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    // The drop is refused and nothing is posted. One alert names the path, and neither the Stick
    // folder nor a file named 7 in held is created.
    EXPECT_FALSE(dropDeviceItem(listView()));
    EXPECT_TRUE(posted.posts.empty());
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_TRUE(alerts.alerts->shown()[0].messageText.contains(missing))
        << alerts.alerts->shown()[0].messageText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(held + "/7"));
}

TEST_F(FolderPlace, AMissingShortcutSaysItsFolderIsGone) {
    // The message label stays hidden while a readable folder is listed.
    QLabel* message = list()->folderMessage();
    EXPECT_FALSE(message->isVisible());
    clickEntry(sidebar(), "Stick");
    ASSERT_TRUE(waitForRows(list()));
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(missing)) << message->text().toStdString();
    EXPECT_TRUE(message->text().contains("not there any more")) << message->text().toStdString();
    EXPECT_TRUE(list()->dataSource()->rows().empty());
    // Going back to an existing folder hides it again.
    clickEntry(sidebar(), "Music");
    ASSERT_TRUE(waitForRows(list()));
    EXPECT_FALSE(message->isVisible());
}

TEST_F(FolderPlace, NamesThatAreNotValidTextAreListedGreyedAndSaidWhy) {
    // As another system's copy leaves it: a name in another encoding.
    const QByteArray odd = QFile::encodeName(held) + "/b\xe9.mp3";
    // Raw POSIX calls carry bytes that a QString path cannot.
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "1234", 4), 4);
    ::close(fd);
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(waitForRows(list()));
    // The row is found by the decoded name the model shows.
    const int row = rowOf(list(), QString::fromUtf8("b\xef\xbf\xbd.mp3"));
    ASSERT_GE(row, 0) << "the name is hidden";
    EXPECT_GE(rowOf(list(), "a.mp3"), 0);
    QAbstractItemModel* model = listView()->model();
    // The row is neither enabled nor selectable, but it still has a tooltip and a kind taken from
    // its suffix.
    EXPECT_EQ(model->index(row, 0).flags() & (Qt::ItemIsEnabled | Qt::ItemIsSelectable), 0);
    EXPECT_FALSE(model->index(row, 0).data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_EQ(model->index(row, 2).data().toString(), "mp3");
    QLabel* message = list()->folderMessage();
    ASSERT_TRUE(message->isVisible());
    // The message counts the names that could not be read as text.
    EXPECT_TRUE(message->text().contains("not valid text here: 1."))
        << message->text().toStdString();
    // Everything chosen is what can be sent: the greyed row is not among it, and is no
    // path that names another file.
    const int lastRow = int(list()->dataSource()->rows().size()) - 1;
    // The greyed row must lie strictly between row 0 and the last row, so the shift-click range
    // spans it.
    ASSERT_GT(lastRow, row);
    ASSERT_LT(0, row);
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, {}, rowPoint(listView(), 0));
    QTest::mouseClick(listView()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowPoint(listView(), lastRow));
    const QStringList chosen = listView()->selectedPaths();
    // Four rows are spanned, but only three paths come back.
    EXPECT_EQ(chosen.size(), 3) << chosen.join(", ").toStdString();
    EXPECT_FALSE(chosen.contains(list()->dataSource()->itemAt(row)->absPath()));
    ASSERT_EQ(::unlink(odd.constData()), 0); // beyond what QDir can name
}

TEST_F(FolderPlace, AFolderRemovedWhileShownGivesWayToTheNearestThatIsLeft) {
    const QString deeper = held + "/Deep/Deeper";
    touch(deeper + "/d.mp3");
    // Starting from Music, three double-clicks walk down to Deeper.
    doubleClick(listView()->viewport(), rowPoint(listView(), rowOf(list(), "Held Media")));
    ASSERT_TRUE(waitForRows(list()));
    ASSERT_EQ(list()->curDirectory(), held);
    doubleClick(listView()->viewport(), rowPoint(listView(), rowOf(list(), "Deep")));
    ASSERT_TRUE(waitForRows(list()));
    doubleClick(listView()->viewport(), rowPoint(listView(), rowOf(list(), "Deeper")));
    ASSERT_TRUE(waitForRows(list()));
    ASSERT_EQ(list()->curDirectory(), deeper);
    ASSERT_GE(rowOf(list(), "d.mp3"), 0);
    QLabel* message = list()->folderMessage();
    ASSERT_FALSE(message->isVisible());

    // Removing Deep takes Deeper with it. The pane must fall back on its own to held, the nearest
    // ancestor still present.
    ASSERT_TRUE(QDir(held + "/Deep").removeRecursively());
    // Noticed without a reload by the user.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list()->curDirectory() == held; }))
        << list()->curDirectory().toStdString();
    ASSERT_TRUE(waitForRows(list()));
    EXPECT_GE(rowOf(list(), "a.mp3"), 0);
    EXPECT_EQ(rowOf(list(), "Deep"), -1);
    // The thumbnail controller follows the list to the same folder.
    EXPECT_EQ(pane->iconCtl()->curDirectory(), held);
    ASSERT_TRUE(message->isVisible());
    // The message names the folder that vanished, not the one now shown.
    EXPECT_TRUE(message->text().contains(deeper)) << message->text().toStdString();

    // A change inside the folder shown is no removal.
    touch(held + "/e.mp3");
    // A short wait lets any change notice arrive; the list must stay on held.
    QTest::qWait(50);
    EXPECT_EQ(list()->curDirectory(), held);
}

TEST_F(FolderPlace, AFolderWhoseParentIsRenamedWhileShownGivesWayToTheNearestThatIsLeft) {
    const QString deeper = held + "/Deep/Deeper";
    touch(deeper + "/d.mp3");
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(waitForRows(list()));
    doubleClick(listView()->viewport(), rowPoint(listView(), rowOf(list(), "Deep")));
    ASSERT_TRUE(waitForRows(list()));
    doubleClick(listView()->viewport(), rowPoint(listView(), rowOf(list(), "Deeper")));
    ASSERT_TRUE(waitForRows(list()));
    ASSERT_EQ(list()->curDirectory(), deeper);

    // The folder shown is untouched; only the name of the one above it changes.
    ASSERT_TRUE(QDir(held).rename("Deep", "Renamed"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list()->curDirectory() == held; }))
        << list()->curDirectory().toStdString();
    ASSERT_TRUE(waitForRows(list()));
    // The renamed parent now appears as a row of held.
    EXPECT_GE(rowOf(list(), "Renamed"), 0);
    EXPECT_EQ(pane->iconCtl()->curDirectory(), held);
    QLabel* message = list()->folderMessage();
    ASSERT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(deeper)) << message->text().toStdString();
}

// Root reads every folder: the look is made as an ordinary user, and root again after it.
class AsOrdinaryUser {
public:
    // Only root drops privileges; any other user already cannot read a locked folder.
    AsOrdinaryUser() {
        if (::geteuid() != 0)
            return;
        // The group changes before the user ID, because setegid is refused once the effective user
        // is no longer root. dropped_ is set only if both calls succeed.
        dropped_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    // Restoring reverses that order: the user ID goes back to 0 first, which lets the group be
    // restored.
    ~AsOrdinaryUser() {
        if (dropped_) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    // Reads the effective ID now, so a drop that failed under root shows as false, while a
    // non-root run is ordinary from the start.
    bool ordinary() const { return ::geteuid() != 0; }
    static constexpr uid_t kNobody = 65534;

private:
    bool dropped_ = false;
};

TEST_F(FolderPlace, AnUnreadableFolderIsSaidToBeSo) {
    // A place of the ordinary user's own, which that user may walk through.
    QTemporaryDir base(QStringLiteral("/tmp/velmora-locked-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QByteArray baseName = QFile::encodeName(base.path());
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(baseName.constData(), AsOrdinaryUser::kNobody, AsOrdinaryUser::kNobody),
                  0);
    }
    const QString locked = base.path() + "/Locked";
    const QByteArray lockedName = QFile::encodeName(locked);
    QLabel* message = list()->folderMessage();
    {
        // The scope holds the ordinary user through the load. If an assertion returns early, the
        // destructor still restores root.
        AsOrdinaryUser user;
        ASSERT_TRUE(user.ordinary());
        ASSERT_EQ(::mkdir(lockedName.constData(), 0700), 0);
        touch(locked + "/inside.mp3");
        // Mode 0 is set after the file is written, so the folder has contents but cannot be
        // listed.
        ASSERT_EQ(::chmod(lockedName.constData(), 0), 0);
        pane->folderLoadNewPath(locked);
        // The load finishes as the ordinary user. Access is then restored while that user is still
        // the owner, so the temporary folder can be removed.
        ASSERT_TRUE(waitForRows(list()));
        ::chmod(lockedName.constData(), 0700);
    }
    EXPECT_TRUE(list()->dataSource()->rows().empty());
    ASSERT_TRUE(message->isVisible());
    // The message says the folder cannot be read and names it.
    EXPECT_TRUE(message->text().contains("cannot be read")) << message->text().toStdString();
    EXPECT_TRUE(message->text().contains(locked)) << message->text().toStdString();
}

// A right click on a sub-folder's row (its menu offers nothing) must not make that sub-folder
// the destination while the list still shows its parent.
TEST_F(FolderPlace, ARightClickOnAFolderRowLeavesTheListedFolderTheDestination) {
    pane->folderLoadNewPath(music);
    ASSERT_TRUE(waitForRows(list()));
    const int row = rowOf(list(), "Held Media");
    ASSERT_GE(row, 0);
    // Queued before the menu event: if the event opens a popup that runs its own event loop, this
    // timer fires inside it and closes the menu, letting sendEvent return.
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
    // The drop's answer is not checked here. What counts is the posted request, whose destination
    // must be Music rather than the right-clicked Held Media.
    dropDeviceItem(listView());
    // Lets queued work from the drop run before the posts are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(posted.posts.size(), 1u);
    const QVariantList requests = posted.posts[0].userInfo.value("Data").toList();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toMap().value("dstDict").toMap().value("path").toString().toStdString(),
              music.toStdString());
}

TEST_F(FolderPlace, AReloadAfterATransferStillAnswersTheSearchTyped) {
    pane->folderLoadNewPath(held);
    ASSERT_TRUE(waitForRows(list()));
    // Typing into the search field filters the list down to b.mp3.
    QTest::keyClicks(pane->searchField(), "b.m");
    ASSERT_TRUE(waitForRows(list()));
    ASSERT_EQ(list()->dataSource()->rows().size(), 1u);
    touch(held + "/bb.mp3"); // a file the transfer brought
    // Reloading the shown folder, as a finished transfer does, keeps the search text, which now
    // matches bb.mp3 as well.
    pane->folderLoadNewPath(pane->getCurDirectory());
    ASSERT_TRUE(waitForRows(list()));
    QStringList names;
    for (const FileSystemItemPtr& row : list()->dataSource()->rows())
        names << row->name();
    // Sorted because the order of the list is not under test here.
    names.sort();
    EXPECT_EQ(names, (QStringList{"b.mp3", "bb.mp3"}));
    EXPECT_EQ(pane->searchField()->text(), "b.m");
}

// The sidebar's group headings and the list's column titles are keys the tables answer: a
// Chinese user must not read the English keys, nor an English user the developer's key.
TEST(FolderTexts, TheSidebarGroupsAndColumnTitlesComeFromTheTables) {
    // Saved so the process language can be put back after the loop.
    const QByteArray before = qgetenv("LANGUAGE");
    for (const char* language : {"zh_CN", "en"}) {
        qputenv("LANGUAGE", language);
        // Each language gets a fresh pane, built after LANGUAGE is set, so its texts come from
        // that language's table.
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
        // The keys are in display order: two sidebar groups, then four column titles.
        const QStringList keys{" Favourites", " Mac HD", "Name", "Size", "Kind", "DateModified"};
        ASSERT_EQ(shown.size(), keys.size());
        const bool chinese = QByteArray(language) == "zh_CN";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // In Chinese every text must differ from its key. In English only DateModified must,
            // since the other English texts may equal their keys.
            if (chinese || keys[i] == "DateModified") {
                EXPECT_NE(shown[i].toStdString(), keys[i].toStdString()) << language;
            }
        }
    }
    qputenv("LANGUAGE", before);
}

} // namespace
} // namespace velmora::folders
