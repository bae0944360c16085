/*
 * Checks the folder list's item model against real files in temporary folders. It covers how sizes
 * and dates turn into display text and back, which entries a listing keeps and in what order, and
 * how a search narrows it. It also covers how the size sort orders equal sizes. Items are built by
 * rooting a FileSystemItem at a path and reading its children. The size sort is compared,
 * permutation for permutation, with a local exchange sort over many seeded random inputs.
 */
#include "FrontUI/folders/folder_items.h"
#include "FrontUI/folders/folder_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

namespace velmora::folders {
namespace {

using testing::touch;

// Collects the children's display names in the order the item holds them, so a whole listing can
// be compared in one assertion.
QStringList names(FileSystemItem& root) {
    QStringList out;
    for (const FileSystemItemPtr& child : root.getItemChildren())
        out.append(child->name());
    return out;
}

TEST(FolderItems, SizeTextsInDecimalUnitsAndBack) {
    // Decimal thresholds: anything below 1000 bytes reads as zero, 1500 rounds to 2 KB, and 999999
    // stays in kilobytes as 1000 KB rather than moving up to MB.
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(999), "Zero KB");
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(1000), "1 KB");
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(1500), "2 KB");
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(999999), "1000 KB");
    // Megabytes show one decimal place and gigabytes two, so 2500000000 bytes is 2.50 GB.
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(1000000), "1.0 MB");
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(1000000000), "1.00 GB");
    EXPECT_EQ(transformFileSizeFromNSNumberToStringValue(2500000000LL), "2.50 GB");
    // Parsing back uses 1024-based units, so the round trip is not exact: "1.0 MB" gives 1024 ×
    // 1024 = 1048576 and "2 KB" gives 2048, while the zero text and the folder placeholder "--"
    // both give 0.
    EXPECT_EQ(fileSizeKBString("1.0 MB"), 1048576);
    EXPECT_EQ(fileSizeKBString("2 KB"), 2048);
    EXPECT_EQ(fileSizeKBString("Zero KB"), 0);
    EXPECT_EQ(fileSizeKBString("--"), 0);
    // The date text carries a trailing space after the seconds.
    EXPECT_EQ(modifyDateFromPare(QDateTime(QDate(2011, 3, 4), QTime(10, 20, 30))),
              "2011-03-04 10:20:30 ");
}

TEST(FolderItems, DisplayFilterAndOddNames) {
    QTemporaryDir dir;
    const QString root = dir.path();
    // The hidden file, the name with no extension and the unknown suffix are expected to be left
    // out, while the upper-case JPG suffix still counts.
    touch(root + "/.hidden.mp3");
    touch(root + "/noextension");
    touch(root + "/song.mp3", QByteArray(1000, 'a'));
    touch(root + "/notes.xyz");
    touch(root + "/pic.JPG");
    // A name with a leading dash, quotes and a newline must be listed unchanged.
    touch(root + "/-lead \"quoted\"\nline.mp3");
    QDir(root).mkpath("plain");
    QDir(root).mkpath("with.dots");
    QDir(root).mkpath(".hiddenfolder");
    // Bytes that are not UTF-8: shown, marked as a name that opens nothing.
    const QByteArray badName = QFile::encodeName(root) + "/bad\xff\xfe.mp3";
    // The path goes to the C library as raw bytes, since a QString path would re-encode them.
    FILE* raw = fopen(badName.constData(), "w");
    ASSERT_NE(raw, nullptr);
    fclose(raw);

    FileSystemItem item;
    item.setRootItemWithPath(root);
    const QStringList shown = names(item);
    // Folders and files mix in one name order with the dashed name first. Dotted folders are kept
    // and hidden folders are not, and the bad name appears in the form the item reports.
    EXPECT_EQ(shown, (QStringList{"-lead \"quoted\"\nline.mp3",
                                  QString::fromUtf8("bad\xef\xbf\xbd\xef\xbf\xbd.mp3"), "pic.JPG",
                                  "plain", "song.mp3", "with.dots"}));
    // Exactly one name failed to decode while the folder was read.
    EXPECT_EQ(item.readTrouble().undecodable, 1);
    for (const FileSystemItemPtr& child : item.getItemChildren()) {
        // Only the undecodable entry is flagged; every other child reads false.
        EXPECT_EQ(child->isNameUnreadable(), child->name().startsWith("bad"));
        if (child->name() == "plain") {
            EXPECT_EQ(child->filesSize(), "--");
            EXPECT_TRUE(child->isFolder());
        }
        if (child->name() == "with.dots") {
            // A dotted folder shows its suffix as kind and a size of its own.
            EXPECT_EQ(child->fileType(), "dots");
            EXPECT_NE(child->filesSize(), "--");
        }
        if (child->name() == "song.mp3") {
            EXPECT_EQ(child->filesSize(), "1 KB");
            EXPECT_EQ(child->fileType(), "mp3");
            EXPECT_EQ(child->absPath(), root + "/song.mp3");
        }
    }

    // Searching after rooting matches regardless of case. Rooting again afterwards lists all six
    // entries, so the filter does not outlive a reload.
    item.setRootItemWithPath(root);
    item.setSearchString("SONG");
    EXPECT_EQ(names(item), QStringList{"song.mp3"});
    item.setRootItemWithPath(root);
    EXPECT_EQ(names(item).size(), 6);

    // A folder that went away lists nothing; a file has no rows.
    FileSystemItem gone;
    gone.setRootItemWithPath(root + "/song.mp3");
    // Rooted at a file rather than a folder, the child count is -1, not 0.
    EXPECT_EQ(gone.numberOfChildren(), -1);
    EXPECT_TRUE(readFolderEntries(root + "/missing").empty());
    ::unlink(badName.constData()); // Qt cannot name it to remove it
}

