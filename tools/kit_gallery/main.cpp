// The interface kit's views side by side, each in a labelled region with gaps between them.
//   kit_gallery [--layout <file.json>]                 show the views; write where they are
//   kit_gallery --check <shot.png> --layout <file>     check a screenshot of them
#include "gallery_check.h"

#include "FrontUI/widgets/capacity_view.h"
#include "FrontUI/widgets/dialogs/window_descriptions.h"
#include "FrontUI/widgets/drag_badges.h"
#include "platform/appkit/animations.h"
#include "platform/appkit/image_browser.h"
#include "platform/appkit/outlets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using namespace velmora;

// The colour GalleryWindow paints behind everything; a screenshot's gaps must match it within 3
// per channel, and each region must differ from it in at least a tenth of its pixels.
const QColor kBackground(0x2b, 0x30, 0x36);
// Six grid regions, three across and two down, one per entry of the views list in showGallery;
// regionRect places index i at column i % 3, row i / 3.
constexpr int kColumns = 3;
constexpr int kRows = 2;
constexpr int kRegionWidth = 380;
constexpr int kRegionHeight = 340;
constexpr int kWideHeight = 140;
constexpr int kGap = 30;
// Each region's top strip holds its white label and the view fills the rest, so a grid view is 340
// - 24 = 316 pixels high.
constexpr int kLabelHeight = 24;

// An image browser item that hands back its own fields; its image goes out as a QImage inside the
// QVariant.
struct Tile : appkit::ImageBrowserItem {
    QString uid;
    QImage image;
    QString title;
    QString subtitle;
    QString imageUID() const override { return uid; }
    appkit::ImageRepresentationType imageRepresentationType() const override {
        return appkit::ImageRepresentationType::Image;
    }
    QVariant imageRepresentation() const override { return image; }
    QString imageTitle() const override { return title; }
    QString imageSubtitle() const override { return subtitle; }
};

// Reports the vector's size and indexes the vector directly, so an index must lie below that
// count.
struct Tiles : appkit::ImageBrowserDataSource {
    std::vector<std::shared_ptr<Tile>> tiles;
    int numberOfItemsInImageBrowser(appkit::ImageBrowserView*) override {
        return int(tiles.size());
    }
    std::shared_ptr<appkit::ImageBrowserItem> imageBrowserItemAtIndex(appkit::ImageBrowserView*,
                                                                      int i) override {
        return tiles[i];
    }
};

// A square of one hue with a disc of the opposite hue over its middle half: hue 200 gives a disc
// of hue 20, and side 120 puts the disc at 30,30 sized 60.
QImage cover(int hue, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(hue, 120, 200));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 200, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(side / 4, side / 4, side / 2, side / 2));
    return image;
}

// Fills tiles with nine albums whose hues step by 40, from 0 to 320; the browser is given the
// address of tiles, which showGallery keeps alive until exec returns.
QWidget* imageBrowser(QWidget* parent, Tiles& tiles) {
    for (int i = 0; i < 9; ++i) {
        auto tile = std::make_shared<Tile>();
        tile->uid = QString::number(i);
        tile->image = cover(i * 40, 120);
        tile->title = QStringLiteral("Album %1").arg(i + 1);
        tile->subtitle = QStringLiteral("%1 songs").arg(3 + i);
        tiles.tiles.push_back(tile);
    }
    auto* browser = new appkit::ImageBrowserView(parent);
    browser->setDataSource(&tiles);
    browser->setCellSize(QSize(100, 100));
    browser->reloadData();
    browser->setSelectionIndexes({4}, false);
    return browser;
}

QWidget* badges(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setAutoFillBackground(true);
    row->setPalette(QPalette(QColor(236, 236, 236)));
    auto* layout = new QHBoxLayout(row);
    // Counts from one digit to five, so badges of each width appear side by side.
    for (int count : {5, 42, 120, 1200, 12000}) {
        auto* label = new QLabel(row);
        label->setPixmap(QPixmap::fromImage(widgets::listDragBadge(count)));
        layout->addWidget(label);
    }
    return row;
}

QWidget* alert(QWidget* parent) {
    // The box sizes itself; its container keeps it inside the region.
    auto* area = new QWidget(parent);
    area->setAutoFillBackground(true);
    auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                QStringLiteral("Make sure the device is managed by hand,\n"
                                               "then click Continue."),
                                QMessageBox::NoButton, area, Qt::Widget);
    QPushButton* proceed = box->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The disabled Continue button is the held-back button the region's label names.
    proceed->setEnabled(false);
    // The box makes itself a dialog window whatever flags it was given.
    box->setWindowFlags(Qt::Widget);
    box->move(0, 0);
    box->show();
    return area;
}

