/*
 * Implements the track table: a star delegate for ratings, floating play and pause buttons over
 * the "Name" cell, click, key and edit handling, a context menu, and drags into and out of the
 * list. Rows come from a ListRows (the view's own data source or a caller's), and every row lookup
 * goes through FileStubAtIndex. Play and pause are posted as notifications carrying the item under
 * "FileStub". The press handlers record the row and press flags that the release, edit and drag
 * code read later. The drag handlers post the entered, exit and mouse-up notifications, and
 * CommonListScrollerView listens to them to switch auto-scroll off and back on.
 */
#include "FrontUI/browsers/common_list_view.h"

#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/drop_adapter.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/drag_data.h"
#include "platform/appkit/fitted_text.h"
#include "platform/foundation/log.h"

#include <QDesktopServices>
#include <QDrag>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <utility>

namespace velmora::browsers {

namespace {

// Side in pixels of both floating buttons. buttonRectAt also uses it as the inset from the right
// edge of the Name cell.
constexpr int kButtonSide = 16;

// Looks the slice up in "controll.png" through the default slice manager. A missing image gives a
// null QIcon, which tells floatingButton to fall back to text.
QIcon sliceIcon(const QString& name) {
    const QImage image =
        widgets::IMSliceManager::defaultSliceManager().slice(name, QStringLiteral("controll.png"));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// The button is created hidden; showPlayButtonAtRow or showPauseButtonAtRow shows it. NoFocus
// stops a click on it from taking keyboard focus away from the table.
QToolButton* floatingButton(QWidget* parent, const QString& slice, const QString& fallback) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSide, kButtonSide);
    const QIcon icon = sliceIcon(slice);
    if (icon.isNull())
        button->setText(fallback);
    else
        button->setIcon(icon);
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

// Ten points alternate between the outer radius and 0.45 of it, starting straight up (-π/2) and
// stepping 36°. For a 12-pixel box the outer radius is 6 and the inner is 2.7, and the first point
// is 6 pixels above the centre.
QPolygonF starPolygon(const QRectF& box) {
    QPolygonF star;
    const QPointF c = box.center();
    const double r = box.width() / 2.0;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? r * 0.45 : r;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    }
    return star;
}

} // namespace

// --- Stars ------------------------------------------------------------------------------

int RatingDelegate::starsAt(int x, int width) {
    // A cell of zero or negative width, or a click left of the cell, gives no stars.
    if (width <= 0 || x < 0)
        return 0;
    // Each star covers a fifth of the cell, with a minimum of 1 so the division below cannot be by
    // zero. For a width of 100 a star is 20: x=0 gives 1, x=45 gives 3, and x=120 gives 7, which
    // is clamped to 5.
    const int star = width / 5 > 0 ? width / 5 : 1;
    return std::clamp(x / star + 1, 0, 5);
}

void RatingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The background and selection are drawn by the style with the text cleared, so the numeric
    // value never shows under the stars.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const auto item = index.data(Qt::UserRole).value<access::FileStubPtr>();
    const double stars = index.data(Qt::DisplayRole).toDouble();
    // A non-zero rating of kind "computed" is drawn as five outlines with no fill.
    const bool computed =
        item && item->rating() != 0 && item->ratingKind() == QLatin1String("computed");
    // Star side is the row height minus 4, capped at 12. An 18-pixel row gives 14, which becomes
    // 12.
    const double side = std::min<double>(option.rect.height() - 4, 12);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 5; ++i) {
        const QRectF box(option.rect.x() + 2 + i * (side + 1), option.rect.center().y() - side / 2,
                         side, side);
        // Rounds half up: 2.5 gives three full stars and 2.4 gives two.
        const bool full = i < int(stars + 0.5);
        if (!full && !computed)
            continue;
        painter->setPen(QPen(opt.palette.color(QPalette::Text), 1));
        // Stars are filled only when they are full and the rating is not computed.
        painter->setBrush(full && !computed ? opt.palette.color(QPalette::Text) : Qt::NoBrush);
        painter->drawPolygon(starPolygon(box));
    }
    painter->restore();
}

