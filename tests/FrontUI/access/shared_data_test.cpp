/*
 * Tests the file-type predicates, the comparisons of play times and release dates, the global
 * dictionary under concurrent use, and the drag helpers. Type checks run both on made-up paths and
 * on real folders created in a TempFolder. The comparisons are checked through their Ordered
 * results and, for dates, through a stable sort. The permission test installs a ScriptedAlerts
 * presenter to capture what isDraggingDestPermited shows, and clears it again at the end.
 */
#include "FrontUI/access/shared_data.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"

#include "support/scoped_env.h"

#include <QFile>

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace velmora::foundation;
using velmora::testing::TempFolder;

// Extensions match regardless of case, so .MP4 and .JPG count as their lower-case forms.
TEST(FileTypes, ExtensionIsLowerCasedFirst) {
    EXPECT_TRUE(isTransferFileType("/x/Movie.MP4"));
    EXPECT_TRUE(isPlayType("/x/Movie.MP4"));
    EXPECT_TRUE(isNotNeedConvertType("/x/Movie.MP4"));
    EXPECT_TRUE(isVedioType("Movie.MP4"));
    EXPECT_FALSE(isAudioType("Movie.MP4"));
    EXPECT_TRUE(isPhotoType("IMG_0001.JPG"));
    EXPECT_TRUE(isPhotoCategoryVedioType("IMG_0002.MOV"));
    // Only some video extensions are in the photo category: .MOV is, .avi is not.
    EXPECT_FALSE(isPhotoCategoryVedioType("clip.avi"));
}

TEST(FileTypes, FoldersAndPathsWithoutExtension) {
    TempFolder t;
    // A folder named like a movie is a directory and passes isAllSupportFileType, yet it is not a
    // transfer file. So these checks look at what exists on disk, not only at the name.
    ASSERT_TRUE(createDirectory(t.file("clip.mov")));
    EXPECT_TRUE(isDirectoryType(t.file("clip.mov")));
    EXPECT_FALSE(isTransferFileType(t.file("clip.mov")));
    EXPECT_TRUE(isAllSupportFileType(t.file("clip.mov")));
    EXPECT_FALSE(isDirectoryType(t.file("missing")));
    // A missing path with a movie extension still counts as transferable, so when nothing exists
    // there the name alone decides.
    EXPECT_TRUE(isTransferFileType(t.file("missing.mov")));

    // None of these has a usable extension: one has none, one is all extension, one ends in a dot,
    // and one has a dot only in its folder's name.
    for (const char* path : {"/x/README", "/x/.mp3", "/x/song.", "/x.mp3/song"}) {
        EXPECT_FALSE(isAllSupportFileType(path)) << path;
        EXPECT_FALSE(isPlayType(path)) << path;
        EXPECT_FALSE(isAudioType(path)) << path;
    }
}

TEST(FileTypes, ListsDifferWhereTheyShould) {
    EXPECT_TRUE(isTransferFileType("a.epub"));
    EXPECT_FALSE(isPlayType("a.epub"));
    EXPECT_FALSE(isPlayType("a.pdf"));
    EXPECT_TRUE(isPdfType("a.PDF"));
    EXPECT_TRUE(isEpubType("a.epub"));
    EXPECT_TRUE(isBooksType("a.m4b"));
    EXPECT_TRUE(isAudioType("a.m4b"));
    // jpg is not a transfer type, while gif is still in the all-support list.
    EXPECT_FALSE(isTransferFileType("a.jpg"));
    EXPECT_TRUE(isAllSupportFileType("a.gif"));
    // aif is a no-limit type and flac is not. mov needs converting and m4r does not.
    EXPECT_TRUE(isNoLimitType("a.aif"));
    EXPECT_FALSE(isNoLimitType("a.flac"));
    EXPECT_FALSE(isNotNeedConvertType("a.mov"));
    EXPECT_TRUE(isNotNeedConvertType("a.m4r"));
}

TEST(Comparisons, PlayTimes) {
    // Times compare as totals of seconds, so "75" equals "1:15" and no field needs padding.
    EXPECT_EQ(compareTimeString("4:05", "1:00:00"), OrderedAscending);
    EXPECT_EQ(compareTimeString("1:00:00", "4:05"), OrderedDescending);
    EXPECT_EQ(compareTimeString("75", "1:15"), OrderedSame);
    // A four-part time must compare equal to its last three parts, 2:03:04.
    EXPECT_EQ(compareTimeString("1:2:3:4", "2:03:04"), OrderedSame);
    EXPECT_EQ(compareTimeString("3:25", "3:26"), OrderedAscending);
    EXPECT_EQ(compareTimeString("10:00", "9:59"), OrderedDescending);
    // An empty time compares equal to zero.
    EXPECT_EQ(compareTimeString("", "0:00"), OrderedSame);
}

