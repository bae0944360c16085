/*
 * Tests a slice manager that reads XML descriptions of picture sheets into a dictionary of sheets
 * and named rectangles, and cuts images out of sheets kept in the folder named by
 * VELMORA_RESOURCES. Each test writes its files into a temporary folder that the fixture makes the
 * resource folder. It loads a description, either a named file or through load(), which these
 * tests feed with ImageSlice.xml. It then checks the dictionary, the exact lines the manager
 * reports through its callback, and the pixels of the cuts. Fixture members are built in
 * declaration order: the folder exists before the variable points at it, and the log exists before
 * the manager's callback can write to it.
 */
#include "FrontUI/widgets/slice_manager.h"
#include "platform/foundation/threads.h"

#include "support/scoped_env.h"

#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;
using velmora::widgets::flippedRect;
using velmora::widgets::IMSliceManager;
using velmora::widgets::rectFromString;

namespace {

// A 100 x 100 sheet in four quadrants: red, green (top), blue, white (bottom).
QImage quadrants() {
    // ARGB32 carries an alpha channel, so the palette test can make one pixel see-through and keep
    // that alpha.
    QImage sheet(100, 100, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    painter.fillRect(0, 0, 50, 50, Qt::red);
    painter.fillRect(50, 0, 50, 50, Qt::green);
    painter.fillRect(0, 50, 50, 50, Qt::blue);
    painter.fillRect(50, 50, 50, 50, Qt::white);
    return sheet;
}

class SliceManagerTest : public ::testing::Test {
protected:
    // Every test starts with sheet.png in the resource folder. Tests that need other sheets write
    // them beside it.
    void SetUp() override { quadrants().save(folder.file("sheet.png"), "PNG"); }

    // Returns the full path so it can go straight to loadSliceConfigFile. EXPECT rather than
    // ASSERT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    QString write(const QString& name, const QByteArray& text) {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    // Reads the "Slices" entry of a sheet's record. If that entry is absent, QVariant::toMap gives
    // an empty map, so missing and empty look the same.
    QVariantMap slices(const QString& sheet) {
        return manager.sheetRecord(sheet).value(QStringLiteral("Slices")).toMap();
    }

    TempFolder folder;
    ScopedEnv resources{"VELMORA_RESOURCES", folder.path()};
    QStringList log;
    // Collects every reported line in order, so tests can compare warnings exactly rather than
    // just count them.
    IMSliceManager manager{[this](const QString& line) { log << line; }};
};

// One description holds most edge cases. Comma and blank separators both give a rectangle. A
// three-part span is dropped with a warning. Text with ", " is kept as written. A slice without an
// id and a sheet without a filename are skipped. A later duplicate id wins. Elements nested inside
// a slice are ignored. A second sheet with the same filename replaces the first.
TEST_F(SliceManagerTest, ReadsSheetsSlicesSeparatorsAndSpans) {
    manager.loadSliceConfigFile(write("d.xml", R"(<?xml version="1.0"?>
<slices>
  <!-- a comment among the sheets -->
  <sheet filename="sheet.png">
    text between slices
    <slice id="commas" rect="0,0,20,20" span="4,6"/>
    <slice id="blanks" rect="1 2 3 4" span="4 6 8"/>
    <slice id="spaced" rect="10, 20, 30, 40" span="4, 6"/>
    <slice rect="0,0,1,1"/>
    <slice id="twice" rect="0,0,1,1"/>
    <slice id="twice" rect="5,5,2,2"><ignored id="deeper" rect="0,0,9,9"/></slice>
  </sheet>
  <sheet><slice id="lost" rect="0,0,1,1"/></sheet>
  <sheet filename="other.png"><slice id="first" rect="0,0,1,1"/></sheet>
  <sheet filename="other.png"><slice id="second" rect="0,0,2,2"/></sheet>
</slices>)"));

    const QVariantMap s = slices("sheet.png");
    EXPECT_EQ(manager.sheetRecord("sheet.png").value("FileName"), "sheet.png");
    // QVariantMap orders by key, so the list comes out sorted, not in document order.
    EXPECT_EQ(s.keys(), QStringList({"blanks", "commas", "spaced", "twice"}));
    EXPECT_EQ(s["commas"].toMap(),
              QVariantMap({{"Rect", "{{0,0},{20,20}}"}, {"SpanHead", "4"}, {"SpanTail", "6"}}));
    // The span "4 6 8" has three parts, so no SpanHead or SpanTail is stored; the rectangle is
    // still kept.
    EXPECT_EQ(s["blanks"].toMap(), QVariantMap({{"Rect", "{{1,2},{3,4}}"}}));
    // ", " leaves empty parts: the text is kept as it stands.
    EXPECT_EQ(s["spaced"].toMap(), QVariantMap({{"Rect", "10, 20, 30, 40"}}));
    // Both "twice" slices are read. The later rectangle replaces the earlier one rather than being
    // rejected.
    EXPECT_EQ(s["twice"].toMap()["Rect"], "{{5,5},{2,2}}");
    // The second other.png sheet replaces the first one wholesale; "first" is not merged in.
    EXPECT_EQ(slices("other.png").keys(), QStringList({"second"}));
    // Two sheets: sheet.png and other.png. The sheet without a filename is not counted.
    EXPECT_EQ(manager.sheetFileNames().size(), 2);
    // The warnings come in document order, one per problem found.
    EXPECT_EQ(log, QStringList({
                       "warning: unexpected span format: blanks: 4 6 8",
                       "warning: unexpected rect format: spaced: 10, 20, 30, 40",
                       "warning: unexpected span format: spaced: 4, 6",
                       "warning: unexpected slice name is nil",
                       "warning: unexpected sheet file name is nil",
                   }));
}

// A description that fails to parse, or a file that cannot be read, must leave both the dictionary
// and the log as they were.
TEST_F(SliceManagerTest, DescriptionThatDoesNotParseChangesNothing) {
    manager.loadSliceConfigFile(
        write("good.xml",
              R"(<s><sheet filename="sheet.png"><slice id="a" rect="0,0,1,1"/></sheet></s>)"));
    // This document lacks its closing </s>. Its rectangle "1, 1,1,1" would have caused a warning
    // if it were applied slice by slice, so the empty log shows nothing from a failed parse is
    // used.
    manager.loadSliceConfigFile(write(
        "bad.xml", R"(<s><sheet filename="sheet.png"><slice id="b" rect="1, 1,1,1"/></sheet>)"));
    // Mismatched tags: the sheet element is never closed.
    manager.loadSliceConfigFile(write("worse.xml", "<s><sheet filename='x.png'></s>"));
    // A missing file, an empty name and a folder are each refused without a log line.
    manager.loadSliceConfigFile(folder.file("missing.xml"));
    manager.loadSliceConfigFile(QString());
    manager.loadSliceConfigFile(folder.path());
    EXPECT_EQ(slices("sheet.png").keys(), QStringList({"a"}));
    EXPECT_EQ(manager.sheetFileNames(), QStringList({"sheet.png"}));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

// Cuts are measured from the sheet's top-left corner, even though the platform's source rectangles
// count from the bottom.
TEST_F(SliceManagerTest, CutsFromTheTopLeftOfTheSheet) {
    write("ImageSlice.xml", R"(<s><sheet filename="sheet.png">
        <slice id="r" rect="10,20,30,40"/>
        <slice id="spaced" rect="60, 60, 10, 10"/>
        <slice id="edge" rect="90,90,20,20"/>
        <slice id="flat" rect="0,0,0,10"/>
        <slice id="short" rect="0,0,10"/>
        <slice id="norect"/>
    </sheet></s>)");
    // The description is loaded and applied before each pixel check.
    manager.load();

    // Bottom-left, the platform's source rectangle is (10, 40, 30, 40): the same pixels.
    EXPECT_EQ(flippedRect(QRectF(10, 20, 30, 40), 100), QRectF(10, 40, 30, 40));
    // The cut spans sheet rows 20 to 59. Local row 29 is sheet row 49, the last red row. Local row
    // 30 is sheet row 50, the first blue row.
    const QImage r = manager.slice("r", "sheet.png");
    ASSERT_EQ(r.size(), QSize(30, 40));
    EXPECT_EQ(r.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(r.pixelColor(29, 29), QColor(Qt::red));
    EXPECT_EQ(r.pixelColor(0, 30), QColor(Qt::blue));
    EXPECT_EQ(r.pixelColor(29, 39), QColor(Qt::blue));

    // A rectangle kept as written after its warning still cuts.
    EXPECT_EQ(manager.slice("spaced", "sheet.png").pixelColor(5, 5), QColor(Qt::white));
    // Past the sheet's edge the cut is transparent.
    const QImage edge = manager.slice("edge", "sheet.png");
    ASSERT_EQ(edge.size(), QSize(20, 20));
    EXPECT_EQ(edge.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(edge.pixelColor(15, 15).alpha(), 0);

    // Each cut is a picture of its own: painting on one changes neither the sheet nor another.
    QImage mine = manager.slice("r", "sheet.png");
    // Filling this copy must not reach r, the sheet, or later cuts; the next two checks show that.
    mine.fill(Qt::black);
    EXPECT_EQ(r.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(manager.slice("r", "sheet.png").pixelColor(0, 0), QColor(Qt::red));
    // A cut outlives a reload of the description.
    manager.load();
    EXPECT_EQ(r.pixelColor(0, 30), QColor(Qt::blue));

    // Loading logged warnings, for example for "spaced". Clearing the log lets the last check show
    // that cutting itself never logs.
    log.clear();
    // "flat" has zero width, "short" has three numbers, "norect" has no rectangle and "unknown" is
    // not in the sheet. Each gives a null image.
    for (const char* name : {"flat", "short", "norect", "unknown"}) {
        EXPECT_TRUE(manager.slice(name, "sheet.png").isNull()) << name;
    }
    EXPECT_TRUE(manager.slice("r", "unknown.png").isNull());
    EXPECT_TRUE(log.isEmpty());
}

// A sheet saved with a colour table, as a packager's optimiser may leave it, cuts in colour.
TEST_F(SliceManagerTest, APaletteSheetCutsTheColoursItShows) {
    QImage sheet = quadrants();
    // Makes the colour table hold a see-through entry, so alpha survives the conversion.
    sheet.setPixelColor(99, 99, Qt::transparent); // a see-through entry keeps the alpha
    const QImage palette = sheet.convertToFormat(QImage::Format_Indexed8);
    ASSERT_GT(palette.colorCount(), 0);
    ASSERT_TRUE(palette.save(folder.file("palette.png"), "PNG"));
    // Confirms the file really stays indexed on disk, so the load goes through the palette path.
    ASSERT_EQ(QImage(folder.file("palette.png")).format(), QImage::Format_Indexed8);
    write("ImageSlice.xml", R"(<s><sheet filename="palette.png">
        <slice id="r" rect="10,20,30,40"/></sheet></s>)");
    manager.load();
    const QImage r = manager.slice("r", "palette.png");
    ASSERT_EQ(r.size(), QSize(30, 40));
    EXPECT_EQ(r.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(r.pixelColor(29, 39), QColor(Qt::blue));
}

// Sheets decoded on workers while windows cut from them: every cut sees the whole sheet.
TEST_F(SliceManagerTest, CutsWhileTheSheetsDecodeInTheBackground) {
    // A large sheet takes longer to decode, which widens the window in which cuts meet a decode
    // still in progress.
    QImage big(1200, 900, QImage::Format_ARGB32);
    big.fill(Qt::green);
    ASSERT_TRUE(big.save(folder.file("big.png"), "PNG"));
    write("ImageSlice.xml", R"(<s><sheet filename="sheet.png"><slice id="r" rect="10,20,30,40"/>
        </sheet><sheet filename="big.png"><slice id="g" rect="1100,800,100,100"/></sheet></s>)");
    manager.load();
    // Starts decoding on worker threads; the cutting threads below start right away and race it.
    manager.decodeInBackground();
    std::vector<std::thread> cutters;
    std::atomic<int> whole{0};
    // Four threads each cut one slice from each sheet and count only cuts of full size with the
    // right colour.
    for (int i = 0; i < 4; ++i)
        cutters.emplace_back([&] {
            const QImage r = manager.slice("r", "sheet.png");
            const QImage g = manager.slice("g", "big.png");
            if (r.size() == QSize(30, 40) && r.pixelColor(0, 0) == QColor(Qt::red) &&
                g.size() == QSize(100, 100) && g.pixelColor(99, 99) == QColor(Qt::green))
                ++whole;
        });
    for (std::thread& t : cutters)
        t.join();
    // Every thread saw a whole cut; none saw a partly decoded sheet.
    EXPECT_EQ(whole, 4);
    // Waits for the detached decoding threads to finish before the fixture's folder goes away.
    EXPECT_TRUE(velmora::foundation::Thread::waitForDetached(5000));
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

// A sheet whose picture is missing or cannot be decoded keeps its slices in the dictionary but
// gives null cuts. Other sheets are unaffected.
TEST_F(SliceManagerTest, SheetsWithoutAPictureKeepTheirSlicesButCutNothing) {
    write("broken.png", "not a picture at all");
    write("ImageSlice.xml", R"(<s>
        <sheet filename="absent.png"><slice id="a" rect="0,0,1,1"/></sheet>
        <sheet filename="broken.png"><slice id="b" rect="0,0,1,1"/></sheet>
        <sheet filename="sheet.png"><slice id="c" rect="0,0,1,1"/></sheet>
    </s>)");
    manager.load();
    // A missing picture is reported by bare name; an undecodable one is reported by full path
    // (next check).
    EXPECT_TRUE(log.contains("image file not exist.(absent.png)"));
    EXPECT_TRUE(log.contains("warning load image Failed![" + folder.file("broken.png") + "]"));
    EXPECT_EQ(slices("absent.png").keys(), QStringList({"a"}));
    // No "Image" entry is stored for a sheet whose picture could not be loaded.
    EXPECT_FALSE(manager.sheetRecord("absent.png").contains("Image"));
    EXPECT_TRUE(manager.slice("a", "absent.png").isNull());
    EXPECT_TRUE(manager.slice("b", "broken.png").isNull());
    EXPECT_FALSE(manager.slice("c", "sheet.png").isNull());

    // A reload starts from an empty dictionary.
    write("ImageSlice.xml", R"(<s><sheet filename="sheet.png"/></s>)");
    manager.load();
    EXPECT_EQ(manager.sheetFileNames(), QStringList({"sheet.png"}));
}

TEST_F(SliceManagerTest, ResourcePathsAndRectangleTexts) {
    // A name with dots inside its stem must resolve like any other file.
    write("hardware_3.5mm.png", "x");
    write("plain", "x");
    EXPECT_EQ(IMSliceManager::resourcePath("hardware_3.5mm.png"),
              folder.file("hardware_3.5mm.png"));
    EXPECT_EQ(IMSliceManager::resourcePath("plain"), folder.file("plain"));
    EXPECT_TRUE(IMSliceManager::resourcePath("missing.png").isEmpty());
    // A name that would lead out of the resource folder gives an empty path, even though the
    // target exists.
    EXPECT_TRUE(IMSliceManager::resourcePath("../plain").isEmpty());

    // The braced form takes decimals and negative numbers.
    EXPECT_EQ(rectFromString("{{1.5,-2},{3,4}}"), QRectF(1.5, -2, 3, 4));
    // Commas, semicolons and blanks mix freely. The first four of the five numbers are used.
    EXPECT_EQ(rectFromString("1, 2; 3 4 5"), QRectF(1, 2, 3, 4));
    // Fewer than four numbers give no rectangle.
    EXPECT_FALSE(rectFromString("1,2,3").has_value());
    EXPECT_FALSE(rectFromString("").has_value());
}

} // namespace
