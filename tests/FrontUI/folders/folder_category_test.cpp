/*
 * Tests for the folder sidebar. Favourites are stored in user defaults under kFolderShortcuts, and
 * GTK bookmarks are read from gtk-3.0/bookmarks under XDG_CONFIG_HOME and shown in a second group.
 * The tests cover reading odd bookmark files, dropping folders to make shortcuts, removing
 * shortcuts, choosing entries, and the right-click menu. The fixture clears the stored shortcuts
 * and the bookmarks file before each test, so every controller starts as on a first launch. In the
 * view, top-level item 0 is the favourites group and item 1 is the bookmarks group, with each
 * entry a child row.
 */
#include "FrontUI/folders/folder_category.h"
#include "FrontUI/folders/folder_test_support.h"

#include "platform/appkit/drag_data.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/user_defaults.h"
#include "support/pipes.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora::folders {
namespace {

using foundation::UserDefaults;
using testing::Recorder;

// Paths in the config folder are built from XDG_CONFIG_HOME, which the GTK bookmarks reader also
// uses.
QString configFile(const QString& relative) {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/" + relative;
}

// Gives the shown names in list order, so whole orderings can be compared in one check.
QStringList names(const std::vector<CtgyItmPtr>& items) {
    QStringList out;
    for (const CtgyItmPtr& item : items)
        out.append(item->categoryName);
    return out;
}

class FolderCategory : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standardUserDefaults().removeObjectForKey(kFolderShortcuts);
        QFile::remove(configFile("gtk-3.0/bookmarks"));
    }
};

TEST_F(FolderCategory, FirstLaunchWritesTheThreeFavourites) {
    FolderCategoryCtl ctl;
    // A first launch lists Music, Movies and Pictures and stores all three. Each stored path is
    // the desktop's location for that kind, checked here for Pictures.
    EXPECT_EQ(names(ctl.dataSource().favourites()), (QStringList{"Music", "Movies", "Pictures"}));
    const QVariantList stored = UserDefaults::standardUserDefaults().arrayForKey(kFolderShortcuts);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[2].toMap().value("categoryPath").toString(),
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(stored[2].toMap().value("categoryName").toString(), "Pictures");
    // The removal record of the downloaders exists after the first start.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey(kCumstomDelete).isValid());
    // No downloader is installed here.
    EXPECT_EQ(ctl.dataSource().favourites().size(), 3u);
}

TEST_F(FolderCategory, BookmarksKeepOnlyExistingLocalFolders) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("My Stuff");
    QDir(dir.path()).mkpath("plain");
    const QByteArray base = QUrl::fromLocalFile(dir.path()).toEncoded();
    // The file mixes two existing folders (one labelled, with an escaped space), a remote sftp
    // URL, a missing folder, a line of bytes that are not valid text, an empty line, a URL with no
    // path, and a path that climbs with "..".
    testing::touch(configFile("gtk-3.0/bookmarks"), base + "/My%20Stuff Some Label\n" + base +
                                                        "/plain\n" + "sftp://host/folder Remote\n" +
                                                        base + "/missing\n" +
                                                        "\x01\xff garbage line\n\n" + "file://" +
                                                        "\n" + base + "/plain/../../" + "\n");
    QStringList folders;
    for (const GtkBookmark& bookmark : readGtkBookmarks())
        folders << bookmark.path;
    // Only the first two results are checked: the existing local folders, in file order, with
    // "%20" decoded to a space.
    EXPECT_EQ(folders.mid(0, 2), (QStringList{dir.path() + "/My Stuff", dir.path() + "/plain"}));
    FolderCategoryCtl ctl;
    const QStringList shown = names(ctl.dataSource().arrMacHd());
    // A label after the URL becomes the entry's name. Every bookmark entry hangs under the kMacHd
    // group.
    EXPECT_TRUE(shown.contains("Some Label"));
    EXPECT_FALSE(shown.contains("missing"));
    for (const CtgyItmPtr& item : ctl.dataSource().arrMacHd())
        EXPECT_EQ(item->parentName, kMacHd);
}