QWidget* embedded(QDialog* dialog, QWidget* parent) {
    // Turns a top-level dialog into a child widget of parent, which then owns and deletes it.
    dialog->setParent(parent, Qt::Widget);
    dialog->setAutoFillBackground(true);
    return dialog;
}

QWidget* loadingSheet(QWidget* parent) {
    // Built without a parent and then embedded; its message label and progress bar are found by
    // their outlet names and set to a fixed text and 40 of 100.
    QDialog* sheet = widgets::buildLoadingSheetWindow(nullptr);
    appkit::findOutlet<QLabel>(sheet, "txtMessage_")->setText(QStringLiteral("Reading the device"));
    auto* bar = appkit::findOutlet<QProgressBar>(sheet, "indicator");
    bar->setRange(0, 100);
    bar->setValue(40);
    return embedded(sheet, parent);
}

// A light area with a painted 128-pixel tile on the left and, beside it, a NoTitleWindow made from
// appkit::snapshotOfWindow of snapshotSource.
QWidget* tileAndEffect(QWidget* parent, QWidget* snapshotSource) {
    auto* area = new QWidget(parent);
    area->setAutoFillBackground(true);
    area->setPalette(QPalette(QColor(236, 236, 236)));
    QImage tile(128, 128, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.drawImage(QRect(16, 0, 96, 96), cover(200, 96));
        // Below the cover, a white strip with a grey outline whose inner 118 pixels are filled
        // green for 59, about half.
        painter.fillRect(QRect(4, 108, 120, 16), Qt::white);
        painter.setPen(Qt::gray);
        painter.drawRect(QRect(4, 108, 119, 15));
        painter.fillRect(QRect(5, 109, 59, 14), QColor(40, 170, 60));
    }
    auto* tileLabel = new QLabel(area);
    tileLabel->setPixmap(QPixmap::fromImage(tile));
    tileLabel->setGeometry(10, 10, 128, 128);
    auto* effect = new appkit::NoTitleWindow(appkit::snapshotOfWindow(snapshotSource), area);
    effect->setWindowFlags(Qt::Widget);
    effect->setGeometry(160, 20, 190, 160);
    return area;
}

QWidget* capacityBar(QWidget* parent) {
    auto* view = new widgets::CapacityView(parent);
    view->refreshCapacityView({{"totalSize", 29.8},
                               {"audioSize", 9.1},
                               {"videoSize", 6.4},
                               {"photoSize", 1.2},
                               {"freeSize", 11.5}});
    return view;
}

// Paints the gaps itself, so the views keep their own palettes.
class GalleryWindow : public QWidget {
public:
    GalleryWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    // Only the window fills with kBackground; each view that sets autoFillBackground paints its
    // own palette over its part.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kBackground); }
};

QRect regionRect(int index) {
    const int column = index % kColumns;
    const int row = index / kColumns;
    // For index 4: column 1, row 1, so the region starts at 30 + 410 = 440, 30 + 370 = 400.
    return {kGap + column * (kRegionWidth + kGap), kGap + row * (kRegionHeight + kGap),
            kRegionWidth, kRegionHeight};
}