bool RatingDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Any other event is left unhandled (false), so the base delegate still processes it.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    // Clicks count only when the model is a ListRows that enables rating for this row. Any other
    // model never takes a rating click.
    const auto* rows = dynamic_cast<const ListRows*>(model);
    if (!rows || !rows->isRatingEnabled(index.row()))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The click's x position is made relative to the cell's left edge before it is turned into a
    // star count.
    int stars = starsAt(int(mouse->position().x()) - option.rect.x(), option.rect.width());
    // Every click lands on a star: the first star of a one-star rating is how it is cleared.
    if (stars == 1 && std::lround(index.data(Qt::EditRole).toDouble()) == 1)
        stars = 0;
    // The star count is written as a double in EditRole, and setData's result decides whether the
    // click counts as handled.
    return model->setData(index, double(stars), Qt::EditRole);
}

// --- Scrolling ----------------------------------------------------------------------------

CommonListScrollerView::CommonListScrollerView(CommonListView* list) : QObject(list), list_(list) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // While a drag hovers over the list, the flag is cleared and auto-scroll is off.
    center.addObserver(this, kDragMouseEnteredNotification, nullptr, [this](const auto&) {
        foundation::logMessage(QStringLiteral("DragEntered"));
        gIsPerformingDragOperation_ = false;
        list_->setAutoScroll(false);
    });
    // Both the exit and the mouse-up notifications run this, setting the flag again and turning
    // auto-scroll back on.
    const auto release = [this](const foundation::Notification& n) {
        foundation::logMessage(n.name == kDragMouseUpNotification ? QStringLiteral("DragMouseUp")
                                                                  : QStringLiteral("DragExit"));
        gIsPerformingDragOperation_ = true;
        list_->setAutoScroll(true);
    };
    center.addObserver(this, kDragMouseExitNotification, nullptr, release);
    center.addObserver(this, kDragMouseUpNotification, nullptr, release);
}

CommonListScrollerView::~CommonListScrollerView() {
    // Unregisters this object from the three notifications the constructor subscribed to.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// --- The list -----------------------------------------------------------------------------

CommonListView::CommonListView(QWidget* parent)
    : QTableView(parent), dataSource_(new CommonListViewDataSource(this)), rows_(dataSource_),
      scroller_(new CommonListScrollerView(this)) {
    // The view's own data source becomes the model. Both signal connections below exist only in
    // this constructor.
    setModel(dataSource_);
    setUp();
    // Presses are then ignored up to ms after the last recorded input. With the last input at 5000
    // and ms 300, presses stamped up to 5300 are dropped in mousePressEvent.
    connect(dataSource_, &CommonListViewDataSource::editWrittenBack, this,
            [this](qint64 ms) { discardPressesBefore_ = lastInputTimestamp_ + ms; });
    connect(dataSource_, &CommonListViewDataSource::promiseFulfilled, this,
            [this] { clearSelection(); });
}

// No data source here, so dataSource() returns null. rows must be non-null, because the row,
// column and category lookups all dereference it.
CommonListView::CommonListView(QAbstractItemModel* model, ListRows* rows, QWidget* parent)
    : QTableView(parent), dataSource_(nullptr), rows_(rows),
      scroller_(new CommonListScrollerView(this)) {
    setModel(model);
    setUp();
}

// Shared by both constructors and called after setModel, because the modelReset connection at the
// end binds to whichever model is current.
void CommonListView::setUp() {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only on a click on an already selected cell or on the edit key. The edit
    // override filters the click case further.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // No drop indicator is shown; a valid hovering drag gets the highlight frame drawn in
    // paintEvent instead.
    setDropIndicatorShown(false);
    // Mouse tracking sends move events with no button held, which is what lets the play button
    // follow the hovered row.
    setMouseTracking(true);
    // No column until one is clicked: enabling sorts by the indicator's column, and a sort by
    // the check box would stay a key of every reload.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // Tags can hold line breaks; a row shows one line.
    setItemDelegate(new appkit::OneLineDelegate(this));
    setShowGrid(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    // Rows of one height: nothing is measured per row, however many there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // The first column stays where it is: a move from or to index 0 is put back.
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) {
                foundation::logMessage(QStringLiteral("%1, %2").arg(oldVisual).arg(newVisual));
                if (oldVisual != 0 && newVisual != 0)
                    return;
                QSignalBlocker block(horizontalHeader());
                horizontalHeader()->moveSection(newVisual, oldVisual);
            });
    // The text fallbacks are used only when the slice images are missing.
    btnPlay_ = floatingButton(viewport(), QStringLiteral("Icon_Play"), QStringLiteral("▶"));
    btnPause_ = floatingButton(viewport(), QStringLiteral("Icon_Pause"), QStringLiteral("❚❚"));
    connect(btnPlay_, &QToolButton::clicked, this, [this] { clickPlayBtn(); });
    connect(btnPause_, &QToolButton::clicked, this, [this] { clickPauseBtn(); });
    // After a reset the play button is parked off-screen and the pause row is checked against the
    // new row count.
    connect(model(), &QAbstractItemModel::modelReset, this, [this] {
        updateTrackingArea();
        // A reset from elsewhere closed the editor without telling the view.
        if (afterEditing_)
            QMetaObject::invokeMethod(
                this, [this] { runAfterEditing(); }, Qt::QueuedConnection);
    });
}

