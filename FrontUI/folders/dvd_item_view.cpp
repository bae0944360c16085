/*
 * Shows a disc's titles as tiles and drags the selected ones out. DVDItemViewController holds one
 * title's dictionary, fills its DVDItemView's labels from it, and refreshes them when preferences
 * are saved. The view reports clicks to the controller and to its DVDContentView, which keeps the
 * selection in click order and builds the drag data from each selected tile's controller. A press
 * on the content view's empty area posts a cancel notification that the same content view
 * observes, which collapses the selection to its last tile. Tiles remove themselves from the
 * selection when destroyed.
 */
#include "FrontUI/folders/dvd_item_view.h"

#include "FrontUI/folders/dvd_title_reader.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "FrontUI/widgets/drag_badges.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/drag_data.h"
#include "platform/appkit/fitted_text.h"
#include "platform/appkit/shown_text.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"

#include <QDrag>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace velmora::folders {

namespace {

constexpr double kDragDistance = 5.0;
const QString kPreferencesSaved = QString::fromLatin1(widgets::kPreferencesSaveConfigNotification);

} // namespace

// Any of Shift, Control, Alt or Meta makes a click extend the selection instead of replacing it.
bool isSelectionModifier(Qt::KeyboardModifiers modifiers) {
    return modifiers &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

DVDItemViewController::DVDItemViewController(DVDContentView* content)
    : view_(new DVDItemView(this, content)) {
    view_->setObjectName(QStringLiteral("DVDItemView"));
    // Every preferences-saved notification, from any sender, rebuilds the labels, so sizeText is
    // recomputed from the current deviceType.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, kPreferencesSaved, nullptr,
        [this](const foundation::Notification&) { initInterface(); });
}

DVDItemViewController::~DVDItemViewController() {
    // The observer is removed first, so no notification reaches this controller while its view is
    // being deleted.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    delete view_.data();
}

void DVDItemViewController::setItemDict(const QVariantMap& dict) {
    itemDict_ = dict;
    initInterface();
}

QString DVDItemViewController::name() const {
    return handleString(driverName, itemDict_.value(QStringLiteral("SrcFilePath")).toString(),
                        itemDict_.value(QStringLiteral("DecParam_ProgramID")));
}

QString DVDItemViewController::timeText() const {
    // MediaLength is a double in the dictionary; the fraction is dropped before formatting.
    return convertTime(
        static_cast<std::int64_t>(itemDict_.value(QStringLiteral("MediaLength")).toDouble()));
}

QString DVDItemViewController::sizeText() const {
    // Without a connected device there is nothing to estimate for.
    if (deviceType.isEmpty())
        return QStringLiteral("--");
    const auto seconds =
        static_cast<int>(itemDict_.value(QStringLiteral("MediaLength")).toDouble());
    // No estimate for a model without encoding parameters.
    const int megabytes = transfer::getDVDFileSize(deviceType, seconds);
    // A non-positive estimate shows "--", the same as the no-device case.
    return megabytes > 0 ? convertSize(megabytes) : QStringLiteral("--");
}

void DVDItemViewController::initInterface() {
    // Before setItemDict there is nothing to show, so a preferences notification at that point
    // does nothing.
    if (itemDict_.isEmpty())
        return;
    const QImage thumbnail = itemDict_.value(QStringLiteral("Thumbnail")).value<QImage>();
    // The thumbnail is scaled to the label keeping its aspect ratio. A missing thumbnail sets an
    // empty pixmap, which clears the previous title's picture.
    view_->imageView()->setPixmap(
        thumbnail.isNull()
            ? QPixmap()
            : QPixmap::fromImage(thumbnail.scaled(view_->imageView()->size(), Qt::KeepAspectRatio,
                                                  Qt::SmoothTransformation)));
    view_->setName(name());
    view_->setToolTip(appkit::toolTipText(name()));
    view_->timeField()->setText(timeText());
    view_->sizeField()->setText(sizeText());
}

