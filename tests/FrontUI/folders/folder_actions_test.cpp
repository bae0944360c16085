/*
 * Tests for the folder list's actions on files. Drops are checked by target view and drag origin.
 * Accepted drops are posted as transfer requests. Playlist drops make sub-folders that stay inside
 * the target. A device selection is sent on, and items are renamed or moved to the trash. Each
 * test builds dragged items as maps keyed by "type", calls the action, and inspects what a
 * Recorder caught on kTransferDataNotification and how many alerts an AlertScope counted.
 */
#include "FrontUI/folders/folder_actions.h"
#include "FrontUI/folders/folder_test_support.h"

#include "platform/foundation/run_loop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmora::folders {
namespace {

using appkit::DragOrigin;
using testing::AlertScope;
using testing::Recorder;
using testing::touch;

// The extra keys are copied first and "type" is inserted after them, so the type argument wins
// over any "type" in extra.
QVariantMap item(const QString& type, const QVariantMap& extra = {}) {
    QVariantMap map = extra;
    map.insert("type", type);
    return map;
}

// The list view takes Device and Photos items but not iTunes or Mac. The thumbnail view takes
// iTunes and Mac. Both refuse drags from the same view, drags from outside with the last flag set,
// and empty item lists. The thumbnail view also refuses Mac items when the fourth argument is
// true.
TEST(FolderDrops, WhichViewTakesWhichDrag) {
    const QVariantList device{item("Device", {{"fileID", "1"}})};
    const QVariantList photos{item("Photos")};
    const QVariantList itunes{item("iTunes")};
    const QVariantList mac{item("Mac", {{"path", "/tmp"}})};
    const auto list = FolderDropView::List;
    const auto thumbs = FolderDropView::Thumbnails;
    EXPECT_TRUE(checkValidDrop(list, device, DragOrigin::OtherView, false, false));
    EXPECT_TRUE(checkValidDrop(list, photos, DragOrigin::OtherView, false, false));
    EXPECT_FALSE(checkValidDrop(list, itunes, DragOrigin::OtherView, false, false));
    EXPECT_FALSE(checkValidDrop(list, mac, DragOrigin::OtherView, false, false));
    EXPECT_FALSE(checkValidDrop(list, device, DragOrigin::SameView, false, false));
    EXPECT_FALSE(checkValidDrop(list, device, DragOrigin::Outside, false, true));
    EXPECT_FALSE(checkValidDrop(list, {}, DragOrigin::OtherView, false, false));
    EXPECT_TRUE(checkValidDrop(thumbs, itunes, DragOrigin::OtherView, false, false));
    EXPECT_TRUE(checkValidDrop(thumbs, mac, DragOrigin::OtherView, false, false));
    EXPECT_FALSE(checkValidDrop(thumbs, mac, DragOrigin::OtherView, true, false));
    EXPECT_FALSE(checkValidDrop(thumbs, device, DragOrigin::SameView, false, false));
    EXPECT_FALSE(checkValidDrop(thumbs, device, DragOrigin::Outside, false, true));
    // No private items: refused.
    EXPECT_FALSE(checkValidDrop(thumbs, {}, DragOrigin::OtherView, false, false));
}

TEST(FolderDrops, RequestsGoToTheFolderOrTheListsOwnSubFolder) {
    QTemporaryDir dir;
    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    const QVariantMap track = item("Device", {{"deviceID", "D1"}, {"fileID", "42"}});
    // One device track gives one post whose "Data" is a one-element list pairing the track with a
    // Mac destination at the drop folder.
    ASSERT_TRUE(performFolderDrop(dir.path(), {track}, nullptr));
    ASSERT_EQ(posted.posts.size(), 1u);
    const QVariantList expected{QVariantMap{
        {"srcDict", track}, {"dstDict", QVariantMap{{"type", "Mac"}, {"path", dir.path()}}}}};
    EXPECT_EQ(posted.posts[0].userInfo, (QVariantMap{{"Data", expected}}));

    // A left-view item with a playlist name makes a sub-folder of that name. The list item and the
    // track each get a request, and the track's request, the second, is aimed at the sub-folder
    // instead of the drop folder.
    const QVariantMap list = item("Device", {{"viewKind", "left"}, {"playlistName", "Road Trip"}});
    ASSERT_TRUE(performFolderDrop(dir.path(), {list, track}, nullptr));
    const QString sub = dir.path() + "/Road Trip";
    EXPECT_TRUE(QFileInfo(sub).isDir());
    const QVariantList requests = posted.posts.back().userInfo.value("Data").toList();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].toMap().value("dstDict"),
              QVariant(QVariantMap{{"type", "Mac"}, {"path", sub}}));
    EXPECT_EQ(alerts.count(), 0u);
}

