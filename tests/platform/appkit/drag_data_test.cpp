/*
 * Tests the drag support in appkit. It checks that encodeTransferItems and decodeTransferItems
 * round-trip nested item maps with each value's stored type, and that decoding rejects malformed,
 * too deep or too large input as a whole. It checks that TransferMimeData carries items, file
 * paths and a file promise whose handler works only on the original object, not on a copy of its
 * bytes. It also checks how dragOrigin classifies a drop's source widget, and how a count badge
 * picks and draws its slice. The helpers build the inputs, and expectSame compares results
 * recursively.
 */
#include "platform/appkit/drag_badge.h"
#include "platform/appkit/drag_data.h"

#include "platform/foundation/values.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

// The nested fileMsg mixes int, unsigned and long long values, so a round trip that changed any
// number type would fail expectSame.
QVariantMap trackItem() {
    QVariantMap fileMsg{{"filename", QStringLiteral("Song")},
                        {"fileartist", QStringLiteral("Artist")},
                        {"filerating", QVariant(60)},
                        {"fileplaycount", QVariant(7u)},
                        {"fileyear", QVariant(1999LL)}};
    return {{"type", QStringLiteral("Device")},
            {"categoryID", QStringLiteral("12")},
            {"fileID", QStringLiteral("3456789012345678")},
            {"categoryKind", QStringLiteral("Music")},
            {"deviceID", QStringLiteral("000A27001A2B3C4D")},
            {"fileMsg", fileMsg}};
}

// Covers short, float, double, bool and the foundation null value, and a long long of 2^53 + 1,
// which a double cannot hold exactly.
QVariantMap dvdTitle() {
    return {{"type", QStringLiteral("Mac")},
            {"path", QStringLiteral("/media/disc/VIDEO_TS/VTS_01_0.IFO")},
            {"programIndex", QVariant(2)},
            {"selectAudio", QVariant(0)},
            {"selectSubtitle", QVariant(-1)},
            {"TitleIndex", QVariant(static_cast<short>(1))},
            {"DVDTitleName", QStringLiteral("Title 1")},
            {"aspect", QVariant(1.5f)},
            {"length", QVariant(5025.25)},
            {"bytes", QVariant(9007199254740993LL)},
            {"mark", QVariant(true)},
            {"nothing", foundation::null()}};
}

// Same keys, same values, same stored types, all the way down.
void expectSame(const QVariant& a, const QVariant& b, const QString& where) {
    // Type ids are compared before values, so 7u coming back as a plain int fails here even though
    // the numbers are equal.
    ASSERT_EQ(a.typeId(), b.typeId()) << where.toStdString();
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        // QVariantMap keys come back sorted, so equal key lists mean the same set of keys.
        ASSERT_EQ(ma.keys(), mb.keys()) << where.toStdString();
        for (auto it = ma.begin(); it != ma.end(); ++it) {
            // Each level appends its key to where, so a failure names the path down to the value
            // that differs.
            expectSame(it.value(), mb.value(it.key()), where + "/" + it.key());
        }
    } else if (!foundation::isNull(a)) {
        // Null values are skipped after the type check, because their types already matched.
        EXPECT_EQ(a, b) << where.toStdString();
    }
}

TEST(DragData, ItemsComeBackWithTheirKeysAndNumberTypes) {
    const QVariantList items{trackItem(), dvdTitle()};
    const QVariantList back = decodeTransferItems(encodeTransferItems(items));
    ASSERT_EQ(back.size(), 2);
    expectSame(QVariant(items), QVariant(back), QStringLiteral("items"));
    // -1 comes back as a negative int.
    EXPECT_EQ(back[1].toMap()["selectSubtitle"].toInt(), -1);
    // The value above 2^53 survives exactly.
    EXPECT_EQ(back[1].toMap()["bytes"].toLongLong(), 9007199254740993LL);
    EXPECT_TRUE(foundation::isNull(back[1].toMap()["nothing"]));
}