CommonListView::~CommonListView() = default;

// Passing null leaves the header with whatever selection model it already had.
void CommonListView::setSelectionModel(QItemSelectionModel* selectionModel) {
    QTableView::setSelectionModel(selectionModel);
    // Never selected itself: sharing the rows' selection makes each paint of the header ask,
    // column by column, whether every row is selected, which crawls with thousands selected.
    if (!selectionModel)
        return;
    // The header's model is parented to the header and selects nothing. The one it replaces is
    // deleted.
    auto* own = new QItemSelectionModel(selectionModel->model(), horizontalHeader());
    horizontalHeader()->setSelectionModel(own);
    delete std::exchange(headerSelection_, own);
}

// Only the play button is affected. While disabled, mouseMoveEvent keeps hiding it.
void CommonListView::enableFloatButton(bool enable) {
    bEnableFloatButton_ = enable;
    if (!enable)
        btnPlay_->hide();
}

// Negative rows never get a button. In a "Books" category, rows whose file is not a play type get
// none either; every other row qualifies.
bool CommonListView::isValidRowToShowBtn(int row) const {
    if (row < 0)
        return false;
    const access::CategoryDBPtr category = getCurCategoryDB();
    const access::FileStubPtr item = FileStubAtIndex(row);
    if (category && item && category->categoryKind() == QLatin1String("Books") &&
        !isPlayType(item->quickFilePath()))
        return false;
    return true;
}

// Gives the top-right square of the Name cell in viewport coordinates. With no row or no Name
// column the cell is an empty QRect, so the result sits at (-16, 0), just left of the viewport.
QRect CommonListView::buttonRectAt(int row) const {
    const int nameColumn = rows_->columnOf(QStringLiteral("Name"));
    const QRect cell =
        row >= 0 && nameColumn >= 0 ? visualRect(model()->index(row, nameColumn)) : QRect();
    return QRect(cell.x() + cell.width() - kButtonSide, cell.y(), kButtonSide, kButtonSide);
}

// The button moves even for a negative row (off-screen) without any change to its visibility. It
// is hidden when the pause button is visible at the same y.
void CommonListView::showPlayButtonAtRow(int row) {
    const QRect rect = buttonRectAt(row);
    btnPlay_->move(rect.topLeft());
    if (btnPause_->isVisible() && btnPause_->y() == rect.y()) {
        btnPlay_->hide();
        return;
    }
    if (row >= 0 && !btnPlay_->isVisible())
        btnPlay_->show();
}