int showGallery(const QString& layoutPath) {
    GalleryWindow window;
    // Width 30 + 3 × 410 = 1260; height 30 + 2 × 370 for the grid, plus 140 and 30 for the wide
    // row, gives 940.
    window.setFixedSize(kGap + kColumns * (kRegionWidth + kGap),
                        kGap + kRows * (kRegionHeight + kGap) + kWideHeight + kGap);
    window.move(0, 0);

    Tiles tiles;
    // One entry per grid region in index order; the last has no builder because it needs the first
    // view, made by then, as its snapshot source.
    std::vector<std::pair<QString, std::function<QWidget*(QWidget*)>>> views = {
        {"Image browser", [&](QWidget* p) { return imageBrowser(p, tiles); }},
        {"Drag badges", badges},
        {"Alert with a held-back button", alert},
        {"Loading sheet", loadingSheet},
        {"Backup dialog",
         [](QWidget* p) { return embedded(widgets::buildBackupDevicedialogbox(nullptr), p); }},
        {"Taskbar tile and effect window", nullptr}};
    gallery::Layout layout;
    layout.background = kBackground;
    QWidget* firstView = nullptr;
    for (int i = 0; i < int(views.size()); ++i) {
        const QRect rect = regionRect(i);
        auto* label = new QLabel(views[i].first, &window);
        label->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        label->setGeometry(rect.x(), rect.y(), rect.width(), kLabelHeight);
        // A null builder takes tileAndEffect with firstView, which is set only once index 0 has
        // run.
        QWidget* view =
            views[i].second ? views[i].second(&window) : tileAndEffect(&window, firstView);
        view->setGeometry(rect.x(), rect.y() + kLabelHeight, rect.width(),
                          rect.height() - kLabelHeight);
        // Dialogs made into children stay hidden until told.
        view->show();
        if (firstView == nullptr) {
            firstView = view;
        }
        // The recorded region is the whole cell, label included, so the label's pixels count as
        // drawn in the blank check.
        layout.regions.push_back({views[i].first, rect});
    }
    // The capacity bar is wider than a column: it gets a row of its own below the grid.
    const int gridHeight = kRows * (kRegionHeight + kGap);
    // Here 30, 770, 1200 × 140: it starts after the grid and its last gap, and spans the window
    // less the side gaps.
    const QRect wide(kGap, gridHeight + kGap, window.width() - 2 * kGap, kWideHeight);
    {
        auto* label = new QLabel(QStringLiteral("Capacity bar"), &window);
        label->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        label->setGeometry(wide.x(), wide.y(), wide.width(), kLabelHeight);
        auto* area = new QWidget(&window);
        area->setAutoFillBackground(true);
        area->setGeometry(wide.adjusted(0, kLabelHeight, 0, 0));
        QWidget* bar = capacityBar(area);
        // Centres the bar vertically in the 116-pixel area below the label.
        bar->move(0, (area->height() - bar->height()) / 2);
        area->show();
        layout.regions.push_back({QStringLiteral("Capacity bar"), wide});
    }
    // The strips between and around the regions.
    const QSize size = window.size();
    // Four vertical strips at x = 0, 410, 820 and 1230, each 30 wide and 770 high, down to the
    // wide row.
    for (int c = 0; c <= kColumns; ++c) {
        layout.gaps.push_back({c * (kRegionWidth + kGap), 0, kGap, gridHeight + kGap});
    }
    // Three horizontal strips at y = 0, 370 and 740, across the whole width.
    for (int r = 0; r <= kRows; ++r) {
        layout.gaps.push_back({0, r * (kRegionHeight + kGap), size.width(), kGap});
    }
    // Strips below the wide row (y 910 to 940) and to its left and right, so every pixel outside a
    // region is in some gap.
    layout.gaps.push_back({0, wide.bottom() + 1, size.width(), kGap});
    layout.gaps.push_back({0, wide.y(), kGap, wide.height()});
    layout.gaps.push_back({wide.right() + 1, wide.y(), kGap, wide.height()});
    window.show();
    if (!layoutPath.isEmpty()) {
        // Waits half a second after show() before reading the window's screen origin; the layout
        // is written in screen coordinates, as a shot of the whole screen needs.
        QTimer::singleShot(500, [&] {
            const QPoint origin = window.mapToGlobal(QPoint(0, 0));
            gallery::Layout onScreen = layout;
            for (auto& region : onScreen.regions) {
                region.rect.translate(origin);
            }
            for (auto& gap : onScreen.gaps) {
                gap.translate(origin);
            }
            // On success the gallery stays up; only a failed write ends the run, with status 1.
            if (!gallery::writeLayout(onScreen, layoutPath)) {
                std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(layoutPath));
                QApplication::exit(1);
            }
        });
    }
    // The timer's lambda holds window and layout by reference; both live until exec returns here.
    return QApplication::exec();
}

int check(const QString& shotPath, const QString& layoutPath) {
    gallery::Layout layout;
    // Fails on a missing or empty --layout, an invalid background or no regions.
    if (!gallery::readLayout(layoutPath, layout)) {
        std::fprintf(stderr, "kit_gallery: no layout in %s\n", qPrintable(layoutPath));
        return 1;
    }
    const QImage shot(shotPath);
    if (shot.isNull()) {
        std::fprintf(stderr, "kit_gallery: cannot read %s\n", qPrintable(shotPath));
        return 1;
    }
    const QStringList problems = gallery::checkScreenshot(shot, layout);
    for (const auto& region : layout.regions) {
        std::printf("region %s at %d,%d\n", qPrintable(region.name), region.rect.x(),
                    region.rect.y());
    }
    for (const QString& problem : problems) {
        std::printf("FAIL %s\n", qPrintable(problem));
    }
    std::printf("%zu regions, %zu gaps: %s\n", layout.regions.size(), layout.gaps.size(),
                problems.isEmpty() ? "ok" : "failed");
    // Exit status 0 only when no region or gap reported a problem.
    return problems.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"layout", "Where the regions are (written, or read by --check).", "file"});
    parser.addOption({"check", "Check a screenshot against the layout.", "png"});
    parser.addHelpOption();
    parser.process(app);
    // --check never shows the gallery; without it, the gallery runs and writes a layout only when
    // --layout is given.
    if (parser.isSet("check")) {
        return check(parser.value("check"), parser.value("layout"));
    }
    return showGallery(parser.value("layout"));
}
