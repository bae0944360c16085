/*
 * Tests ImageBrowserView and its model against one Source object that serves as data source,
 * delegate and drop delegate and records each call it gets. Items either hand over an image or a
 * file path. The model reads, scales and caches pictures off the GUI thread, keyed by uid and
 * version, so the tests ask once and then spin the run loop with runLoopUntil until the cache
 * fills. Other tests cover cell layout, selection, double clicks, drag start and drop entry,
 * caption drawing, and how fittedTextKeepingEnd and readScaledPicture behave.
 */
#include "platform/appkit/fitted_text.h"
#include "platform/appkit/image_browser.h"

#include "platform/foundation/run_loop.h"
#include "support/scoped_env.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

// Each override returns a field as it is set, except the title, which is "title " followed by the
// uid; drawn captions therefore depend on the uid.
struct Item : ImageBrowserItem {
    QString uid;
    QVariant representation;
    ImageRepresentationType type = ImageRepresentationType::Image;
    quint64 version = 0;
    QString imageUID() const override { return uid; }
    ImageRepresentationType imageRepresentationType() const override { return type; }
    QVariant imageRepresentation() const override { return representation; }
    QString imageTitle() const override { return QStringLiteral("title ") + uid; }
    quint64 imageVersion() const override { return version; }
};

// calls records delegate and drop callbacks in order, and written sums the indexes the view asked
// it to write.
struct Source : ImageBrowserDataSource, ImageBrowserDelegate, ImageBrowserDropDelegate {
    std::vector<std::shared_ptr<Item>> items;
    std::vector<QString> calls;
    int written = 0;

    int numberOfItemsInImageBrowser(ImageBrowserView*) override { return int(items.size()); }
    // There is no bounds check; the view must ask only for indexes below the count.
    std::shared_ptr<ImageBrowserItem> imageBrowserItemAtIndex(ImageBrowserView*, int i) override {
        return items[i];
    }
    int numberOfGroupsInImageBrowser(ImageBrowserView*) override { return 1; }
    // A single group spans every item, so groups() has size 1 whatever the count.
    ImageBrowserGroup imageBrowserGroupAtIndex(ImageBrowserView*, int) override {
        return {0, int(items.size()), QStringLiteral("All"), 1};
    }
    // Counts the indexes it is asked for and returns 0, after which the view is expected not to
    // start a drag.
    int imageBrowserWriteItemsAtIndexes(ImageBrowserView*, const QList<int>& indexes,
                                        TransferMimeData*) override {
        written += int(indexes.size());
        return 0;
    }
    void imageBrowserSelectionDidChange(ImageBrowserView*) override {
        calls.push_back(QStringLiteral("selection"));
    }
    void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView*, int index) override {
        calls.push_back(QStringLiteral("double %1").arg(index));
    }
    Qt::DropAction draggingEntered(ImageBrowserView*, const QMimeData* data,
                                   const QObject* source) override {
        // The view's drag source is null for a drop from another program, and the log marks it
        // outside.
        calls.push_back(QStringLiteral("entered %1").arg(source == nullptr ? "outside" : "inside"));
        // Only data carrying URLs is accepted, as a copy.
        return data->hasUrls() ? Qt::CopyAction : Qt::IgnoreAction;
    }
};

// side defaults to 32; the test expects a 600 side to come back shrunk to kThumbnailSide square.
std::shared_ptr<Item> imageItem(const QString& uid, QColor colour, int side = 32) {
    auto item = std::make_shared<Item>();
    item->uid = uid;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    item->representation = image;
    return item;
}

// The representation is only a path, so the model must read the file itself.
std::shared_ptr<Item> pathItem(const QString& uid, const QString& path) {
    auto item = std::make_shared<Item>();
    item->uid = uid;
    item->type = ImageRepresentationType::Path;
    item->representation = path;
    return item;
}

// Asking for PictureRole returns what is cached now and may start a read; an empty QImage means
// not ready or not readable.
QImage pictureOf(ImageBrowserView& view, int row) {
    auto* model = view.browserModel();
    return model->data(model->index(row), ImageBrowserModel::PictureRole).value<QImage>();
}