void CommonListView::showPauseButtonAtRow(int row, bool show) {
    // pauseRow_ is -1 whenever no pause button is shown; paintEvent and updateTrackingArea rely on
    // this.
    pauseRow_ = show ? row : -1;
    if (!show || row < 0) {
        btnPause_->hide();
        return;
    }
    btnPause_->move(buttonRectAt(row).topLeft());
    btnPause_->show();
    // raise keeps the pause button above the play button, and a play button on the same row is
    // hidden.
    btnPause_->raise();
    if (btnPlay_->isVisible() && btnPlay_->y() == btnPause_->y())
        btnPlay_->hide();
}

void CommonListView::updatePauseButton(const QString& path, bool isPlaying) {
    foundation::logMessage(QStringLiteral("update List Pause button status"));
    if (!isPlaying) {
        showPauseButtonAtRow(-1, false);
        return;
    }
    // A path that is not in the list gives -1, which hides the pause button.
    const int row = rows_->getPlayingItemIndex(path);
    showPauseButtonAtRow(row, row >= 0);
}

// Called after resets and scrolls. The play button goes to (-16, 0); a pause row at or past the
// row count is hidden and cleared.
void CommonListView::updateTrackingArea() {
    showPlayButtonAtRow(-1);
    if (pauseRow_ >= 0)
        showPauseButtonAtRow(pauseRow_, pauseRow_ < model()->rowCount());
}

void CommonListView::post(const QString& name, const access::FileStubPtr& item) {
    // A null item posts nothing. Otherwise the notification goes out on the main thread with this
    // view as sender.
    if (!item)
        return;
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(), name,
                                         this,
                                         {{QStringLiteral("FileStub"), QVariant::fromValue(item)}});
}

// row_ is the last row that was hovered with its button shown, pressed, double-clicked or
// right-clicked. That row is selected before playing.
void CommonListView::clickPlayBtn() {
    const access::FileStubPtr item = FileStubAtIndex(row_);
    if (!item)
        return;
    selectRow(row_);
    foundation::logMessage(QStringLiteral("click play button: %1").arg(item->name()));
    post(kCommonListViewPlayItemNotification, item);
}

void CommonListView::clickPauseBtn() {
    // row_ is preferred, and pauseRow_ is used when no row has been set. The pause button hides
    // whether or not an item was found.
    const access::FileStubPtr item = FileStubAtIndex(row_ >= 0 ? row_ : pauseRow_);
    if (item) {
        foundation::logMessage(QStringLiteral("click pause button: %1").arg(item->name()));
        post(kCommonListViewPauseItemNotification, item);
    }
    btnPause_->hide();
}

// Returns true once the open has been requested; openUrl's own result is not checked.
bool previewIfPdf(const QString& path) {
    if (!isPdfType(path))
        return false;
    // The desktop's default application stands for "Preview".
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}

// Space acts on the lowest selected row only, because selectedRowIndexes sorts ascending.
void CommonListView::keyDownPlay() {
    const std::vector<int> rows = selectedRowIndexes();
    if (rows.empty())
        return;
    const access::FileStubPtr item = FileStubAtIndex(rows.front());
    if (!item)
        return;
    if (previewIfPdf(item->quickFilePath()))
        return;
    foundation::logMessage(QStringLiteral("space key play: %1").arg(item->name()));
    post(kCommonListViewPlayItemNotification, item);
}

void CommonListView::keyDownSeletedCategory() {
    setFocus();
    selectAll();
}

// Needs rows in ascending order. Example: {2,3,4,7} gives two ranges, rows 2–4 and row 7, each
// spanning column 0 to the last column. A repeated row starts a new one-row range, and an empty
// list gives an empty selection.
QItemSelection wholeRowRuns(const QAbstractItemModel& model, const std::vector<int>& rows) {
    QItemSelection selection;
    const int lastColumn = model.columnCount() - 1;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        selection.append(
            QItemSelectionRange(model.index(rows[i], 0), model.index(rows[end - 1], lastColumn)));
        i = end;
    }
    return selection;
}