TEST(Comparisons, ReleaseDatesInTheirUsualForms) {
    EXPECT_EQ(compareRealeseDateString("2009-06-01", "June 1, 2009"), OrderedSame);
    EXPECT_EQ(compareRealeseDateString("1 June 2009", "2009/06/01"), OrderedSame);
    // An all-numeric date with the year last is read day first here, so 02/06/2009 equals the ISO
    // form on the right.
    EXPECT_EQ(compareRealeseDateString("02/06/2009", "2009-06-02"), OrderedSame); // day/month
    // When the first field is above 12 it cannot be a month, so the date is read month first.
    EXPECT_EQ(compareRealeseDateString("06/25/2009", "2009-06-25"), OrderedSame); // only reading
    // The time part of an ISO timestamp does not move it off its day.
    EXPECT_EQ(compareRealeseDateString("2009-06-01T23:00:00Z", "Jun 1, 2009"), OrderedSame);
    // A bare year compares as the start of that year, so the last day of the year before sorts
    // ahead of it.
    EXPECT_EQ(compareRealeseDateString("Dec 31, 1999", "2000"), OrderedAscending);
    EXPECT_EQ(compareRealeseDateString("March 2010", "2010-02-28"), OrderedDescending);
    // The four-letter month abbreviation Sept is accepted.
    EXPECT_EQ(compareRealeseDateString("Sept 3, 2001", "2001-09-03"), OrderedSame);
}

TEST(Comparisons, TextThatIsNoDateSortsAfterDatesInAStableOrder) {
    // Text that is not a date, including the empty string, sorts after every date.
    EXPECT_EQ(compareRealeseDateString("unknown", "1970-01-01"), OrderedDescending);
    EXPECT_EQ(compareRealeseDateString("2030-01-01", ""), OrderedAscending);
    // An impossible day, 30/02, counts as not a date.
    EXPECT_EQ(compareRealeseDateString("30/02/2009", "2009-01-01"), OrderedDescending);
    // An unknown month name also makes the string not a date.
    EXPECT_EQ(compareRealeseDateString("Foo 1, 2009", "2009"), OrderedDescending);

    QStringList rows{"soon", "2001-05-01", "", "May 1, 2000", "later", "soon"};
    // A row is less than another only when the comparison says OrderedAscending. Dates come first
    // in date order, then the non-dates in text order: "" before "later" before "soon". The two
    // equal "soon" rows stay in their original order.
    std::stable_sort(rows.begin(), rows.end(), [](const QString& a, const QString& b) {
        return compareRealeseDateString(a, b) == OrderedAscending;
    });
    EXPECT_EQ(rows, (QStringList{"May 1, 2000", "2001-05-01", "", "later", "soon", "soon"}));
}

TEST(GlobalDictionary, OneObjectSafeAcrossThreads) {
    // getGlobalDictionary hands back one shared instance, at the same address on every call.
    EXPECT_EQ(&getGlobalDictionary(), &getGlobalDictionary());
    // setObject takes the value first and the key second.
    getGlobalDictionary().setObject(QStringLiteral("MainWindow"), "CurrentWindowState");
    std::vector<std::thread> threads;
    // Four threads each write 500 values under their own key. At the same time they read the
    // shared key and copy the whole dictionary, so writes, reads and copies overlap.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                getGlobalDictionary().setObject(i, QStringLiteral("worker%1").arg(t));
                (void)getGlobalDictionary().objectForKey("CurrentWindowState");
                (void)getGlobalDictionary().dictionary();
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Each worker's last write is i = 499, and worker3 is the key of the thread with t = 3.
    EXPECT_EQ(getGlobalDictionary().objectForKey("worker3").toInt(), 499);
    EXPECT_EQ(getGlobalDictionary().objectForKey("CurrentWindowState").toString(), "MainWindow");
    // Setting an invalid QVariant removes the key instead of storing an empty value.
    getGlobalDictionary().setObject(QVariant(), "CurrentWindowState");
    EXPECT_FALSE(getGlobalDictionary().dictionary().contains("CurrentWindowState"));
}

TEST(Drags, FinderDragsAndOldSystemTest) {
    // isDraggingFromFinder needs FilenamesPboardType among the offered types; the transfer type
    // alone is not enough.
    EXPECT_TRUE(isDraggingFromFinder({"TransferDragDataType", FilenamesPboardType}));
    EXPECT_FALSE(isDraggingFromFinder({"TransferDragDataType"}));
    EXPECT_FALSE(isOSVersionX6());
}

TEST(Drags, PermissionAlertOnlyForFoldersThatCannotBeWritten) {
    auto alerts = std::make_shared<ScriptedAlerts>();
    setAlertPresenter(alerts);
    TempFolder t;
    // A writable folder returns 0 and shows no alert.
    EXPECT_EQ(isDraggingDestPermited(t.path()), 0);
    EXPECT_TRUE(alerts->shown().empty());

    // A read-only folder; the super-user writes anywhere but into /proc's process folders.
    ASSERT_TRUE(createDirectory(t.file("ro")));
    // The owner may read and enter the folder but not write into it.
    QFile::setPermissions(t.file("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // isWritable tells whether the permissions actually took effect. If they did not, the test
    // uses /proc/self instead.
    const QString readOnly = isWritable(t.file("ro")) ? QStringLiteral("/proc/self") : t.file("ro");
    // An unwritable destination returns -1 and shows exactly one alert, with only an OK button and
    // no informative text.
    EXPECT_EQ(isDraggingDestPermited(readOnly), -1);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText,
              "It seems that you do not have enough privilege to output files here, please "
              "select another one.");
    EXPECT_EQ(alerts->shown()[0].defaultButton, "OK");
    EXPECT_TRUE(alerts->shown()[0].alternateButton.isEmpty());
    EXPECT_TRUE(alerts->shown()[0].informativeText.isEmpty());
    QFile::setPermissions(t.file("ro"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The presenter is cleared so later tests do not report into this test's ScriptedAlerts.
    setAlertPresenter(nullptr);
}