TEST(ImageBrowser, PathPicturesAreReadScaledOnAWorkerAndKeptByUidAndVersion) {
    velmora::testing::TempFolder folder;
    QImage big(1000, 500, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(folder.file("big.png")));
    Source source;
    // Rows 1 and 2 share uid "p" and version 0, so they should share one read and one cached
    // picture.
    source.items = {imageItem("a", Qt::blue), pathItem("p", folder.file("big.png")),
                    pathItem("p", folder.file("big.png")),
                    pathItem("missing", folder.file("none.png")),
                    imageItem("huge", Qt::green, 600)};
    ImageBrowserView view;
    view.setDataSource(&source);
    view.reloadData();
    ASSERT_EQ(view.numberOfItems(), 5);
    ASSERT_EQ(view.groups().size(), 1u);

    EXPECT_EQ(pictureOf(view, 0).pixelColor(1, 1), QColor(Qt::blue));
    // Not yet read: the first ask starts the read, the twin does not start another.
    EXPECT_TRUE(pictureOf(view, 1).isNull());
    EXPECT_TRUE(pictureOf(view, 2).isNull());
    EXPECT_TRUE(pictureOf(view, 3).isNull());
    EXPECT_TRUE(pictureOf(view, 4).isNull());
    // Five rows give four cache entries, because the twin shares the entry for "p".
    ASSERT_TRUE(
        foundation::runLoopUntil([&] { return view.browserModel()->cachedPictures() == 4; }, 5000));
    // The 1000 x 500 picture keeps its 2:1 shape: it is kThumbnailSide wide and half that high.
    EXPECT_EQ(pictureOf(view, 1).size(), QSize(kThumbnailSide, kThumbnailSide / 2));
    // Equal cacheKey values show that both rows hold the very same QImage.
    EXPECT_EQ(pictureOf(view, 1).cacheKey(), pictureOf(view, 2).cacheKey());
    EXPECT_TRUE(pictureOf(view, 3).isNull());
    EXPECT_EQ(pictureOf(view, 4).size(), QSize(kThumbnailSide, kThumbnailSide));

    // A new version is read again.
    source.items[1]->version = 2;
    // Changing the version makes the cached picture stale, so it is dropped and read again.
    view.reloadData();
    EXPECT_TRUE(pictureOf(view, 1).isNull());
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !pictureOf(view, 1).isNull(); }, 5000));
}