// Sorted ascending. Empty when there is no selection model.
std::vector<int> CommonListView::selectedRowIndexes() const {
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// True only when a category exists and its deviceType is anything other than "Device".
bool CommonListView::isiTunesOrDeviceView() const {
    const access::CategoryDBPtr category = getCurCategoryDB();
    return category && category->deviceType() != QLatin1String("Device");
}

bool CommonListView::isTypeAudioType(const QString& extension) {
    // The check ignores case, so "MP3" matches. The list also contains "epub".
    static const QStringList audio{"m4a", "m4b", "mp3", "aac", "ac3",  "wma", "mka", "wav", "flac",
                                   "ogg", "ape", "mp2", "amr", "aiff", "aif", "au",  "epub"};
    return audio.contains(extension.toLower());
}

// An empty selection counts as all audio (true). A row with no item makes it false.
bool CommonListView::isAllAudioFiles() const {
    for (int row : selectedRowIndexes()) {
        const access::FileStubPtr item = FileStubAtIndex(row);
        if (!item)
            return false;
        // The cached path when there is one: asking the source blocks per item.
        QString path = item->quickFilePath();
        if (path.isEmpty())
            path = item->filePath();
        if (!isTypeAudioType(QFileInfo(path).suffix()))
            return false;
    }
    return true;
}

// Needs exactly one selected row with a play-type file. Without an isFilePlaying hook, the file
// counts as not playing.
bool CommonListView::isShowPlayItem() const {
    const std::vector<int> rows = selectedRowIndexes();
    if (rows.size() != 1)
        return false;
    const access::FileStubPtr item = FileStubAtIndex(rows.front());
    const QString path = item ? item->quickFilePath() : QString();
    return item && isPlayType(path) && !(hooks_.isFilePlaying && hooks_.isFilePlaying(path));
}

// The mirror of isShowPlayItem: it needs the hook, and the hook must report the file as playing.
bool CommonListView::isShowPauseItem() const {
    const std::vector<int> rows = selectedRowIndexes();
    if (rows.size() != 1)
        return false;
    const access::FileStubPtr item = FileStubAtIndex(rows.front());
    const QString path = item ? item->quickFilePath() : QString();
    return item && isPlayType(path) && hooks_.isFilePlaying && hooks_.isFilePlaying(path);
}

bool CommonListView::isShowtransferItem() const {
    const access::CategoryDBPtr category = getCurCategoryDB();
    if (!category)
        return false;
    const bool library = isiTunesOrDeviceView();
    const bool movies = hooks_.deviceHasMovies && hooks_.deviceHasMovies();
    // For Music, or when the device has movies, a library view always shows the item. Otherwise it
    // is hidden only when selectTabIndex returns 3.
    if (category->categoryKind() == QLatin1String("Music") || movies) {
        if (library)
            return true;
        return !(hooks_.selectTabIndex && hooks_.selectTabIndex() == 3);
    }
    // For other kinds, a library view needs every selected file to be audio, and any other view
    // shows the item.
    return library ? isAllAudioFiles() : true;
}

QMenu* CommonListView::buildContextMenu() {
    // The menu is rebuilt on each call so its items match the current selection. Delete is always
    // added.
    delete rMenu_;
    rMenu_ = new QMenu(this);
    if (isShowPlayItem())
        rMenu_->addAction(QStringLiteral("Play"), this, [this] { clickPlayBtn(); });
    if (isShowPauseItem())
        rMenu_->addAction(QStringLiteral("Pause"), this, [this] { clickPauseBtn(); });
    if (!rMenu_->actions().isEmpty())
        rMenu_->addSeparator();
    if (isShowtransferItem()) {
        rMenu_->addAction(QStringLiteral("Transfer Selection"), this, [this] {
            if (hooks_.transferSelection)
                hooks_.transferSelection();
        });
        rMenu_->addSeparator();
    }
    rMenu_->addAction(QStringLiteral("Delete"), this, [this] {
        if (hooks_.deleteSelection)
            hooks_.deleteSelection();
    });
    return rMenu_;
}

void CommonListView::mouseMoveEvent(QMouseEvent* event) {
    // This timestamp is the base that editWrittenBack adds its delay to.
    lastInputTimestamp_ = qint64(event->timestamp());
    QTableView::mouseMoveEvent(event);
    if (!bEnableFloatButton_) {
        btnPlay_->hide();
        return;
    }
    // rowAt gives -1 below the last row, which isValidRowToShowBtn rejects.
    const int row = rowAt(int(event->position().y()));
    const access::FileStubPtr item = FileStubAtIndex(row);
    const bool playable = item && isPlayType(item->quickFilePath());
    // With judgeByExtension_ on, only play-type files get the button. row_ changes only when the
    // button is shown.
    if (!isValidRowToShowBtn(row) || (judgeByExtension_ && !playable) ||
        row >= model()->rowCount()) {
        btnPlay_->hide();
        return;
    }
    showPlayButtonAtRow(row);
    row_ = row;
}

void CommonListView::leaveEvent(QEvent* event) {
    // The button is moved above the viewport rather than hidden; the next showPlayButtonAtRow
    // moves it back.
    btnPlay_->move(0, -100);
    QTableView::leaveEvent(event);
}

void CommonListView::mousePressEvent(QMouseEvent* event) {
    const qint64 stamp = qint64(event->timestamp());
    // Clicks made while an edit was being written back are dropped.
    if (discardPressesBefore_ > 0 && stamp <= discardPressesBefore_)
        return;
    lastInputTimestamp_ = stamp;
    dragged_ = false;
    setFocus();
    const int row = rowAt(int(event->position().y()));
    // A press below the last row skips the base handler, so the selection stays as it was.
    if (row < 0)
        return;
    row_ = mouseDownRow_ = row;
    // A plain click inside a selection of several rows chooses that row on release (the press
    // may start a drag of them all); only a click on a lone selected row edits.
    pressInMultiSelection_ =
        event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
        selectionModel()->isRowSelected(row, {}) && selectionModel()->selectedRows().size() > 1;
    pressChangesSelection_ =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    QTableView::mousePressEvent(event);
}

// chooseOne is worked out before the base handler runs, because that handler can change the
// selection. It needs a release on the pressed row with no drag started.
void CommonListView::mouseReleaseEvent(QMouseEvent* event) {
    const bool chooseOne =
        pressInMultiSelection_ && !dragged_ && rowAt(int(event->position().y())) == mouseDownRow_;
    QTableView::mouseReleaseEvent(event);
    pressInMultiSelection_ = false;
    if (!chooseOne)
        return;
    const QModelIndex index = model()->index(mouseDownRow_, columnAt(int(event->position().x())));
    // Leaves exactly the pressed row selected and current.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

bool CommonListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only click-started edits are refused here; the edit key and Tab moves still open editors.
    if (trigger == SelectedClicked &&
        (dragged_ || pressInMultiSelection_ || pressChangesSelection_))
        return false;
    if (!QTableView::edit(index, trigger, event))
        return false;
    // Return opens the name without making it current; Tab goes on from the cell edited.
    edited_ = index;
    return true;
}

void CommonListView::whenNotEditing(std::function<void()> work) {
    // Replaces any work still waiting, then runs it at once when no editor is open.
    afterEditing_ = std::move(work);
    runAfterEditing();
}

void CommonListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool tab = hint == QAbstractItemDelegate::EditNextItem ||
                     hint == QAbstractItemDelegate::EditPreviousItem;
    // edited_ is preferred because an edit opened with Return does not change the current index.
    const QModelIndex from = edited_.isValid() ? QModelIndex(edited_) : currentIndex();
    edited_ = QPersistentModelIndex();
    // Tab hints become NoHint so the base class does not move on by itself;
    // editNearestEditableCell chooses the next cell instead.
    QTableView::closeEditor(editor, tab ? QAbstractItemDelegate::NoHint : hint);
    if (tab && from.isValid())
        editNearestEditableCell(from, hint == QAbstractItemDelegate::EditNextItem ? 1 : -1);
    // Tab has opened the next cell's editor by now; the waiting work waits for that one too.
    if (afterEditing_)
        QMetaObject::invokeMethod(
            this, [this] { runAfterEditing(); }, Qt::QueuedConnection);
}