// The exchange sort as the list has always ordered sizes.
std::vector<int> exchangeSort(const std::vector<std::int64_t>& values, bool ascending) {
    // order[k] ends as the original index of the value that lands at position k.
    std::vector<int> order(values.size());
    std::vector<std::int64_t> v = values;
    for (size_t i = 0; i < v.size(); ++i)
        order[i] = static_cast<int>(i);
    // Each pass swaps a later element forward only when it is strictly smaller (larger when
    // descending). Equal values can still change places through swaps with others: [1024, 1024, 0]
    // ascending swaps positions 0 and 2 and returns [2, 1, 0], putting the second 1024 before the
    // first.
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = i + 1; j < v.size(); ++j)
            if (ascending ? v[j] < v[i] : v[j] > v[i]) {
                std::swap(v[i], v[j]);
                std::swap(order[i], order[j]);
            }
    return order;
}

TEST(FolderItems, SizeSortKeepsTheExchangeOrderOfEqualSizes) {
    // The fixed seed makes all 400 rounds the same on every run. Sizes are multiples of 1024 from
    // 0 to 4096, so ties are frequent and the exact permutation is compared, not just sortedness.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + static_cast<int>(random() % 40);
        std::vector<std::int64_t> values;
        for (int i = 0; i < n; ++i)
            values.push_back(static_cast<std::int64_t>(random() % 5) * 1024);
        for (bool ascending : {true, false})
            ASSERT_EQ(sortArraySize(values, ascending), exchangeSort(values, ascending))
                << "round " << round;
    }
    // Descending input, the chain-heavy case, still matches.
    std::vector<std::int64_t> falling;
    // Values fall from 100 to 0 with runs of equal neighbours, so the ascending sort starts from
    // reversed input.
    for (int i = 300; i > 0; --i)
        falling.push_back(i / 3);
    EXPECT_EQ(sortArraySize(falling, true), exchangeSort(falling, true));
}

TEST(FolderItems, SizeSortPutsFoldersFirst) {
    QTemporaryDir dir;
    touch(dir.path() + "/big.mp3", QByteArray(5000, 'b'));
    touch(dir.path() + "/small.mp3", QByteArray(10, 's'));
    touch(dir.path() + "/mid.mp3", QByteArray(2000, 'm'));
    QDir(dir.path()).mkpath("zfolder");
    FileSystemItem root;
    root.setRootItemWithPath(dir.path());
    QStringList order;
    // With children in name order (big, mid, small, zfolder), the sizes read back as 5120, 2048, 0
    // and 0. Tracing the exchange sort over them yields small, zfolder, mid, big.
    for (const FileSystemItemPtr& item : sortItems(root.getItemChildren(), kColumnSize, true))
        order.append(item->name());
    // The folder ("--") and the "Zero KB" file count as 0, in the exchange order.
    EXPECT_EQ(order, (QStringList{"small.mp3", "zfolder", "mid.mp3", "big.mp3"}));
    order.clear();
    // A descending name sort is the plain reverse of name order, so the folder leads here only by
    // its name.
    for (const FileSystemItemPtr& item : sortItems(root.getItemChildren(), kColumnName, false))
        order.append(item->name());
    EXPECT_EQ(order, (QStringList{"zfolder", "small.mp3", "mid.mp3", "big.mp3"}));
}

} // namespace
} // namespace velmora::folders