// Opening a FIFO for reading blocks until a writer appears. Six pipes named like JPEG files must
// still settle to null pictures without keeping any thread of the global QThreadPool busy, while
// the real files still load.
TEST(ImageBrowser, PipesNamedLikePicturesHoldNoReaderAndLeaveTheSharedPoolAlone) {
    velmora::testing::TempFolder folder;
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(folder.file("a.png")));
    ASSERT_TRUE(small.save(folder.file("b.jpg")));
    Source source;
    for (int i = 0; i < 6; ++i) {
        const QString pipe = folder.file(QStringLiteral("x%1.jpg").arg(i));
        // mkfifo with mode 0600 creates the pipes in place of picture files.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        source.items.push_back(pathItem(pipe, pipe));
    }
    source.items.push_back(pathItem("a", folder.file("a.png")));
    source.items.push_back(pathItem("b", folder.file("b.jpg")));
    ImageBrowserView view;
    view.setDataSource(&source);
    view.reloadData();
    // The returned pictures are ignored; asking only starts the reads.
    for (int row = 0; row < view.numberOfItems(); ++row) {
        pictureOf(view, row);
    }
    // The result is kept rather than asserted now, so the pipe cleanup below runs even if waiting
    // timed out.
    const bool settled =
        foundation::runLoopUntil([&] { return view.browserModel()->cachedPictures() == 8; }, 5000);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // Let a reader stuck on a pipe go, so that the run can end either way.
    for (int i = 0; i < 6; ++i) {
        // Per POSIX, a nonblocking open for writing fails when no reader holds the pipe; when one
        // does, it succeeds, and the close gives that reader end of file.
        const int fd = ::open(QFile::encodeName(folder.file(QStringLiteral("x%1.jpg").arg(i))),
                              O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ASSERT_TRUE(settled) << "pictures read: " << view.browserModel()->cachedPictures();
    EXPECT_TRUE(pictureOf(view, 0).isNull());
    // The real pictures come back at their own 40 x 20.
    EXPECT_EQ(pictureOf(view, 6).size(), QSize(40, 20));
    EXPECT_EQ(pictureOf(view, 7).size(), QSize(40, 20));
}

TEST(ImageBrowser, CellsSelectionAndDelegateCalls) {
    Source source;
    for (int i = 0; i < 20; ++i) {
        source.items.push_back(imageItem(QString::number(i), Qt::gray));
    }
    ImageBrowserView view;
    view.setDataSource(&source);
    view.setDelegate(&source);
    view.resize(500, 300);
    view.show();
    view.reloadData();
    view.setIntercellSpacing(QSize(10, 10));
    // Zoom 0.4 is expected to give 89 x 89 cells; zoomValue then reads back about 0.39, not
    // exactly 0.4.
    view.setZoomValue(0.4);
    EXPECT_EQ(view.cellSize(), QSize(89, 89));
    EXPECT_NEAR(view.zoomValue(), 0.39, 0.01);
    view.setCellSize(QSize(100, 100));
    QApplication::processEvents();
    const QRect first = view.itemFrameAtIndex(0);
    const QRect second = view.itemFrameAtIndex(1);
    EXPECT_GE(first.width(), 100);
    // Neighbouring cells are 100 wide with 10 of spacing, so their left edges are 110 apart.
    EXPECT_EQ(second.left() - first.left(), 110);
    EXPECT_EQ(view.indexOfItemAtPoint(second.center()), 1);
    // The bottom-right corner of the view is expected to be empty space, which gives -1.
    EXPECT_EQ(view.indexOfItemAtPoint(QPoint(495, 295)), -1);
    // Index 20 is one past the last item and has no frame.
    EXPECT_TRUE(view.itemFrameAtIndex(20).isEmpty());
    EXPECT_FALSE(view.visibleItemIndexes().contains(19));

    // Indexes come back sorted. false replaces the selection and true adds to it, and each call
    // tells the delegate once.
    view.setSelectionIndexes({3, 1}, false);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1, 3}));
    view.setSelectionIndexes({7}, true);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1, 3, 7}));
    EXPECT_EQ(source.calls, std::vector<QString>({"selection", "selection"}));
    view.scrollIndexToVisible(19);
    QApplication::processEvents();
    EXPECT_TRUE(view.visibleItemIndexes().contains(19));

    // Captions cut by a narrow cell are whole in the tip.
    EXPECT_EQ(view.browserModel()->data(view.browserModel()->index(2), Qt::ToolTipRole),
              QStringLiteral("title 2"));

    // Emitting the signal directly stands in for a real double click; the delegate gets the row.
    emit view.doubleClicked(view.browserModel()->index(5));
    EXPECT_EQ(source.calls.back(), QStringLiteral("double 5"));

    // Fewer items keep the selection that still fits.
    source.items.resize(4);
    view.reloadData();
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1, 3}));

    // A data source that writes nothing starts no drag.
    EXPECT_FALSE(view.startDragOfIndexes({1, 3}));
    EXPECT_EQ(source.written, 2);
}