TEST_F(FolderCategory, ABookmarksFileThatIsNoRegularFileIsPassedOver) {
    const QString file = configFile("gtk-3.0/bookmarks");
    QDir().mkpath(QFileInfo(file).path());
    // A FIFO with no writer would make a plain open for reading wait, so the read must return
    // empty instead of blocking.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    velmora::testing::promptly([] { EXPECT_TRUE(readGtkBookmarks().empty()); }, {file},
                               "bookmarks pipe");
    QFile::remove(file);
    // A link to /dev/zero gives an endless stream of zero bytes, which must also give no
    // bookmarks.
    ASSERT_TRUE(QFile::link("/dev/zero", file));
    velmora::testing::promptly([] { EXPECT_TRUE(readGtkBookmarks().empty()); }, {},
                               "bookmarks device");
    // The sidebar still comes up with its favourites.
    FolderCategoryCtl ctl;
    EXPECT_EQ(names(ctl.dataSource().favourites()), (QStringList{"Music", "Movies", "Pictures"}));
    EXPECT_TRUE(ctl.dataSource().arrMacHd().empty());
    QFile::remove(file);
}

// Bookmarks files are a few lines: anything near a megabyte is something else linked there.
TEST_F(FolderCategory, ABookmarksFileFarLargerThanBookmarksAreIsPassedOver) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Films");
    const QByteArray line = QUrl::fromLocalFile(dir.path() + "/Films").toEncoded() + "\n";
    // 2 << 20 is 2 MiB of empty lines after the valid line, and the whole file is passed over.
    // With 1000 empty lines the file is read and the one folder found.
    testing::touch(configFile("gtk-3.0/bookmarks"), line + QByteArray(2 << 20, '\n'));
    EXPECT_TRUE(readGtkBookmarks().empty());
    testing::touch(configFile("gtk-3.0/bookmarks"), line + QByteArray(1000, '\n'));
    ASSERT_EQ(readGtkBookmarks().size(), 1u);
}