void CommonListView::editNearestEditableCell(const QModelIndex& from, int step) {
    // Cells in reading order; what the user types next goes into the first one that takes it.
    const int columns = model()->columnCount();
    const int last = model()->rowCount() * columns;
    const QHeaderView* header = horizontalHeader();
    // Cells are numbered row × columns + visual column. With 3 columns, row 1 at visual column 2
    // is 5; a forward step reaches 6, which is row 2 at visual column 0.
    const int start = from.row() * columns + header->visualIndex(from.column());
    // The search stops at either end of the table. If nothing editable is found, no editor opens.
    for (int at = start + step; at >= 0 && at < last; at += step) {
        const QModelIndex next = model()->index(at / columns, header->logicalIndex(at % columns));
        if (isColumnHidden(next.column()) || !(next.flags() & Qt::ItemIsEditable))
            continue;
        setCurrentIndex(next);
        QTableView::edit(next);
        return;
    }
}

void CommonListView::runAfterEditing() {
    if (afterEditing_ && state() != EditingState)
        std::exchange(afterEditing_, nullptr)();
}

void CommonListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = rowAt(int(event->position().y()));
    if (row < 0)
        return;
    const QString identifier = rows_->identifierAt(columnAt(int(event->position().x())));
    // The rating and check-box columns keep the default double-click, so their delegates and
    // editors still work. Everywhere else a double-click plays the row.
    if (identifier == QLatin1String("Rating") || identifier == kCheckedColumn) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    row_ = row;
    clickPlayBtn();
}