// A caption holding a line break is drawn on one line, the break as a space.
// A tile just wide enough for its song count shows the count whole, not the artist and the
// count cut together ("Vari…ongs").
TEST(FittedText, ACountKeptAtTheEndShowsAloneWhereItFitsWithoutTheSpaceBeforeIt) {
    // The width is exactly that of the count alone, and the last argument keeps 12 trailing
    // characters (the count plus its leading space). Since " 3,141 songs" is wider, the space is
    // dropped rather than the count cut.
    const QFontMetrics metrics{QFont()};
    const QString count = QStringLiteral("3,141 songs");
    const QString subtitle = QStringLiteral("Various Artists ") + count;
    const int width = metrics.horizontalAdvance(count);
    ASSERT_GT(metrics.horizontalAdvance(QLatin1Char(' ') + count), width);
    EXPECT_EQ(fittedTextKeepingEnd(subtitle, metrics, width, count.size() + 1), count);
    // Narrower still, the count keeps its number first.
    const QString narrow = fittedTextKeepingEnd(subtitle, metrics, width * 2 / 3, count.size() + 1);
    EXPECT_TRUE(narrow.startsWith(QStringLiteral("3,1"))) << narrow.toStdString();
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
}

// A movie's "length   size" in a narrow cell: the blanks give way first, then the length, so
// the size stays readable ("0:0… KB" before).
TEST(FittedText, ASizeAfterALengthShowsWholeWhereTheCellIsNarrow) {
    const QFontMetrics metrics{QFont()};
    const QString subtitle = QStringLiteral("0:05   158 KB");
    const QString closed = QStringLiteral("0:05 158 KB");
    const qsizetype size = QStringLiteral("158 KB").size();
    // The width fits the text with its three blanks closed to one. The blanks are squeezed before
    // any character is cut, whether the size is protected or not.
    const int width = metrics.horizontalAdvance(closed);
    ASSERT_GT(metrics.horizontalAdvance(subtitle), width);
    EXPECT_EQ(fittedTextKeepingEnd(subtitle, metrics, width, size), closed);
    EXPECT_EQ(fittedTextKeepingEnd(subtitle, metrics, width, 0), closed);
    // Four pixels narrower, the length is cut instead, and the size stays whole at the end.
    const QString narrow = fittedTextKeepingEnd(subtitle, metrics, width - 4, size);
    EXPECT_TRUE(narrow.endsWith(QStringLiteral("158 KB"))) << narrow.toStdString();
}

TEST(ImageBrowser, ACaptionWithALineBreakIsDrawnOnOneLine) {
    // Renders a one-item view to an image; the uid becomes part of the caption, so the images
    // differ only by caption.
    const auto drawn = [](const QString& uid) {
        Source source;
        source.items = {imageItem(uid, Qt::blue)};
        ImageBrowserView view;
        view.setDataSource(&source);
        view.resize(200, 220);
        view.reloadData();
        view.show();
        QApplication::processEvents();
        return view.grab().toImage();
    };
    EXPECT_TRUE(drawn(QStringLiteral("one\ntwo")) == drawn(QStringLiteral("one two")));
    // The underscore case must differ from the space case, which shows the caption is drawn at
    // all.
    EXPECT_FALSE(drawn(QStringLiteral("one two")) == drawn(QStringLiteral("one_two")))
        << "the caption is not drawn at all";
}

TEST(ImageBrowser, DropsGoToTheDraggingDestinationDelegate) {
    Source source;
    ImageBrowserView view;
    view.setDraggingDestinationDelegate(&source);
    view.resize(200, 200);
    view.show();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.mp3")});
    // A synthetic event has no drag source inside the program, so the delegate sees it as coming
    // from outside.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(source.calls.back(), QStringLiteral("entered outside"));
    QMimeData text;
    text.setText(QStringLiteral("x"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &refused);
    // Text without URLs gets IgnoreAction from the delegate, so the event stays refused.
    EXPECT_FALSE(refused.isAccepted());
}

TEST(ImageBrowserPictures, PictureNamedWithAnotherFormatsExtensionStillShows) {
    // Pictures saved from the web often carry the wrong extension; their content decides.
    QTemporaryDir dir;
    const QString path = dir.path() + "/photo.jpg";
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    // PNG bytes under a .jpg name must still decode, since the content decides the format.
    ASSERT_TRUE(red.save(path, "PNG"));
    const QImage shown = readScaledPicture(path, 64);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
}

} // namespace
} // namespace velmora::appkit
