/*
 * Builds the transfer windows in code and keeps each in step with its controller. A constructor
 * lays out named children at design frames scaled to the desktop font, wires the buttons to
 * controller methods, installs its own refresh as the controller's viewChanged and refreshes once.
 * After that, refresh reads the controller's view and pushes every field into children found by
 * object name, so the names given at construction must match the ones refresh looks up. The
 * failed-transfer dialog is built once from its logic and run modally. The animation view drives
 * its own timer from the view it is handed.
 */
#include "FrontUI/transfer/windows/windows.h"

#include "FrontUI/transfer/windows/window_support.h"

#include "platform/appkit/geometry.h"
#include "platform/appkit/outlets.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/localization.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::transfer_windows {

using appkit::findOutlet;
using appkit::makeOutlet;
using support::tr;

namespace {

// The frames below are laid out for text lines of this many pixels; on a desktop with larger
// fonts every frame grows alike, so that no text is cut.
constexpr double kDesignLineHeight = 15.0;

// Ratio of the font's line height to 15 px, never below 1. Example: a line height of 18 gives 1.2,
// so a 480×290 window becomes 576×348; a height of 13 gives 1, so frames never shrink.
double designScale(const QWidget* window) {
    return std::max(1.0, QFontMetricsF(window->font()).height() / kDesignLineHeight);
}

// Scales position and size alike. Example: with k = 1.2, (20, 108, 440, 18) becomes (24, 129.6,
// 528, 21.6).
QRectF scaled(double k, double x, double y, double w, double h) {
    return {x * k, y * k, w * k, h * k};
}

// Without auto fill the palette's Window colour would not be painted behind the children.
void whiteBackground(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

QLabel* label(QWidget* parent, const char* name, const QRectF& frame) {
    auto* l = makeOutlet<QLabel>(parent, QString::fromLatin1(name), frame, 0);
    // The windows' texts name files and devices.
    appkit::setShownText(l, {});
    // Long file and device names then break onto further lines inside the frame instead of running
    // past it.
    l->setWordWrap(true);
    return l;
}

// The title is localised here; refresh may replace it later, as it does for the pause button.
QPushButton* button(QWidget* parent, const char* name, const QRectF& frame, const char* title) {
    return makeOutlet<QPushButton>(parent, QString::fromLatin1(name), frame, 0, tr(title));
}

// A null image clears the picture and turns scaling off; any other image is stretched to the
// label's frame.
void showPicture(QLabel* label, const QImage& image) {
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    label->setScaledContents(!image.isNull());
}

// A frame given from the bottom-left moved to the origin (in design points), keeping its size.
void moveTo(QWidget* child, QPoint origin, double k) {
    // Keeps the current pixel size, which is already scaled, and scales only the origin. The
    // conversion uses the parent's current height, so the parent must already have its size.
    const QRect now = child->geometry();
    child->setGeometry(
        appkit::toTopLeft(QRectF(origin.x() * k, origin.y() * k, now.width(), now.height()),
                          child->parentWidget()->height()));
}

} // namespace

// Paints only white over its whole rect.
void IndicatorView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::white);
}

// The timer is the view's child, so it goes with it. 40 ms gives 25 frames a second, and with 50
// frames one loop of the flying files takes two seconds.
TransferAnimationView::TransferAnimationView(QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(40);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        // Wraps at 50 so that frame_ / 50 in paintEvent is a phase from 0 to 0.98.
        frame_ = (frame_ + 1) % 50;
        update();
    });
}

void TransferAnimationView::setInputs(const TransferWindowView& view) {
    inputs_ = view;
    // Files fly while a transfer runs; the analysis holds them still.
    const bool fly = view.visible && view.flyEnable.value_or(true) && view.percent.isEmpty();
    // Starting an active QTimer restarts it, so the guard keeps repeated refreshes from pushing
    // the next tick back.
    if (fly && !timer_->isActive())
        timer_->start();
    else if (!fly)
        timer_->stop();
    // Repaints even when frozen, so new pictures or a new percentage appear at once.
    update();
}

void TransferAnimationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    const double w = width(), h = height();
    // The smaller of 80% of the height and 30% of the width. Example: 440×148 gives min(118.4,
    // 132) = 118.4.
    const double side = std::min(h * 0.8, w * 0.3);
    // Offsets run from -1 to 1 across the view, y upwards.
    const auto place = [&](QPointF offset) {
        // Example: in 440×148, offset (-0.6, 0) centres at (88, 74), and (1, 1) centres at the
        // top-right corner.
        const QPointF centre(w / 2 + offset.x() * w / 2, h / 2 - offset.y() * h / 2);
        return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
    };
    const QRectF src = place(inputs_.srcOffset);
    // While a percentage shows, the destination is pinned at (0.6, -0.04) whatever dstOffset says.
    const QRectF dst = place(inputs_.percent.isEmpty() ? inputs_.dstOffset : QPointF(0.6, -0.04));
    for (const auto& [image, frame] : {std::pair{inputs_.srcImage, src}, {inputs_.dstImage, dst}}) {
        // Without a picture, a grey rounded placeholder is drawn, narrowed by 15% of the side on
        // the left and on the right.
        if (image.isNull()) {
            painter.setPen(QColor(0xb0, 0xb0, 0xb0));
            painter.setBrush(QColor(0xe8, 0xe8, 0xe8));
            painter.drawRoundedRect(frame.adjusted(side * 0.15, 0, -side * 0.15, 0), 8, 8);
        } else {
            painter.drawImage(frame, image);
        }
    }
    const QPointF from(src.right(), src.center().y()), to(dst.left(), dst.center().y());
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < 5; ++k) {
        // Five dots spaced a fifth of the path apart. Their opacity is 80 at either end and 255
        // midway. Example: frame_ 10, k 2 gives t = 0.6 and alpha 80 + 175 × 0.8 = 220.
        const double t = std::fmod(frame_ / 50.0 + k / 5.0, 1.0);
        painter.setBrush(QColor(0x3a, 0x8e, 0xe6, int(80 + 175 * (1 - std::abs(t - 0.5) * 2))));
        painter.drawEllipse(from + (to - from) * t, 4, 4);
    }
    if (!inputs_.percent.isEmpty()) {
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPointSize(16);
        font.setBold(true);
        painter.setFont(font);
        // Above the path of the moving files, never over them.
        const QRectF band(from.x(), 0, std::max(0.0, to.x() - from.x()), from.y() - 8);
        painter.drawText(band, Qt::AlignHCenter | Qt::AlignBottom, inputs_.percent);
    }
}