void CommonListView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    // A right-click below the rows clears the selection and shows no menu.
    if (row < 0) {
        clearSelection();
        return;
    }
    // A right-click on an already selected row keeps the whole selection; on any other row that
    // row becomes the only one selected.
    if (!selectionModel()->isRowSelected(row, {}))
        selectRow(row);
    row_ = row;
    buildContextMenu()->popup(event->globalPos());
}

void CommonListView::keyPressEvent(QKeyEvent* event) {
    lastInputTimestamp_ = qint64(event->timestamp());
    if (event->key() == Qt::Key_Space) {
        keyDownPlay();
        return;
    }
    // Return and Enter edit the Name cell of the lowest selected row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const std::vector<int> rows = selectedRowIndexes();
        const int nameColumn = rows_->columnOf(QStringLiteral("Name"));
        if (!rows.empty() && nameColumn >= 0)
            edit(model()->index(rows.front(), nameColumn));
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Arrow keys and the rest do not move the selection.
    event->accept();
}

DropInfo dropInfoFromEvent(const QDropEvent& event, const QObject* target) {
    DropInfo drop;
    // Collects everything the drop decisions need: the transfer items, file-manager paths, whether
    // it came from the file manager, and whether it started in this same view.
    drop.items = appkit::transferItems(event.mimeData());
    drop.finderPaths = widgets::finderFilePaths(event);
    drop.fromFinder = widgets::isDropFromFinder(event);
    drop.sameView = appkit::dragOrigin(event.source(), target) == appkit::DragOrigin::SameView;
    return drop;
}

bool CommonListView::checkValidDrop(const DropInfo& drop) const {
    const access::CategoryDBPtr category = getCurCategoryDB();
    // With no current category, every drop is invalid.
    return category && checkListDrop(drop, *category);
}