TEST(DragData, BadOrOversizedDataGivesNoItems) {
    const QByteArray good = encodeTransferItems({trackItem()});
    EXPECT_EQ(decodeTransferItems(good).size(), 1);
    // None of these inputs yields an item: empty input, text that is not JSON, an object where a
    // list is expected, and entries with a bad tag, a bad or missing value or an unknown tag. Also
    // rejected are a list whose second item is bad although its first is fine, and a good payload
    // cut in half.
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("not json"), QByteArray("{}"),
          QByteArray("[[\"s\",\"loose text\"]]"), QByteArray("[[\"m\",{\"a\":[\"i\",1.5]}]]"),
          QByteArray("[[\"m\",{\"a\":[\"i\",4294967296]}]]"),
          QByteArray("[[\"m\",{\"a\":[\"z\",1]}]]"), QByteArray("[[\"m\",{\"a\":[\"i\"]}]]"),
          QByteArray("[[\"m\",{}],[\"m\",{\"a\":[\"q\",\"12x\"]}]]"), good.left(good.size() / 2)}) {
        EXPECT_TRUE(decodeTransferItems(bad).isEmpty()) << bad.toStdString();
    }
    // Nested past the depth limit.
    QByteArray deep = "[\"m\",{}]";
    // Wraps kMaxTransferDragDepth + 2 layers of "a" around a map, and places the result under a
    // map key, so the nesting exceeds the limit.
    for (int i = 0; i < kMaxTransferDragDepth + 2; ++i) {
        deep = "[\"a\",[" + deep + "]]";
    }
    EXPECT_TRUE(decodeTransferItems("[[\"m\",{\"d\":" + deep + "}]]").isEmpty());
    QByteArray huge = good;
    // Trailing spaces keep the JSON valid, so only the byte limit can reject this input.
    huge.append(QByteArray(kMaxTransferDragBytes, ' '));
    EXPECT_TRUE(decodeTransferItems(huge).isEmpty());
}

TEST(DragData, MimeDataCarriesItemsFilesAndThePromise) {
    TransferMimeData data;
    data.setTransferItems({trackItem()});
    data.setFilePaths({QStringLiteral("/tmp/a b.mp3"), QStringLiteral("/tmp/c.avi")});
    QStringList folders;
    // The handler records each folder it is given and returns an empty list, which
    // fulfilFilePromise passes back.
    data.setFilePromise({QStringLiteral("fake.txt")}, [&folders](const QString& folder) {
        folders.append(folder);
        return QStringList();
    });
    EXPECT_TRUE(data.hasFormat(TransferDragMimeType));
    EXPECT_EQ(transferItems(&data).size(), 1);
    EXPECT_EQ(filePaths(&data), QStringList({"/tmp/a b.mp3", "/tmp/c.avi"}));
    EXPECT_EQ(promisedFileNames(&data), QStringList({"fake.txt"}));
    EXPECT_TRUE(fulfilFilePromise(&data, QStringLiteral("/home/u/Desktop")).isEmpty());
    EXPECT_EQ(folders, QStringList({"/home/u/Desktop"}));

    // The same bytes from another program: the items read, but no handler travels.
    QMimeData foreign;
    // Only the bytes are copied into a plain QMimeData; the handler stays behind in data.
    foreign.setData(TransferDragMimeType, data.data(TransferDragMimeType));
    foreign.setData(FilePromiseMimeType, data.data(FilePromiseMimeType));
    EXPECT_EQ(transferItems(&foreign).size(), 1);
    EXPECT_TRUE(fulfilFilePromise(&foreign, QStringLiteral("/x")).isEmpty());
    // The folder count stays at one, so fulfilling the foreign copy never called the handler.
    EXPECT_EQ(folders.size(), 1);
    EXPECT_TRUE(transferItems(nullptr).isEmpty());
}

// A null source is Outside; the view itself or a widget inside it (the viewport) is SameView; an
// unrelated widget, or even the view's own parent, is OtherView.
TEST(DragData, DropsTellInsideFromOutside) {
    QWidget pane;
    QWidget view(&pane);
    QWidget viewport(&view);
    QWidget other;
    EXPECT_EQ(dragOrigin(nullptr, &view), DragOrigin::Outside);
    EXPECT_EQ(dragOrigin(&view, &view), DragOrigin::SameView);
    EXPECT_EQ(dragOrigin(&viewport, &view), DragOrigin::SameView);
    EXPECT_EQ(dragOrigin(&other, &view), DragOrigin::OtherView);
    EXPECT_EQ(dragOrigin(&pane, &view), DragOrigin::OtherView);
}

