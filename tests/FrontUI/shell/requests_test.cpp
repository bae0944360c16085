// The transfer requests of the main window's commands and the rules of its menus.

#include "FrontUI/shell/requests.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

using access::CategoryDB;
using access::DeviceDB;

// Owner ID given to libMusic in place of the device's "d1"; the library destination expected below
// carries that category's "lm" and no deviceID key.
const QString kLib = QStringLiteral("iTunesDisguiseID");

// Each test builds its own set: one device "d1" with three categories, plus one library Music
// category that the device does not hold.
struct Sources {
    std::shared_ptr<DeviceDB> pod =
        DeviceDB::create(QStringLiteral("d1"), QStringLiteral("Pod"), QStringLiteral("x"));
    access::CategoryDBPtr music = CategoryDB::create(QStringLiteral("Music"), QStringLiteral("dm"),
                                                     QStringLiteral("Music"), QStringLiteral("d1"));
    access::CategoryDBPtr podcasts =
        CategoryDB::create(QStringLiteral("Podcasts"), QStringLiteral("dp"),
                           QStringLiteral("Podcasts"), QStringLiteral("d1"));
    access::CategoryDBPtr photos =
        CategoryDB::create(QStringLiteral("Photos"), QStringLiteral("ph"), QStringLiteral("Photos"),
                           QStringLiteral("d1"));
    access::CategoryDBPtr libMusic = CategoryDB::create(
        QStringLiteral("Music"), QStringLiteral("lm"), QStringLiteral("Music"), kLib);
    // Only music, podcasts and photos are attached to the pod; libMusic stays outside it.
    Sources() { pod->setArrCategory({music, podcasts, photos}); }
};

// Reads the dstDict of the first item only. A nullopt result and an empty list both give an empty
// map, so a failed request fails the comparison instead of dereferencing nothing.
QVariantMap destinationOf(const std::optional<QVariantList>& items) {
    return items && !items->isEmpty()
               ? items->front().toMap().value(QStringLiteral("dstDict")).toMap()
               : QVariantMap();
}

TEST(ListTransfer, ChoosesTheDestinationByTheListsSourceAndTheTab) {
    Sources s;
    const QVariantList one{QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")}}};
    ListTransferContext c;
    c.devices = {s.pod};
    c.deviceCategory = s.podcasts;
    c.libraryCategory = s.libMusic;
    c.fromLibrary = true;
    c.macTab = 1; // ignored for a library list
    // Podcasts on a device take items into its Music category; the type stays "Device".
    EXPECT_EQ(destinationOf(listTransferItems(one, c)),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                           {QStringLiteral("categoryID"), QStringLiteral("dm")},
                           {QStringLiteral("deviceID"), QStringLiteral("d1")}}));
    // With the photos category picked, the type becomes "Photos" instead of "Device"; only the
    // type is checked here.
    c.deviceCategory = s.photos;
    EXPECT_EQ(destinationOf(listTransferItems(one, c)).value(QStringLiteral("type")),
              QStringLiteral("Photos"));

    // Now the list is the device's, so the library side decides: with tab 0, the library category
    // gives type "iTunes" and categoryID "lm", with no deviceID.
    c.fromLibrary = false;
    c.macTab = 0;
    EXPECT_EQ(destinationOf(listTransferItems(one, c)),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("iTunes")},
                           {QStringLiteral("categoryID"), QStringLiteral("lm")}}));
    // An empty selection still makes a request.
    const auto empty = listTransferItems({}, c);
    // An empty input yields an engaged optional holding an empty list. That differs from the
    // nullopt returned when there is no destination.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(ListTransfer, MakesNoRequestWithoutADestination) {
    Sources s;
    const QVariantList one{QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")}}};
    ListTransferContext c;
    c.fromLibrary = true; // the device pane shows no category
    // Neither a device category nor a library category is set, so either direction ends in
    // nullopt.
    EXPECT_FALSE(listTransferItems(one, c));
    c.fromLibrary = false;
    c.macTab = 0; // the library pane shows none either
    EXPECT_FALSE(listTransferItems(one, c));
    QString message;
    // Tab 2 also fails with nothing else set, and the optional message pointer is filled with a
    // non-empty text.
    c.macTab = 2;
    EXPECT_FALSE(listTransferItems(one, c, &message));
    EXPECT_FALSE(message.isEmpty());
    c.macTab = 1;
    c.folder = QStringLiteral("/nowhere");
    int asked = 0;
    // The permission callback counts its calls and answers -1. That answer gives no request, and
    // the folder is asked about exactly once.
    c.folderPermitted = [&](const QString&) { return ++asked, -1; };
    EXPECT_FALSE(listTransferItems(one, c));
    EXPECT_EQ(asked, 1);
}

