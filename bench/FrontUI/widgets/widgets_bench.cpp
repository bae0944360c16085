// Start-up of the slices (reading the description, decoding the sheets, cutting every slice
// once) against decoding the five sheets alone; painting 10,000 list rows whose cell draws a
// slice against rows of plain text.

#include "FrontUI/widgets/common_text_field_cell.h"
#include "FrontUI/widgets/slice_manager.h"

#include "support/floor_report.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <vector>

namespace widgets = velmora::widgets;

namespace {

const QStringList kSheets = {"controll.png", "alldevice.png", "hardware_30pin.png",
                             "hardware_3.5mm.png", "hardware_non.png"};
constexpr int kRows = 10000;

// Decodes each sheet once per iteration, with no slicing, as the baseline for slice start-up.
void DecodeSheetsFloor(benchmark::State& state) {
    for (auto _ : state) {
        // Kept to the end of the run, as the slice manager keeps its sheets.
        std::vector<QImage> sheets;
        for (const QString& sheet : kSheets) {
            sheets.push_back(QImageReader(widgets::IMSliceManager::resourcePath(sheet)).read());
            // Touching the pixel data keeps the decode from being optimised away.
            benchmark::DoNotOptimize(sheets.back().constBits());
        }
    }
}

// The slice and sheet pairs are gathered once, before timing starts, from a separate manager. Each
// timed iteration therefore covers only a fresh load plus one cut per pair.
void SlicesAtStartup(benchmark::State& state) {
    std::vector<std::pair<QString, QString>> all;
    {
        widgets::IMSliceManager names;
        names.load();
        for (const QString& sheet : kSheets) {
            const QStringList slices =
                names.sheetRecord(sheet).value(QStringLiteral("Slices")).toMap().keys();
            for (const QString& slice : slices) {
                all.emplace_back(slice, sheet);
            }
        }
    }
    for (auto _ : state) {
        // A new manager each iteration, so no slice cut in an earlier iteration is reused.
        widgets::IMSliceManager manager;
        manager.load();
        for (const auto& [slice, sheet] : all) {
            QImage image = manager.slice(slice, sheet);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    // Reports how many slices each iteration cut, so the time can be read per slice.
    state.counters["slices"] = double(all.size());
}

// Rows as the track list paints them: one delegate call per row into the same surface.
void paintRows(benchmark::State& state, QAbstractItemDelegate& delegate,
               QStandardItemModel& model) {
    // Every row paints into the same 320 by 20 surface at the same place. Only delegate cost is
    // measured, not the cost of a growing image.
    QImage surface(320, 20, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 320, 20);
    option.state = QStyle::State_Enabled;
    option.features = QStyleOptionViewItem::HasDisplay;
    // One painter per iteration, ended when the iteration ends, as a view does once per paint.
    for (auto _ : state) {
        QPainter painter(&surface);
        for (int row = 0; row < kRows; ++row) {
            delegate.paint(&painter, option, model.index(row, 0));
        }
    }
}

// Both models are built lazily on first use and kept for the process, so building them falls
// outside the loop that paints them. The empty-row check makes later calls return the same model.
QStandardItemModel& rows(bool withSlice) {
    static QStandardItemModel plain, sliced;
    QStandardItemModel& model = withSlice ? sliced : plain;
    if (model.rowCount() == 0) {
        widgets::IMSliceManager manager;
        manager.load();
        // Views keep their slices: the cut happens once, not per row.
        const QPixmap play = QPixmap::fromImage(manager.slice("Icon_Play", "controll.png"));
        for (int row = 0; row < kRows; ++row) {
            auto* item =
                new QStandardItem(QStringLiteral("Track %1 - Artist %2").arg(row).arg(row % 97));
            if (withSlice) {
                item->setData(play, Qt::DecorationRole);
                // Rows alternate backgrounds: row 0 gets the light blue-grey, row 1 white, and so
                // on.
                item->setData(QBrush(row % 2 ? Qt::white : QColor(0xf0, 0xf3, 0xf7)),
                              Qt::BackgroundRole);
            }
            model.appendRow(item);
        }
    }
    return model;
}

// The baseline is Qt's standard delegate drawing text only.
void PlainRowsFloor(benchmark::State& state) {
    QStyledItemDelegate delegate;
    paintRows(state, delegate, rows(false));
}

// The same rows drawn by the application's cell, which also draws the play slice and the row
// background.
void SliceRows(benchmark::State& state) {
    widgets::CommonTextFieldCell delegate;
    paintRows(state, delegate, rows(true));
}

BENCHMARK(DecodeSheetsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(SlicesAtStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRowsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(SliceRows)->Unit(benchmark::kMillisecond);

} // namespace

// Falls back to the offscreen platform when none is set, so the benchmark runs without a display.
// The slice start-up may take 1.5 times the sheet decode, and slice rows twice the plain rows.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"SlicesAtStartup", "DecodeSheetsFloor", 1.5}, {"SliceRows", "PlainRowsFloor", 2.0}});
}