TEST_F(FolderCategory, ABookmarkedFolderWhoseNameIsNotValidTextIsListedGreyed) {
    QTemporaryDir dir;
    // The byte 0xE9 on its own is not valid UTF-8, so the folder's name cannot be read as text.
    const QByteArray odd = QFile::encodeName(dir.path()) + "/Caf\xe9";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    QDir(dir.path()).mkpath("Plain");
    const QByteArray base = QUrl::fromLocalFile(dir.path()).toEncoded();
    testing::touch(configFile("gtk-3.0/bookmarks"), base + "/Caf%E9\n" + base + "/Plain\n");
    FolderCategoryCtl ctl;
    const auto& macHd = ctl.dataSource().arrMacHd();
    ASSERT_EQ(macHd.size(), 2u);
    // The unreadable entry is still listed, with a name starting "Caf", flagged as unreadable and
    // shown greyed out (not enabled) in the view. The plain folder stays enabled.
    EXPECT_TRUE(macHd[0]->categoryName.startsWith("Caf")) << macHd[0]->categoryName.toStdString();
    EXPECT_TRUE(macHd[0]->nameUnreadable);
    EXPECT_FALSE(macHd[1]->nameUnreadable);
    QTreeWidgetItem* group = ctl.view()->topLevelItem(1);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_FALSE(group->child(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(group->child(1)->flags() & Qt::ItemIsEnabled);
}

// Bookmarks as the desktop writes them, shown in the sidebar: a label after the URL names the
// entry; a folder written with a closing "/", the root, and a URL naming this machine show
// their folders.
TEST_F(FolderCategory, BookmarksShowTheirLabelsAndFoldersWhicheverWayTheyAreWritten) {
    QTemporaryDir dir;
    for (const char* sub : {"Trailing", "Labelled", "Local"})
        QDir(dir.path()).mkpath(sub);
    const QByteArray base = QUrl::fromLocalFile(dir.path()).toEncoded();
    testing::touch(configFile("gtk-3.0/bookmarks"),
                   base + "/Trailing/\n" + "file:///\n" + base + "/Labelled Tapes and Reels\n" +
                       "file://localhost" + base.mid(7) + "/Local\n");
    FolderCategoryCtl ctl;
    ctl.view()->show();
    QTreeWidgetItem* group = ctl.view()->topLevelItem(1);
    QStringList shown;
    for (int i = 0; i < group->childCount(); ++i)
        shown << group->child(i)->text(0);
    // The trailing slash is dropped from both the name and the stored path. The root shows as "/".
    // The labelled entry shows its label but keeps the folder's path.
    EXPECT_EQ(shown, (QStringList{"Trailing", "/", "Tapes and Reels", "Local"}));
    QStringList paths;
    for (const CtgyItmPtr& item : ctl.dataSource().arrMacHd())
        paths << item->categoryPath;
    EXPECT_EQ(paths, (QStringList{dir.path() + "/Trailing", "/", dir.path() + "/Labelled",
                                  dir.path() + "/Local"}));
}

// "Movies" stands for the desktop's videos folder: while it is missing the favourite is not
// listed, so nothing is dropped on a folder that is not there; it stays stored, keeps its
// place among the shortcuts, and is listed again once the folder is back.
TEST_F(FolderCategory, AFavouriteWhoseFolderIsMissingIsNotListedButKept) {
    const QString videos = QDir::homePath() + "/Videos";
    // Moving ~/Videos away makes the Movies favourite's folder missing, on the assumption that it
    // is the desktop's videos location. The folder is moved back further down.
    ASSERT_TRUE(QDir().rename(videos, videos + ".away"));
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Dropped");
    {
        FolderCategoryCtl ctl;
        ctl.view()->show();
        QTreeWidgetItem* group = ctl.view()->topLevelItem(0);
        QStringList shown;
        for (int i = 0; i < group->childCount(); ++i)
            shown << group->child(i)->text(0);
        EXPECT_EQ(shown, (QStringList{"Music", "Pictures"}));
        // Between the two shown: before Pictures among the stored.
        EXPECT_TRUE(ctl.dataSource().acceptDrop(
            {QVariantMap{{"type", "Mac"}, {"path", dir.path() + "/Dropped"}}}, 1));
    }
    QStringList stored;
    for (const QVariant& entry : UserDefaults::standardUserDefaults().arrayForKey(kFolderShortcuts))
        stored << entry.toMap().value("categoryName").toString();
    EXPECT_EQ(stored, (QStringList{"Music", "Movies", "Dropped", "Pictures"}));
    ASSERT_TRUE(QDir().rename(videos + ".away", videos));
    FolderCategoryCtl again;
    EXPECT_EQ(names(again.dataSource().favourites()),
              (QStringList{"Music", "Movies", "Dropped", "Pictures"}));
}

TEST_F(FolderCategory, DroppedFolderBecomesAShortcutAtItsPlace) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Drop Me");
    testing::touch(dir.path() + "/file.mp3");
    FolderCategoryCtl ctl;
    FolderCategoryDataSource& source = ctl.dataSource();
    const QVariantList folder{QVariantMap{{"type", "Mac"}, {"path", dir.path() + "/Drop Me"}}};

    // A plain folder is accepted at both positions tried. It is refused when dragged from the
    // sidebar itself, when dropped among the bookmarks, when the fourth argument is 0, and when
    // the item is a file, a device item, or a left-view item.
    EXPECT_TRUE(source.validateDrop(folder, false, 0, 2));
    EXPECT_TRUE(source.validateDrop(folder, false, -1, 1));
    EXPECT_FALSE(source.validateDrop(folder, true, 0, 2));  // from the sidebar itself
    EXPECT_FALSE(source.validateDrop(folder, false, 1, 0)); // into the bookmarks
    EXPECT_FALSE(source.validateDrop(folder, false, -1, 0));
    EXPECT_FALSE(source.validateDrop(
        {QVariantMap{{"type", "Mac"}, {"path", dir.path() + "/file.mp3"}}}, false, 0, 1));
    EXPECT_FALSE(
        source.validateDrop({QVariantMap{{"type", "Device"}, {"fileID", "1"}}}, false, 0, 1));
    EXPECT_FALSE(source.validateDrop(
        {QVariantMap{{"type", "Mac"}, {"path", dir.path()}, {"viewKind", "left"}}}, false, 0, 1));

    Recorder added(FolderCategoryDataSourceDidAddCategoryNotification);
    // Index 2 puts the folder between Movies and Pictures. One notification carries its path and
    // that index, and the stored list grows to four in the same order.
    EXPECT_TRUE(source.acceptDrop(folder, 2));
    ASSERT_EQ(added.posts.size(), 1u);
    EXPECT_EQ(
        added.posts[0].userInfo,
        (QVariantMap{{"category", QVariantMap{{"path", dir.path() + "/Drop Me"}, {"index", 2}}}}));
    EXPECT_EQ(names(source.favourites()), (QStringList{"Music", "Movies", "Drop Me", "Pictures"}));
    const QVariantList stored = UserDefaults::standardUserDefaults().arrayForKey(kFolderShortcuts);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[2].toMap().value("categoryName").toString(), "Drop Me");
}