bool CommonListView::performDrop(const DropInfo& drop) {
    // Mouse-up is posted first, so the scroller turns auto-scroll back on even when the drop is
    // refused below.
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDragMouseUpNotification,
                                                                         this);
    foundation::logMessage(QStringLiteral("accept drop"));
    setHighLighted(false);
    const access::CategoryDBPtr category = getCurCategoryDB();
    if (!category)
        return false;
    const QVariantList requests = listDropRequests(drop, *category);
    // A drop that would send nothing is refused rather than reported as done.
    if (requests.isEmpty())
        return false;
    postTransferRequests(this, requests);
    return true;
}

void CommonListView::setHighLighted(bool on) {
    isHighlighted_ = on;
    viewport()->update();
}

void CommonListView::dragEnterEvent(QDragEnterEvent* event) {
    const DropInfo drop = dropInfoFromEvent(*event, this);
    // A drag from this view whose pressed row is not selected replaces the selection with that
    // row.
    if (drop.sameView && mouseDownRow_ >= 0 &&
        !selectionModel()->isRowSelected(mouseDownRow_, {})) {
        clearSelection();
        selectionModel()->select(model()->index(mouseDownRow_, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Validity is decided once on entry; dragMoveEvent only reuses it.
    validDrop_ = checkValidDrop(drop);
    setHighLighted(validDrop_);
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        kDragMouseEnteredNotification, this);
    // Entry is always accepted, even for an invalid drop, so that move events follow.
    // dragMoveEvent ignores them when the drop is invalid.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CommonListView::dragMoveEvent(QDragMoveEvent* event) {
    if (validDrop_) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    setHighLighted(false);
    event->ignore();
}

// Posting the exit notification makes the scroller turn auto-scroll back on.
void CommonListView::dragLeaveEvent(QDragLeaveEvent* event) {
    foundation::logMessage(QStringLiteral("drag exited"));
    setHighLighted(false);
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDragMouseExitNotification,
                                                                         this);
    event->accept();
}

void CommonListView::dropEvent(QDropEvent* event) {
    // The event is accepted as a copy only when performDrop sent at least one request.
    if (performDrop(dropInfoFromEvent(*event, this))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The supported actions are ignored; the drag always offers and performs a copy.
void CommonListView::startDrag(Qt::DropActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QMimeData* mime = model()->mimeData(rows);
    if (!mime)
        return;
    // Set before exec so that the release and edit code treat this press as a drag, not a click.
    dragged_ = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (rows.size() > 1) {
        // Several rows carry a count badge with a hot spot of (-15, 10). If the badge image is
        // null, no pixmap is set.
        const QImage badge = widgets::listDragBadge(int(rows.size()));
        if (!badge.isNull()) {
            drag->setPixmap(QPixmap::fromImage(badge));
            drag->setHotSpot(QPoint(-15, 10));
        }
    } else {
        drag->setPixmap(dragImageForRow(rows.first().row()));
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QPixmap CommonListView::rowImage(int row, int fromX) {
    // Grabs the row's full height from fromX to the viewport's right edge.
    return viewport()->grab(
        QRect(fromX, rowViewportPosition(row), viewport()->width() - fromX, rowHeight(row)));
}

QPixmap CommonListView::dragImageForRow(int row) {
    return rowImage(row, 0);
}

void CommonListView::paintEvent(QPaintEvent* event) {
    // The pause button is moved back onto its row before each paint, so it follows layout changes.
    if (pauseRow_ >= 0 && btnPause_->isVisible())
        btnPause_->move(buttonRectAt(pauseRow_).topLeft());
    QTableView::paintEvent(event);
    if (!isHighlighted_)
        return;
    QPainter painter(viewport());
    // A 6.5-pixel pen on the viewport's own rect, so about half the stroke falls outside the
    // visible area.
    painter.setPen(QPen(QColor::fromRgbF(181 / 255.0, 213 / 255.0, 1.0, 1.0), 6.5));
    painter.drawRect(viewport()->rect());
}

void CommonListView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Each scroll posts the visual-rect notification and parks or re-places the floating buttons.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        kVisualRectChangeNotification, this);
    updateTrackingArea();
}

} // namespace velmora::browsers