TEST(ListTransfer, AFolderDestinationDropsComputerFilesThatCannotBeTransferred) {
    QTemporaryDir folder;
    const QString song = folder.filePath(QStringLiteral("a.mp3"));
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    // Both files are created empty. The filter only needs them to exist: a.mp3 is kept and
    // notes.txt is dropped.
    for (const QString& f : {song, text}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ListTransferContext c;
    c.macTab = 1;
    c.folder = folder.path();
    // An answer of 0 from the permission check lets the folder destination through.
    c.folderPermitted = [](const QString&) { return 0; };
    // Builds the source dict a computer file takes in a request: type "Mac" plus its path.
    const auto mac = [](const QString& path) {
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                           {QStringLiteral("path"), path}};
    };
    const auto items = listTransferItems({mac(song), mac(text)}, c);
    ASSERT_TRUE(items);
    // Of the two inputs only the mp3 survives, so exactly one item remains and its srcDict path is
    // the song.
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->front()
                  .toMap()
                  .value(QStringLiteral("srcDict"))
                  .toMap()
                  .value(QStringLiteral("path")),
              song);
    // The destination is the chosen folder itself, typed "Mac", with no category or device ID.
    EXPECT_EQ(destinationOf(items), (QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                                                 {QStringLiteral("path"), folder.path()}}));
}

// The cleaned device name and the time stamp are joined with "_", and 10:20:30 becomes 10-20-30.
// "A/B" becomes "A-B" so the name stays one path component. A name of ".." alone is replaced by
// "Device".
TEST(Backup, TheFolderNameHasNoColonsAndNoSlashFromTheDeviceName) {
    const QDateTime when(QDate(2010, 5, 21), QTime(10, 20, 30));
    EXPECT_EQ(backupFolderName(QStringLiteral("iPod"), when),
              QStringLiteral("iPod_2010-05-21_10-20-30"));
    EXPECT_EQ(backupFolderName(QStringLiteral("A/B"), when),
              QStringLiteral("A-B_2010-05-21_10-20-30"));
    EXPECT_EQ(backupFolderName(QStringLiteral(".."), when),
              QStringLiteral("Device_2010-05-21_10-20-30"));
}

// A drive formatted FAT, exFAT or NTFS refuses these characters in a folder name.
TEST(Backup, TheFolderNameKeepsNoCharacterAWindowsDriveRefuses) {
    const QDateTime when(QDate(2010, 5, 21), QTime(10, 20, 30));
    const QString name = backupFolderName(QStringLiteral("A:B*\\C?\"D<E>F|G"), when);
    EXPECT_EQ(name, QStringLiteral("A-B--C--D-E-F-G_2010-05-21_10-20-30"));
    // Loops over all nine refused characters, '/' included; a failure names the character found.
    for (const QChar refused : QStringLiteral("\\:*?\"<>|/"))
        EXPECT_FALSE(name.contains(refused)) << QString(refused).toStdString();
}

TEST(Menus, ViewItemsFollowTheSwitchesAndPeriodsFollowThePopUp) {
    // Device side in list view, Mac side in icon view: both items enabled.
    auto e = viewMenuEnabling({true, true, 0}, {true, true, 1});
    EXPECT_TRUE(e.list);
    EXPECT_TRUE(e.icon);
    e = viewMenuEnabling({true, true, 1}, {true, false, 1});
    EXPECT_TRUE(e.list);
    EXPECT_FALSE(e.icon);
    // With the first field false on both sides, neither item is enabled.
    e = viewMenuEnabling({false, true, 1}, {false, true, 1});
    EXPECT_FALSE(e.list);
    EXPECT_FALSE(e.icon);

    EXPECT_EQ(updatePeriodForIndex(0), 86400.0);
    EXPECT_EQ(updatePeriodForIndex(1), 604800.0);
    EXPECT_EQ(updatePeriodForIndex(2), 2592000.0);
    // Indexes past the listed periods, 3 and 7 here, give 0.0 rather than failing.
    EXPECT_EQ(updatePeriodForIndex(3), 0.0);
    EXPECT_EQ(updatePeriodForIndex(7), 0.0);
    // An unknown tab name gives -1 rather than a position.
    EXPECT_EQ(tabIndex(QStringLiteral("DVDTab")), 2);
    EXPECT_EQ(tabIndex(QStringLiteral("Other")), -1);
}

// The home page itself and a directory URL load in the window, as does a clip whose extension is
// upper case. A URL naming an outside page opens outside.
TEST(Welcome, LinksLeavingThePageOpenOutside) {
    const QUrl home = QUrl::fromLocalFile(QStringLiteral("/r/WelcomeWebPage/welcome.html"));
    EXPECT_EQ(welcomeLinkPolicy(home, home), LinkPolicy::LoadInWindow);
    EXPECT_EQ(welcomeLinkPolicy(QUrl(QStringLiteral("https://example.org/a/page.html")), home),
              LinkPolicy::OpenOutside);
    EXPECT_EQ(welcomeLinkPolicy(QUrl(QStringLiteral("https://example.org/a/")), home),
              LinkPolicy::LoadInWindow);
    EXPECT_EQ(welcomeLinkPolicy(QUrl(QStringLiteral("https://example.org/clip.MOV")), home),
              LinkPolicy::LoadInWindow);
}

} // namespace
} // namespace velmora::shell