// A folder dragged from the list and let go at a point of the sidebar; whether it was taken.
bool dropFolderAt(FolderCategoryView* view, const QString& folder, const QPoint& at) {
    appkit::TransferMimeData data;
    data.setTransferItems({QVariantMap{{"type", "Mac"}, {"path", folder}}});
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}

TEST_F(FolderCategory, AFolderDroppedOnTheBookmarksHeaderBecomesTheLastShortcut) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Header Drop");
    QDir(dir.path()).mkpath("Marked");
    testing::touch(configFile("gtk-3.0/bookmarks"),
                   QUrl::fromLocalFile(dir.path() + "/Marked").toEncoded() + "\n");
    FolderCategoryCtl ctl;
    FolderCategoryView* view = ctl.view();
    view->resize(200, 400);
    QTreeWidgetItem* header = view->topLevelItem(1);
    ASSERT_EQ(header->text(0), foundation::localizedString(" Mac HD"));
    ASSERT_TRUE(
        dropFolderAt(view, dir.path() + "/Header Drop", view->visualItemRect(header).center()));
    EXPECT_EQ(names(ctl.dataSource().favourites()).join(", "),
              "Music, Movies, Pictures, Header Drop");
    QTreeWidgetItem* favourites = view->topLevelItem(0);
    ASSERT_EQ(favourites->childCount(), 4);
    EXPECT_EQ(favourites->child(3)->text(0), "Header Drop");
    const QVariantList stored = UserDefaults::standardUserDefaults().arrayForKey(kFolderShortcuts);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[3].toMap().value("categoryPath").toString(), dir.path() + "/Header Drop");
    // The bookmarks keep what they had.
    EXPECT_EQ(names(ctl.dataSource().arrMacHd()), QStringList{"Marked"});

    // Let go on the upper half of an entry, the folder goes before it.
    QDir(dir.path()).mkpath("Before Movies");
    const QRect movies = view->visualItemRect(favourites->child(1));
    // One pixel below the top of the Movies row is in its upper half, so the new shortcut lands
    // before Movies.
    ASSERT_TRUE(dropFolderAt(view, dir.path() + "/Before Movies",
                             QPoint(movies.center().x(), movies.top() + 1)));
    EXPECT_EQ(names(ctl.dataSource().favourites()).join(", "),
              "Music, Before Movies, Movies, Pictures, Header Drop");
}

TEST_F(FolderCategory, RemovedShortcutsStayRemoved) {
    {
        FolderCategoryCtl ctl;
        Recorder changed(kFolderCategoryChanged);
        // Removes the first favourite until none are left.
        while (!ctl.dataSource().favourites().empty())
            ctl.transactRMenuRemove(ctl.dataSource().favourites().front());
        ctl.transactRMenuRemove(nullptr); // logged, nothing changes
    }
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(kFolderShortcuts);
    // An empty list is still stored, so the next controller lists no favourites. A missing key
    // would instead restore the three defaults.
    ASSERT_TRUE(stored.isValid());
    EXPECT_TRUE(stored.toList().isEmpty());
    FolderCategoryCtl again;
    EXPECT_TRUE(again.dataSource().favourites().empty());
}