// The list and grid table: 2 to 9999 on the four slices, the red plate from 10000.
BadgeRule listRule() {
    // Each row maps an inclusive count range to a slice name and a text rectangle. The last row
    // has an empty rectangle, and counts below 2 match no row.
    return badgeRuleFromTable(
        {{2, 9, {QStringLiteral("Drag_BG_One"), QRectF(24, 2, 20, 20)}},
         {10, 99, {QStringLiteral("Drag_BG_Two"), QRectF(24, 2, 20, 20)}},
         {100, 999, {QStringLiteral("Drag_BG_Three"), QRectF(24, 2, 30, 20)}},
         {1000, 9999, {QStringLiteral("Drag_BG_Four"), QRectF(24, 2, 30, 20)}},
         {10000, INT_MAX, {QStringLiteral("Drag_BG"), QRectF()}}},
        std::nullopt);
}

// Stands in for the slice sheet: Drag_BG is 80 wide, names ending in One are 48 and the rest 60,
// all 24 high and filled dark blue so that white text can be counted.
QImage slice(const QString& name) {
    const int width = name == "Drag_BG" ? 80 : name.endsWith("One") ? 48 : 60;
    QImage image(width, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 160));
    return image;
}

// Counts near-white pixels inside the area, bounds included; this is how the tests detect drawn
// digits.
int whitePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    }
    return count;
}

TEST(DragBadge, EachCountBoundaryPicksItsSlice) {
    const BadgeRule rule = listRule();
    const std::pair<int, const char*> cases[] = {{2, "Drag_BG_One"},     {9, "Drag_BG_One"},
                                                 {10, "Drag_BG_Two"},    {99, "Drag_BG_Two"},
                                                 {100, "Drag_BG_Three"}, {999, "Drag_BG_Three"},
                                                 {1000, "Drag_BG_Four"}, {9999, "Drag_BG_Four"},
                                                 {10000, "Drag_BG"},     {120000, "Drag_BG"}};
    for (const auto& [count, name] : cases) {
        ASSERT_TRUE(rule(count)) << count;
        EXPECT_EQ(rule(count)->sliceName, QString::fromLatin1(name)) << count;
    }
    // Below the table's first row there is no rule, so a count of 1 gets a null badge.
    EXPECT_FALSE(rule(1));
    EXPECT_FALSE(rule(0));
    EXPECT_TRUE(drawCountBadge(1, rule, slice).isNull());
}

TEST(DragBadge, TheCountIsDrawnInItsTextRectangle) {
    // 9 falls in the 2 to 9 row, so the 48-wide Drag_BG_One slice is used.
    const QImage nine = drawCountBadge(9, listRule(), slice);
    ASSERT_EQ(nine.size(), QSize(48, 24));
    // (24, 2, 20, 20) from the bottom-left is (24, 2, 20, 20) from the top in a 24 high slice.
    EXPECT_GT(whitePixels(nine, QRect(24, 2, 20, 20)), 5);
    // Nothing white appears left of the text rectangle.
    EXPECT_EQ(whitePixels(nine, QRect(0, 0, 22, 24)), 0);

    const QImage plate = drawCountBadge(10000, listRule(), slice);
    ASSERT_EQ(plate.size(), QSize(80, 24));
    EXPECT_GT(whitePixels(plate, plate.rect()), 5);
    // The sheet's plate is blue, but the test expects red near its bottom edge, so the drawing
    // paints the red itself.
    const QColor red = plate.pixelColor(10, plate.height() - 2);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.blue(), 60);

    // A slice the sheet does not have gives no badge.
    EXPECT_TRUE(drawCountBadge(5, listRule(), [](const QString&) { return QImage(); }).isNull());
}

} // namespace
} // namespace velmora::appkit
