// Reading a disc's titles: the helper programs by argument vector, the size rule, the title
// files, and the texts made from hostile labels.

#include "FrontUI/folders/dvd_list_datasource.h"
#include "FrontUI/folders/dvd_title_reader.h"

#include "dvd_fixture.h"
#include "platform/media/media_fixtures.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace velmora::folders {
namespace {

using velmora::testing::TempFolder;

// Writes a shell script with a "#!/bin/sh" line before the body and adds owner-execute permission
// so it can be run as a tool. A failed open stops only this helper; the calling test goes on.
void writeScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Saves the shared tool settings on construction and writes them back on destruction, so a test
// that points du or Discwarden at its own scripts leaves the next test with the settings as they
// were.
struct Tools {
    Tools() : saved(dvdReadingTools()) {}
    ~Tools() { dvdReadingTools() = saved; }
    DVDReadingTools saved;
};

// Labels carrying a slash, a parent reference, shell substitution, a command separator, mixed
// quotes, and 200 characters of length.
const QStringList kHostileLabels = {"a/b",        "..",         "$(touch x)",
                                    "; rm -rf ~", "it's \"q\"", QString(200, 'L')};

TEST(DvdReading, FolderSizeFromDuLeadingDigits) {
    Tools tools;
    TempFolder temp;
    QDir().mkpath(temp.file("disc"));
    writeScript(temp.file("du"), "printf '9001\\t%s\\n' \"$5\"\n");
    dvdReadingTools().du = temp.file("du");
    EXPECT_EQ(getDVDFolderSize(temp.file("disc")), 9001);
    EXPECT_EQ(getDVDFolderSize(temp.file("missing")), 0);
    // Output with no leading digits reads as 0.
    writeScript(temp.file("du"), "echo 'du: cannot read'\n");
    EXPECT_EQ(getDVDFolderSize(temp.file("disc")), 0);
    // The analysis threshold lies between these two values: 9000 needs none, 9001 needs it.
    EXPECT_FALSE(needsAnalysis(9000));
    EXPECT_TRUE(needsAnalysis(9001));

    // The real du, on folders named to look like commands: the name is one argument.
    dvdReadingTools().du = "du";
    // The slice skips "a/b" and "..", which as path parts would nest a folder or climb out of one
    // rather than name a single folder.
    for (const QString& label : kHostileLabels.mid(2)) {
        const QString folder = temp.file("vol/" + label);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile big(folder + "/VOB");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 3 MiB of data gives a size of 3 or 4 in these units, allowing for du's block rounding.
        big.write(QByteArray(3 * 1024 * 1024, 'v'));
        big.close();
        const auto size = getDVDFolderSize(folder);
        EXPECT_TRUE(size == 3 || size == 4) << label.toStdString() << " " << size;
    }
    // Had "$(touch x)" gone through a shell, an x would have been made in the working directory or
    // beside the labelled folders.
    EXPECT_FALSE(QFileInfo::exists("x"));
    EXPECT_FALSE(QFileInfo::exists(temp.file("vol/x")));
}

TEST(DvdReading, DiscwardenAbsentFailingOrHanging) {
    Tools tools;
    TempFolder temp;
    const QString folder = temp.file("$(touch x); \"VIDEO_TS\"");
    QDir().mkpath(folder);
    // The tools folder exists but holds no Discwarden, so the run is reported as not done.
    dvdReadingTools().discwardenFolder = temp.file("tools");
    QDir().mkpath(temp.file("tools"));
    EXPECT_FALSE(runDiscwarden(folder));

    // The script records its argument count and first argument, then exits with 3. The run still
    // counts as done, so a non-zero exit is not a failure. "1\n" plus the folder shows the whole
    // name arrived as one unchanged argument.
    writeScript(temp.file("tools/Discwarden"),
                "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
    EXPECT_TRUE(runDiscwarden(folder));
    QFile args(temp.file("tools/args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), "1\n" + folder + "\n");
    EXPECT_FALSE(QFileInfo::exists(temp.file("x")));

    // The script sleeps 30 s against a 300 ms limit. The call still reports a run, and it returns
    // well within 10 s, so it does not wait for the program past the limit.
    writeScript(temp.file("tools/Discwarden"), "exec sleep 30\n");
    dvdReadingTools().discwardenTimeLimitMs = 300;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(runDiscwarden(folder));
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(DvdReading, TileTexts) {
    // Times are hours, minutes and seconds in two digits each: 3725 s = 1 h, 2 min, 5 s.
    EXPECT_EQ(convertTime(59), "00:00:59");
    EXPECT_EQ(convertTime(600), "00:10:00");
    EXPECT_EQ(convertTime(3725), "01:02:05");
    EXPECT_EQ(convertTime(36000), "10:00:00");
    // Sizes below 1024 stay in M with two decimals; 1024 M becomes 1.00G.
    EXPECT_EQ(convertSize(1023.99), "1023.99M");
    EXPECT_EQ(convertSize(1024), "1.00G");
    EXPECT_EQ(titleSetNumber("VTS_07_0.IFO"), "07");
    // A name too short to hold the set number gives "00".
    EXPECT_EQ(titleSetNumber("V.IFO"), "00");
    EXPECT_EQ(titleSetNumber(""), "00");
    EXPECT_EQ(handleString("FILM", "/m/VIDEO_TS/VTS_01_0.IFO", 224), "FILM_Title_01_224");
    // Each hostile label must yield a name with no slash, at most 80 characters even from the
    // 200-character label, the "_Title_02_1" suffix intact, and no leading "..".
    for (const QString& label : kHostileLabels) {
        const QString name = handleString(label, "/m/VIDEO_TS/VTS_02_0.IFO", 1);
        EXPECT_FALSE(name.contains('/')) << name.toStdString();
        EXPECT_LE(name.size(), 80);
        EXPECT_TRUE(name.endsWith("_Title_02_1"));
        EXPECT_NE(name.left(2), "..");
    }
    // Disc names that would be empty or refer to the current or parent folder become "DVD"; NUL
    // and slash become underscores.
    EXPECT_EQ(safeDiscName(".."), "DVD");
    EXPECT_EQ(safeDiscName("."), "DVD");
    EXPECT_EQ(safeDiscName(""), "DVD");
    EXPECT_EQ(safeDiscName(QString("a") + QChar(0) + "b/c"), "a_b_c");
}

// Each test reads the fixture disc with Discwarden switched off. saved is set when the fixture
// object is built, before SetUp changes anything, so TearDown restores the settings as they stood
// before the test.
class DvdDisc : public ::testing::Test {
protected:
    void SetUp() override {
        dvdReadingTools().runDiscwarden = false;
        disc = dvd_fixture::videoTs();
    }
    void TearDown() override { dvdReadingTools() = saved; }
    DVDReadingTools saved = dvdReadingTools();
    QString disc;
    TempFolder temp;
};

// Three titles come from two title sets: the first from VTS_01 and the third from VTS_02. The
// first title's length of about 610 s, and at least 600, formats as "00:10:..".
TEST_F(DvdDisc, ReadsThreeTitlesOfTwoSets) {
    ASSERT_TRUE(dvd_fixture::placeDisc(disc, temp.file("FILM")));
    const DVDReading reading = readDVDDataForItemView(temp.file("FILM"));
    ASSERT_TRUE(reading.items);
    ASSERT_EQ(reading.items->size(), 3);
    EXPECT_FALSE(reading.encrypted);
    const QVariantMap first = reading.items->at(0).toMap();
    EXPECT_TRUE(first["SrcFilePath"].toString().endsWith("VTS_01_0.IFO"));
    EXPECT_NEAR(first["MediaLength"].toDouble(), 610, 5);
    EXPECT_GE(first["MediaLength"].toDouble(), 600);
    EXPECT_TRUE(convertTime(first["MediaLength"].toLongLong()).startsWith("00:10:"));
    EXPECT_TRUE(reading.items->at(2).toMap()["SrcFilePath"].toString().endsWith("VTS_02_0.IFO"));
    EXPECT_FALSE(first["Thumbnail"].value<QImage>().isNull());
    EXPECT_FALSE(first["AudioArray"].toList().isEmpty());
    // A title without subtitles lists "None" as its only subtitle entry.
    EXPECT_EQ(first["SubtitleArray"].toList().value(0), "None");
    // The analysis keeps one of two titles that play the same cells.
    const QVariantList analysed = readItemsWithAnalysis(temp.file("FILM/VIDEO_TS"));
    EXPECT_EQ(analysed.size(), 2);
}

// A disc copied with lower-case names, as some mounts and copies show it, is listed as the
// disc itself is.
TEST_F(DvdDisc, ADiscCopiedWithLowerCaseNamesIsListed) {
    // Every file name is lower-cased, and so is the video_ts folder itself.
    const QString lower = temp.file("LOWER/video_ts");
    QDir().mkpath(lower);
    for (const QString& name : QDir(disc).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(disc + "/" + name, lower + "/" + name.toLower()));
    EXPECT_TRUE(isDVDMediaPlayAvailable(temp.file("LOWER")));
    const DVDReading reading = readDVDDataForItemView(temp.file("LOWER"));
    ASSERT_TRUE(reading.items);
    EXPECT_EQ(reading.items->size(), 3);
}

TEST_F(DvdDisc, BrokenOrScrambledFilesGiveNoTitles) {

    const QString broken = temp.file("BROKEN/VIDEO_TS");
    QDir().mkpath(broken);
    for (const QString& name : QDir(disc).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(disc + "/" + name, broken + "/" + name));
    // The backup copies too, or the reader falls back on them.
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        // VTS_01 is cut to 100 bytes; VTS_02 is overwritten with 4096 bytes of 0xA5. Either way no
        // titles may come out, whether the result has no list or an empty one.
        QFile truncated(broken + "/" + QString::fromLatin1(name));
        ASSERT_TRUE(truncated.resize(100));
    }
    for (const char* name : {"VTS_02_0.IFO", "VTS_02_0.BUP"}) {
        QFile garbage(broken + "/" + QString::fromLatin1(name));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, '\xA5'));
    }
    const DVDReading reading = readDVDDataForItemView(temp.file("BROKEN"));
    EXPECT_TRUE(!reading.items || reading.items->isEmpty());

    const QString scrambled = temp.file("SCRAMBLED/VIDEO_TS");
    media_fixtures::copyFolder(disc.toStdString(), scrambled.toStdString());
    // With the VOBs scrambled, no titles are listed and the reading is flagged as encrypted.
    media_fixtures::scrambleVobs(scrambled.toStdString());
    const DVDReading secret = readDVDDataForItemView(temp.file("SCRAMBLED"));
    EXPECT_TRUE(!secret.items || secret.items->isEmpty());
    EXPECT_TRUE(secret.encrypted);
}

} // namespace
} // namespace velmora::folders