TEST_F(FolderCategory, ChoosingAnEntryAnnouncesItsFolder) {
    FolderCategoryCtl ctl;
    Recorder changed(kFolderCategoryChanged);
    // Row 0 is the favourites header and row 1 is Music, so row 2 is Movies. Choosing it announces
    // the Movies location.
    ctl.chooseItem(ctl.itemAtRow(2));
    ASSERT_EQ(changed.posts.size(), 1u);
    EXPECT_EQ(changed.posts[0].userInfo.value("didChangeCategory").toString(),
              QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    EXPECT_EQ(ctl.itemAtRow(0), nullptr); // the group header
    ctl.selectRowByName("Pictures");
    EXPECT_EQ(changed.posts.size(), 1u); // selected without announcing
}

// Picks the item with that text of the menu that pops up next, once it is shown.
void pickFromNextMenu(const QString& text) {
    // The zero-delay timer fires once the event loop runs, which happens while the menu is open
    // inside the right-click. It triggers the matching entry, then closes the menu. If no popup is
    // up when the timer fires, it does nothing.
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == text)
                action->trigger();
        menu->close();
    });
}

void rightClick(FolderCategoryView* view, QTreeWidgetItem* item) {
    const QPoint at = view->visualItemRect(item).center();
    // A mouse context-menu event at the row's centre, with the global position mapped from the
    // viewport, opens the row's menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
}

TEST_F(FolderCategory, SidebarMenuAnswersThroughItsNotifications) {
    QTemporaryDir marked;
    testing::touch(configFile("gtk-3.0/bookmarks"),
                   QUrl::fromLocalFile(marked.path()).toEncoded() + "\n");
    FolderCategoryCtl ctl;
    FolderCategoryView* view = ctl.view();
    view->resize(200, 400);
    Recorder opened(FolderCategoryView_RighMenu_Open_Notification);
    Recorder removed(FolderCategoryView_RighMenu_Remove_Notification);
    Recorder changed(kFolderCategoryChanged);
    QTreeWidgetItem* movies = view->topLevelItem(0)->child(1);

    // "Open" posts the open notification with the view as sender and the Movies entry, and also
    // announces Movies' folder as the chosen category.
    pickFromNextMenu("Open");
    rightClick(view, movies);
    ASSERT_EQ(opened.posts.size(), 1u);
    EXPECT_EQ(opened.posts[0].object.identity(), view);
    const auto entry = opened.posts[0].userInfo.value("categoryItem").value<CtgyItmPtr>();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->categoryName, "Movies");
    ASSERT_EQ(changed.posts.size(), 1u);
    EXPECT_EQ(changed.posts[0].userInfo.value("didChangeCategory").toString(),
              QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));

    // The same announcement from anything but the sidebar's view removes nothing.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        FolderCategoryView_RighMenu_Remove_Notification, &ctl,
        {{"categoryItem", QVariant::fromValue(entry)}});
    EXPECT_EQ(names(ctl.dataSource().favourites()), (QStringList{"Music", "Movies", "Pictures"}));

    pickFromNextMenu("Remove");
    rightClick(view, view->topLevelItem(0)->child(1));
    // The recorder counts both remove notifications, the one posted by the controller's side and
    // the one from the menu. Only the menu's removed Movies, and the stored list now holds Music
    // and Pictures.
    ASSERT_EQ(removed.posts.size(), 2u);
    EXPECT_EQ(names(ctl.dataSource().favourites()), (QStringList{"Music", "Pictures"}));
    const QVariantList stored = UserDefaults::standardUserDefaults().arrayForKey(kFolderShortcuts);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].toMap().value("categoryName").toString(), "Pictures");

    // A bookmark row has no menu: nothing is announced.
    ASSERT_EQ(view->topLevelItem(1)->childCount(), 1);
    pickFromNextMenu("Remove");
    rightClick(view, view->topLevelItem(1)->child(0));
    // Lets the pending timer run, so the pick left over from the bookmark row's menu does not act
    // on a later menu.
    QCoreApplication::processEvents(); // the unused pick
    EXPECT_EQ(removed.posts.size(), 2u);
    EXPECT_EQ(ctl.dataSource().arrMacHd().size(), 1u);
}

} // namespace
} // namespace velmora::folders