// The window keeps a reference to the controller and the controller's viewChanged captures this
// window, so each must stay alive while the other can call it. Children are created before the
// first refresh because refresh finds them by name.
TransferAndConvertWindow::TransferAndConvertWindow(TransferAndConvertWndCtl& ctl, QWidget* parent)
    : QWidget(parent), ctl_(ctl) {
    setObjectName(QStringLiteral("TransferAndConvertWndCtl"));
    const double k = designScale(this);
    resize(qRound(480 * k), qRound(290 * k));
    appkit::centreOnScreen(this);
    whiteBackground(this);
    makeOutlet<IndicatorView>(this, QStringLiteral("indicatorView_"), scaled(k, 0, 0, 480, 290),
                              18);
    makeOutlet<TransferAnimationView>(this, QStringLiteral("animView_"),
                                      scaled(k, 20, 132, 440, 148), 2);
    auto* progress =
        makeOutlet<QProgressBar>(this, QStringLiteral("progress_"), scaled(k, 20, 108, 440, 18), 2);
    progress->setTextVisible(false);
    label(this, "statusText_", scaled(k, 20, 82, 440, 22));
    label(this, "unplugText_", scaled(k, 20, 42, 440, 36));
    auto* pause = button(this, "btnPause_", scaled(k, 280, 8, 90, 28), "Pause");
    auto* cancel = button(this, "btnCancel_", scaled(k, 375, 8, 90, 28), "Cancel");
    QObject::connect(pause, &QPushButton::clicked, this, [this] { ctl_.btn_pause_clicked(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { ctl_.btn_cancel_clicked(); });
    // Assigning replaces any callback the controller held before.
    ctl_.viewChanged = [this] { refresh(); };
    refresh();
}

void TransferAndConvertWindow::refresh() {
    const TransferWindowView& v = ctl_.view();
    setWindowTitle(v.title);
    findOutlet<TransferAnimationView>(this, QStringLiteral("animView_"))->setInputs(v);
    auto* progress = findOutlet<QProgressBar>(this, QStringLiteral("progress_"));
    progress->setHidden(v.progressHidden);
    // A range of 0 to 0 makes QProgressBar show a busy indicator; otherwise the value is truncated
    // to an int percent.
    progress->setRange(0, v.progressIndeterminate ? 0 : 100);
    progress->setValue(int(v.progressValue));
    findOutlet<QLabel>(this, QStringLiteral("statusText_"))->setText(v.statusText);
    findOutlet<QLabel>(this, QStringLiteral("unplugText_"))->setText(v.unplugHint);
    auto* pause = findOutlet<QPushButton>(this, QStringLiteral("btnPause_"));
    pause->setHidden(v.pauseHidden);
    pause->setText(v.pauseTitle);
    findOutlet<QPushButton>(this, QStringLiteral("btnCancel_"))->setEnabled(v.cancelEnabled);
    // The window is shown, raised and activated only on the hidden-to-visible change, so later
    // refreshes do not steal focus.
    if (v.visible && !isVisible()) {
        show();
        raise();
        activateWindow();
    } else if (!v.visible && isVisible()) {
        hide();
    }
}

// Each column's identifier is read from its header item's UserRole, which makeFileTable sets, so
// tables built any other way get empty identifiers. All rows are rebuilt on every call, and the
// cells are enabled but neither selectable nor editable.
void fillTable(QTableWidget* table, const QVariantList& rows) {
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row)
        for (int col = 0; col < table->columnCount(); ++col) {
            const QString id = table->horizontalHeaderItem(col)->data(Qt::UserRole).toString();
            auto* item = new QTableWidgetItem(cellText(rows, row, id));
            item->setFlags(Qt::ItemIsEnabled);
            // A text wider than its column is read whole under the pointer.
            item->setToolTip(appkit::toolTipText(item->text()));
            table->setItem(row, col, item);
        }
}

// ids and titles share one order, so withReason NO keeps just the name and kind columns. The name
// column stretches.
QTableWidget* makeFileTable(QWidget* parent, const QString& name, const QRectF& frame,
                            bool withReason) {
    const int columns = withReason ? 3 : 2;
    auto* table = makeOutlet<QTableWidget>(parent, name, frame, 0, 0, columns);
    const char* ids[] = {kRowFileName, kRowFileKind, kRowReason};
    const char* titles[] = {"Name", "Kind", "Reason"};
    for (int col = 0; col < columns; ++col) {
        auto* header = new QTableWidgetItem(tr(titles[col]));
        header->setData(Qt::UserRole, QString::fromLatin1(ids[col]));
        table->setHorizontalHeaderItem(col, header);
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setFocusPolicy(Qt::NoFocus); // refuses first responder
    table->setSelectionMode(QAbstractItemView::NoSelection);
    return table;
}

// The caller owns the returned dialog unless the parent takes it.
QDialog* buildTransferFailedWindow(const TransferFailedClueOnWnd& logic, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("TransferFailedClueOnWnd"));
    dialog->setWindowTitle(tr("Files Not Transferred"));
    const double k = designScale(dialog);
    dialog->resize(qRound(520 * k), qRound(300 * k));
    whiteBackground(dialog);
    label(dialog, "textField_", scaled(k, 20, 262, 480, 28))->setText(logic.headline());
    auto* table =
        makeFileTable(dialog, QStringLiteral("tableView_"), scaled(k, 20, 50, 480, 205), true);
    fillTable(table, logic.rows());
    // The kind column fits its contents, and the name and reason columns share the width that is
    // left.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // A reason longer than its column wraps onto lines of its own row.
    table->setWordWrap(true);
    // Sized once the columns have settled: the stretched ones are resized one after another.
    QObject::connect(
        table->horizontalHeader(), &QHeaderView::sectionResized, table,
        [table] { table->resizeRowsToContents(); }, Qt::QueuedConnection);
    // Marked as the default button; done(0) ends exec with result 0.
    auto* ok = button(dialog, "btnOK_", scaled(k, 410, 12, 90, 28), "OK");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    return dialog;
}

// With no parent, the dialog is made application-modal to block every window. exec waits for OK or
// a close, and the dialog is deleted here because nothing else owns it.
void presentTransferFailedWindow(TransferFailedClueOnWnd& logic) {
    QDialog* dialog = buildTransferFailedWindow(logic, nullptr);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    delete dialog;
}

IncompleteTransferWindow::IncompleteTransferWindow(TransferNotCompletedWinCrl& ctl, QWidget* parent)
    : QWidget(parent), ctl_(ctl) {
    setObjectName(QStringLiteral("IncompleteTransfer"));
    // Kept for refresh, whose moveTo calls must use the same factor as the frames set up here.
    const double k = scale_ = designScale(this);
    resize(qRound(560 * k), qRound(300 * k));
    appkit::centreOnScreen(this);
    whiteBackground(this);
    makeOutlet<QLabel>(this, QStringLiteral("imageView_"), scaled(k, 25, 80, 180, 180), 0);
    showPicture(
        makeOutlet<QLabel>(this, QStringLiteral("directImage_"), scaled(k, 210, 150, 24, 24), 0),
        {});
    label(this, "titleField_", scaled(k, 25, 60, 180, 20))->setAlignment(Qt::AlignCenter);
    label(this, "textField_", scaled(k, 25, 264, 510, 32));
    label(this, "deviceLoseText_", scaled(k, 25, 6, 315, 52));
    makeFileTable(this, QStringLiteral("tableView_"), scaled(k, 240, 60, 295, 200));
    auto* start = button(this, "btnStart_", scaled(k, 445, 14, 90, 28), "Start");
    // The "Give Up" button carries the outlet name btnCancel_.
    auto* giveUp = button(this, "btnCancel_", scaled(k, 350, 14, 90, 28), "Give Up");
    QObject::connect(start, &QPushButton::clicked, this, [this] { ctl_.StartBtnClicked(); });
    QObject::connect(giveUp, &QPushButton::clicked, this, [this] { ctl_.CancelBtnClicked(); });
    ctl_.viewChanged = [this] { refresh(); };
    refresh();
}

void IncompleteTransferWindow::refresh() {
    const ResumeView& v = ctl_.view();
    auto* image = findOutlet<QLabel>(this, QStringLiteral("imageView_"));
    showPicture(image, v.image);
    auto* title = findOutlet<QLabel>(this, QStringLiteral("titleField_"));
    title->setText(v.titleField);
    findOutlet<QLabel>(this, QStringLiteral("textField_"))->setText(v.textField);
    findOutlet<QLabel>(this, QStringLiteral("deviceLoseText_"))->setText(v.deviceLoseText);
    auto* table = findOutlet<QTableWidget>(this, QStringLiteral("tableView_"));
    fillTable(table, v.rows);
    // The table, image and title move to the origins the controller gives only while there are
    // rows; with none they stay where they last were.
    if (!v.rows.isEmpty()) {
        moveTo(table, v.scrollOrigin, scale_);
        moveTo(image, v.imageOrigin, scale_);
        moveTo(title, v.titleOrigin, scale_);
    }
    auto* start = findOutlet<QPushButton>(this, QStringLiteral("btnStart_"));
    start->setEnabled(v.startEnabled);
    // Drawn as the default button only while the controller highlights it.
    start->setDefault(v.startHighlighted);
    if (v.visible && !isVisible())
        show();
    else if (!v.visible && isVisible())
        close();
}

void IncompleteTransferWindow::closeEvent(QCloseEvent* event) {
    // Reached from the title bar's close box and from close in refresh alike; the base class then
    // accepts the event.
    ctl_.closeBoxClicked();
    QWidget::closeEvent(event);
}

// Unlike the incomplete-transfer window, it stores no scale and moves no children after layout.
WaitForTransferWindow::WaitForTransferWindow(ConvertOverWaitForTransfer& ctl, QWidget* parent)
    : QWidget(parent), ctl_(ctl) {
    setObjectName(QStringLiteral("ConvertOverWaitForTransfer"));
    const double k = designScale(this);
    resize(qRound(560 * k), qRound(320 * k));
    appkit::centreOnScreen(this);
    whiteBackground(this);
    makeOutlet<QLabel>(this, QStringLiteral("imageView_"), scaled(k, 25, 100, 160, 160), 0);
    makeOutlet<QLabel>(this, QStringLiteral("directImage_"), scaled(k, 195, 170, 24, 24), 0);
    label(this, "titleField_", scaled(k, 25, 76, 160, 20))->setAlignment(Qt::AlignCenter);
    label(this, "textField_", scaled(k, 25, 270, 510, 44));
    label(this, "littleTextField_", scaled(k, 25, 42, 510, 34));
    makeFileTable(this, QStringLiteral("tableView_"), scaled(k, 230, 82, 305, 180));
    auto* giveUp = button(this, "btnGiveUp_", scaled(k, 310, 8, 110, 28), "Give Up");
    auto* add = button(this, "btnAddToiTunes_", scaled(k, 425, 8, 110, 28), "Add to iTunes");
    QObject::connect(giveUp, &QPushButton::clicked, this, [this] { ctl_.GiveUpButtonClicked(); });
    QObject::connect(add, &QPushButton::clicked, this, [this] { ctl_.AddToiTunesButtonClicked(); });
    ctl_.viewChanged = [this] { refresh(); };
    refresh();
}

void WaitForTransferWindow::refresh() {
    const WaitView& v = ctl_.view();
    showPicture(findOutlet<QLabel>(this, QStringLiteral("imageView_")), v.image);
    showPicture(findOutlet<QLabel>(this, QStringLiteral("directImage_")), v.directImage);
    findOutlet<QLabel>(this, QStringLiteral("titleField_"))->setText(v.titleField);
    findOutlet<QLabel>(this, QStringLiteral("textField_"))->setText(v.textField);
    findOutlet<QLabel>(this, QStringLiteral("littleTextField_"))->setText(v.littleTextField);
    fillTable(findOutlet<QTableWidget>(this, QStringLiteral("tableView_")), v.rows);
    // hide sends no close event, so closeBoxClicked is heard here only when the user closes the
    // window.
    if (v.visible && !isVisible()) {
        show();
        raise();
    } else if (!v.visible && isVisible()) {
        hide();
    }
}

// Tells the controller before the base class accepts the close.
void WaitForTransferWindow::closeEvent(QCloseEvent* event) {
    ctl_.closeBoxClicked();
    QWidget::closeEvent(event);
}

} // namespace velmora::transfer_windows