void DVDItemViewController::singleClick() {
    // Posted with the controller as sender, so observers can tell which title was clicked.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        DVDItemViewController_SingleClickNotification, this);
}

void DVDItemViewController::doubleClick() {
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        DVDItemViewController_PlayNotification, this);
}

QVariantMap DVDItemViewController::makeOneDragItem() const {
    return {
        {QStringLiteral("type"), QStringLiteral("Mac")},
        {QStringLiteral("path"), itemDict_.value(QStringLiteral("SrcFilePath"))},
        {QStringLiteral("programIndex"), itemDict_.value(QStringLiteral("DecParam_ProgramID"))},
        {QStringLiteral("selectAudio"), selectedAudio},
        {QStringLiteral("selectSubtitle"), selectedSubtitle - 1},
        {QStringLiteral("TitleIndex"), itemDict_.value(QStringLiteral("TitleIndex"))},
        {QStringLiteral("DVDTitleName"), name()},
    };
}

DVDItemView::~DVDItemView() {
    // Keeps the content view's selection free of pointers to destroyed tiles.
    content_->removeTile(this);
}

DVDItemView::DVDItemView(DVDItemViewController* controller, DVDContentView* content)
    : QWidget(content), controller_(controller), content_(content), image_(new QLabel(this)),
      // Titles of one disc differ only at their ends.
      name_(new appkit::ElidedLabel(this, Qt::ElideMiddle)), time_(new QLabel(this)),
      size_(new QLabel(this)) {
    image_->setObjectName(QStringLiteral("_imgvShortCutImageView"));
    name_->setObjectName(QStringLiteral("_txfDVDItemName"));
    time_->setObjectName(QStringLiteral("_txfTime"));
    size_->setObjectName(QStringLiteral("_txfSize"));
    image_->setGeometry(8, 6, 128, 72);
    image_->setAlignment(Qt::AlignCenter);
    name_->setGeometry(148, 10, 400, 20);
    time_->setGeometry(148, 34, 200, 18);
    size_->setGeometry(148, 56, 200, 18);
    for (QLabel* label : {image_, name_, time_, size_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(560, kHeight);
    setMouseTracking(true);
}

void DVDItemView::setHighlighted(bool value) {
    if (highlighted_ != value) {
        highlighted_ = value;
        update();
    }
}

void DVDItemView::setIsSelected(bool value) {
    if (isSelected_ != value) {
        isSelected_ = value;
        update();
    }
}

void DVDItemView::highlightSelf() {
    setIsSelected(true);
    setHighlighted(false);
    // With the modifier flag, clickTile keeps the existing selection, adds this tile if missing
    // and marks it as the selected one, while the others show as highlighted.
    content_->clickTile(this, true);
}

QString DVDItemView::backgroundSliceName() const {
    if (highlighted_)
        return QStringLiteral("DVDItemBG_highlight");
    if (isSelected_)
        return QStringLiteral("DVDItemBG_selected");
    return QStringLiteral("DVDItemBG_normal");
}

void DVDItemView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage background = widgets::IMSliceManager::defaultSliceManager().slice(
        backgroundSliceName(), QStringLiteral("controll.png"));
    // When the slice cannot be found, no background is drawn.
    if (!background.isNull())
        painter.drawImage(rect(), background);
}

void DVDItemView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The name stretches to the right edge less 8 pixels, never under 40: at width 560 with x at
    // 148 it is 404 wide.
    name_->resize(std::max(40, width() - name_->x() - 8), name_->height());
}

void DVDItemView::setName(const QString& name) {
    fullName_ = name;
    name_->setText(name);
}

void DVDItemView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    // The controller posts its click before the selection changes.
    controller_->singleClick();
    content_->clickTile(this, isSelectionModifier(event->modifiers()));
    // Recorded for mouseMoveEvent's distance test; only a left press arms a drag.
    mouseDownPoint_ = event->position().toPoint();
    mouseDown_ = true;
}

void DVDItemView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        controller_->doubleClick();
}