TEST(FolderDrops, PlaylistNamesNeverLeaveTheFolder) {
    QTemporaryDir dir;
    const QString cur = dir.path() + "/cur";
    QDir().mkpath(cur);
    // Slashes and NUL become underscores, so "../x" stays a single name inside the folder. Empty,
    // "." and ".." map to an empty name.
    EXPECT_EQ(playlistFolderName("../x"), ".._x");
    EXPECT_EQ(playlistFolderName("a/b"), "a_b");
    EXPECT_EQ(playlistFolderName(QString("a") + QChar(0) + "b"), "a_b");
    for (const QString& name : {QString(""), QString("."), QString("..")})
        EXPECT_TRUE(playlistFolderName(name).isEmpty()) << name.toStdString();

    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    ASSERT_TRUE(performFolderDrop(
        cur, {item("Device", {{"viewKind", "left"}, {"playlistName", "../x"}})}, nullptr));
    EXPECT_TRUE(QFileInfo(cur + "/.._x").isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x"));
    // Each of the three unusable names is refused with its own alert. That makes 3 alerts in all,
    // while the earlier "../x" drop is still the only post.
    for (const QString& name : {QString(""), QString("."), QString("..")}) {
        EXPECT_FALSE(performFolderDrop(
            cur, {item("Device", {{"viewKind", "left"}, {"playlistName", name}})}, nullptr));
    }
    EXPECT_EQ(posted.posts.size(), 1u);
    EXPECT_EQ(alerts.count(), 3u);

    // A link named like the playlist that leads out of the folder is not followed.
    QDir().mkpath(dir.path() + "/elsewhere");
    // Trap is a link inside cur that points to a sibling folder; a drop onto that playlist name is
    // refused and nothing is posted.
    QFile::link(dir.path() + "/elsewhere", cur + "/Trap");
    EXPECT_FALSE(performFolderDrop(
        cur, {item("Device", {{"viewKind", "left"}, {"playlistName", "Trap"}})}, nullptr));
    EXPECT_EQ(posted.posts.size(), 1u);
}

TEST(FolderDrops, AFolderThatCannotBeMadeIsRefusedWithAMessage) {
    QTemporaryDir dir;
    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    // The directory-making hook is replaced with one that always fails. It is reset to the default
    // right after, so later tests make real folders.
    setDirectoryMaker([](const QString&) { return false; }); // a full disk
    EXPECT_FALSE(performFolderDrop(
        dir.path(), {item("Device", {{"viewKind", "left"}, {"playlistName", "Full"}})}, nullptr));
    setDirectoryMaker({});
    EXPECT_TRUE(posted.posts.empty());
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_FALSE(alerts.alerts->shown()[0].messageText.isEmpty());
}

TEST(FolderDrops, ReadOnlyFolderShowsThePermissionAlertAndRenameFailsClearly) {
    QTemporaryDir dir;
    touch(dir.path() + "/a.mp3", "A");
    // Owner read and execute without write makes the drop folder read-only for a non-root user.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root writes anywhere but on a read-only file system.
    const bool root = ::geteuid() == 0;
    // Root bypasses file permissions, so it uses a folder of a kernel file system instead. If even
    // that is writable, the test is skipped.
    const QString readOnly = root ? QStringLiteral("/proc/sys") : dir.path();
    if (::access(QFile::encodeName(readOnly).constData(), W_OK) == 0)
        GTEST_SKIP() << "no read-only folder here";
    AlertScope alerts;
    Recorder posted(kTransferDataNotification);
    // A plain drop and a playlist drop are both refused: no post, one alert each.
    EXPECT_FALSE(performFolderDrop(readOnly, {item("Device")}, nullptr));
    EXPECT_FALSE(performFolderDrop(
        readOnly, {item("Device", {{"viewKind", "left"}, {"playlistName", "L"}})}, nullptr));
    EXPECT_TRUE(posted.posts.empty());
    EXPECT_EQ(alerts.count(), 2u);
    if (!root) {
        // Renaming inside the read-only folder reports an error and leaves the file where it was.
        const RenameOutcome renamed = renameItem(dir.path() + "/a.mp3", "b");
        EXPECT_FALSE(renamed.error.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(dir.path() + "/a.mp3"));
    }
    // Write permission is given back so the temporary folder and its file can be deleted when dir
    // goes out of scope.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FolderTransfer, SelectionGoesToTheShownListOrTheDevicesMusic) {
    QTemporaryDir dir;
    touch(dir.path() + "/a.mp3");
    touch(dir.path() + "/b.jpg");
    QDir(dir.path()).mkpath("sub");
    // Of the sub-folder, the MP3 and the JPEG, only a.mp3 appears in the expected request.
    const QStringList paths{dir.path() + "/sub", dir.path() + "/a.mp3", dir.path() + "/b.jpg"};
    auto device = access::DeviceDB::create("D1", "Player", "icon");
    auto music = access::CategoryDB::create("Music", "C-MUSIC", "Music", "D1");
    auto podcasts = access::CategoryDB::create("Podcasts", "C-POD", "Podcasts", "D1");
    auto playlist = access::CategoryDB::create("Mix", "C-MIX", "none", "D1");
    // Podcasts is listed before Music on the device, so finding Music is not a matter of taking
    // the first category.
    device->setArrCategory({podcasts, music});
    Recorder posted(kTransferDataNotification);

    const auto expectOne = [&](const QString& categoryID) {
        ASSERT_FALSE(posted.posts.empty());
        const QVariantList data = posted.posts.back().userInfo.value("Data").toList();
        const QVariantList expected{QVariantMap{
            {"srcDict", QVariantMap{{"type", "Mac"}, {"path", dir.path() + "/a.mp3"}}},
            {"dstDict",
             QVariantMap{{"type", "Device"}, {"categoryID", categoryID}, {"deviceID", "D1"}}}}};
        EXPECT_EQ(data, expected);
    };
    // Sending to the Mix list keeps that list's ID, C-MIX. Sending to Podcasts sends the file to
    // the device's Music category, C-MUSIC.
    EXPECT_TRUE(transferSelection(paths, playlist, device, nullptr));
    expectOne("C-MIX");
    EXPECT_TRUE(transferSelection(paths, podcasts, device, nullptr));
    expectOne("C-MUSIC");
    const size_t before = posted.posts.size();
    // With no device, nothing is sent and no new post appears.
    EXPECT_FALSE(transferSelection(paths, music, nullptr, nullptr)); // unplugged
    EXPECT_EQ(posted.posts.size(), before);
}

TEST(FolderRename, KeepsTheExtensionAndRefusesWhatWouldHurt) {
    QTemporaryDir dir;
    const QString a = dir.path() + "/a.mp3";
    touch(a, "A");
    // A file keeps its old extension whatever the new name says: "b.mp4" on a.mp3 gives b.mp3. A
    // folder takes the new name as given, "y.z".
    RenameOutcome renamed = renameItem(a, "b.mp4");
    EXPECT_EQ(renamed.newPath, dir.path() + "/b.mp3");
    EXPECT_TRUE(renamed.error.isEmpty());
    QDir(dir.path()).mkpath("x");
    EXPECT_EQ(renameItem(dir.path() + "/x", "y.z").newPath, dir.path() + "/y.z");

    const QString b = dir.path() + "/b.mp3";
    touch(dir.path() + "/c.mp3", "C");
    // A name with a slash, a name already taken, and ".." are all refused with an error. Both
    // files still hold their original contents, "A" and "C".
    RenameOutcome slash = renameItem(b, "sub/c");
    EXPECT_FALSE(slash.error.isEmpty());
    RenameOutcome existing = renameItem(b, "c.mp3");
    EXPECT_FALSE(existing.error.isEmpty());
    QFile bFile(b), cFile(dir.path() + "/c.mp3");
    ASSERT_TRUE(bFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(cFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(bFile.readAll(), "A");
    EXPECT_EQ(cFile.readAll(), "C");
    EXPECT_FALSE(renameItem(b, "..").error.isEmpty());
}

TEST(FolderDelete, MovesToTheTrashAfterReleasingThePlayer) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/gone.mp3";
    touch(file);
    QStringList released;
    // The release callback runs only for the file that exists. The missing path is neither
    // released nor reported as failed.
    const QStringList failed = moveItemsToTrash(
        {file, dir.path() + "/missing.mp3"}, [&](const QString& path) { released.append(path); });
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(released, QStringList{file});
    EXPECT_FALSE(QFileInfo::exists(file));
    // The trashed file is expected under the Trash folder of XDG_DATA_HOME.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/gone.mp3";
    EXPECT_TRUE(QFileInfo::exists(trash));
}

} // namespace
} // namespace velmora::folders