void DVDItemView::mouseMoveEvent(QMouseEvent* event) {
    if (!mouseDown_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF moved = event->position() - QPointF(mouseDownPoint_);
    // A drag starts only once the pointer is 5 pixels from the press: an offset of (3, 4) is
    // exactly 5 and starts it.
    if (std::hypot(moved.x(), moved.y()) < kDragDistance)
        return;
    // Cleared so that one press starts at most one drag.
    mouseDown_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(content_->makeDragMimeData());
    const QImage badge =
        widgets::dvdTileDragBadge(static_cast<int>(content_->selectedItems().size()));
    if (!badge.isNull()) {
        drag->setPixmap(QPixmap::fromImage(badge));
        drag->setHotSpot(QPoint(10, 30));
    }
    // exec returns only when the drag ends.
    drag->exec(Qt::CopyAction);
}

DVDContentView::DVDContentView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewDVDContent"));
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, DVDContentView_CancelSelectedItems_Notification, this,
        [this](const foundation::Notification&) { handleCancelSelected(); });
}

DVDContentView::~DVDContentView() {
    // The tiles are deleted here, not by QWidget's destructor: that runs after selectedItems_ is
    // destroyed, and each tile's destructor calls removeTile.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Tiles leave the selection while it still exists.
    qDeleteAll(findChildren<DVDItemView*>(Qt::FindDirectChildrenOnly));
}

void DVDContentView::clickTile(DVDItemView* tile, bool modifier) {
    const bool present =
        std::find(selectedItems_.begin(), selectedItems_.end(), tile) != selectedItems_.end();
    // Without a modifier, a click on an unselected tile replaces the selection: clicking C when
    // [A, B] is selected gives [C].
    if (!modifier && !present) {
        for (DVDItemView* other : selectedItems_) {
            other->setHighlighted(false);
            other->setIsSelected(false);
        }
        selectedItems_.assign(1, tile);
        tile->setHighlighted(false);
        tile->setIsSelected(true);
        return;
    }
    // With a modifier, or on a tile already selected, the selection keeps its members: clicking B
    // in [A, B] leaves both, with B selected and A highlighted.
    if (!present)
        selectedItems_.push_back(tile);
    for (DVDItemView* item : selectedItems_) {
        item->setIsSelected(item == tile);
        item->setHighlighted(item != tile);
    }
}

void DVDContentView::handleCancelSelected() {
    if (selectedItems_.empty())
        return;
    // The last tile is the most recently added one: [A, B, C] becomes [C].
    DVDItemView* last = selectedItems_.back();
    for (DVDItemView* item : selectedItems_) {
        if (item != last) {
            item->setHighlighted(false);
            item->setIsSelected(false);
        }
    }
    selectedItems_.assign(1, last);
    last->setIsSelected(true);
    last->setHighlighted(false);
}

void DVDContentView::removeTile(DVDItemView* tile) {
    // Removes every occurrence of the tile; a tile that is not selected leaves the selection
    // unchanged.
    std::erase(selectedItems_, tile);
}

QVariantList DVDContentView::makeDragData() const {
    QVariantList items;
    // Items follow selection order, not tile position.
    for (const DVDItemView* tile : selectedItems_)
        items.append(tile->selfViewController()->makeOneDragItem());
    foundation::logMessage(QStringLiteral("DARG DATA: %1 items").arg(items.size()));
    return items;
}

QMimeData* DVDContentView::makeDragMimeData() const {
    auto* data = new appkit::TransferMimeData;
    data->setTransferItems(makeDragData());
    // Every drag promises the single name "fake.txt", with a null handler here.
    data->setFilePromise({QStringLiteral("fake.txt")}, nullptr);
    return data;
}

void DVDContentView::mousePressEvent(QMouseEvent* event) {
    foundation::logMessage(QStringLiteral("ContenView MOuseDown..."));
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        DVDContentView_CancelSelectedItems_Notification, this);
    // Accepted so the press does not propagate to the parent widget.
    event->accept();
}

} // namespace velmora::folders
