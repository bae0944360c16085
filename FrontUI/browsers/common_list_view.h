#pragma once

// The track list's table: floating play and pause buttons on the "Name" cell, clicks, keys,
// the context menu, drops from the other panes and the file manager, drags out with a count
// badge, and a highlight frame while a valid drag hovers. CommonListScrollerView keeps the
// list from scrolling by itself under a hovering drag and announces every scroll.

#include "FrontUI/browsers/common_list_view_data_source.h"
#include "FrontUI/browsers/track_drag.h"

#include <QItemSelection>
#include <QStyledItemDelegate>
#include <QTableView>

class QMenu;
class QToolButton;

namespace velmora::browsers {

inline const QString kCommonListViewPlayItemNotification =
    QStringLiteral("CommonListView_PlayItem_Notification");
inline const QString kCommonListViewPauseItemNotification =
    QStringLiteral("CommonListView_PauseItem_Notification");
inline const QString kDragMouseEnteredNotification =
    QStringLiteral("CommonListView_DragMouseEntered_Notification");
inline const QString kDragMouseExitNotification =
    QStringLiteral("CommonListView_DragMouseExit_Notification");
inline const QString kDragMouseUpNotification =
    QStringLiteral("CommonListView_DragMouseUp_Notification");
inline const QString kVisualRectChangeNotification =
    QStringLiteral("CommonListScrollerView_VisualRectChange_Notification");

class PaneHost;
class CommonListView;

// The rows (ascending) as whole-row ranges, one per run of consecutive rows: every query of
// a selection made of thousands of one-row ranges walks all of them.
QItemSelection wholeRowRuns(const QAbstractItemModel& model, const std::vector<int>& rows);

// A PDF opens in the desktop's default application instead of playing; NO for other files.
bool previewIfPdf(const QString& path);

// What a drop event carries, for the view it is dropped on.
DropInfo dropInfoFromEvent(const QDropEvent& event, const QObject* target);

// What the list asks of its pane and of the main window.
struct ListViewHooks {
    std::function<bool(const QString& path)> isFilePlaying;
    // 1 iTunes, 2 Folder, 3 DVD on the Mac side.
    std::function<int()> selectTabIndex;
    // The device pane's source has a library category of kind "Movies".
    std::function<bool()> deviceHasMovies;
    std::function<void()> transferSelection;
    std::function<void()> deleteSelection;
};

// Stars 0 to 5 for the "Rating" column of a track table; a click sets them, a click on the
// only star clears it.
class RatingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        return nullptr;
    }
    // Stars for a click at x in a cell of that width.
    static int starsAt(int x, int width);
};

class CommonListScrollerView : public QObject {
public:
    explicit CommonListScrollerView(CommonListView* list);
    ~CommonListScrollerView() override;
    bool isPerformingDragOperation() const { return gIsPerformingDragOperation_; }

private:
    CommonListView* list_;
    bool gIsPerformingDragOperation_ = true;
};

class CommonListView : public QTableView {
    Q_OBJECT
public:
    explicit CommonListView(QWidget* parent = nullptr);
    // A table over rows held elsewhere (the album list's): the model and its rows stay the
    // caller's and must outlive the view's use of them.
    CommonListView(QAbstractItemModel* model, ListRows* rows, QWidget* parent);
    ~CommonListView() override;

    // The track list's own data source; null for a table over rows held elsewhere.
    CommonListViewDataSource* dataSource() const { return dataSource_; }
    ListRows* rows() const { return rows_; }
    void setHooks(ListViewHooks hooks) { hooks_ = std::move(hooks); }
    ListViewHooks& hooks() { return hooks_; }
    access::CategoryDBPtr getCurCategoryDB() const { return rows_->categoryDB(); }
    access::FileStubPtr FileStubAtIndex(int row) const { return rows_->rowItemData(row); }

    void enableFloatButton(bool enable);
    void enableJudgeByExtension(bool enable) { judgeByExtension_ = enable; }
    virtual bool isValidRowToShowBtn(int row) const;
    void showPlayButtonAtRow(int row);
    void showPauseButtonAtRow(int row, bool show);
    void updatePauseButton(const QString& path, bool isPlaying);
    QToolButton* playButton() const { return btnPlay_; }
    QToolButton* pauseButton() const { return btnPause_; }
    int currentButtonRow() const { return row_; }
    void clickPlayBtn();
    void clickPauseBtn();
    void keyDownPlay();
    void keyDownSeletedCategory();
    void updateTrackingArea();

    // The context menu's items as they would show for the selection: Play, Pause,
    // Transfer Selection, Delete.
    bool isShowPlayItem() const;
    bool isShowPauseItem() const;
    bool isShowtransferItem() const;
    bool isiTunesOrDeviceView() const;
    bool isAllAudioFiles() const;
    static bool isTypeAudioType(const QString& extension);
    QMenu* buildContextMenu();

    // Drops: the same decisions the drag events take, for a described drop.
    bool checkValidDrop(const DropInfo& drop) const;
    bool performDrop(const DropInfo& drop);
    bool isHighlighted() const { return isHighlighted_; }
    std::vector<int> selectedRowIndexes() const;
    // Presses with an earlier input timestamp are dropped (made while an edit was written).
    qint64 discardPressesBefore() const { return discardPressesBefore_; }
    // Runs the work now, or once no cell editor is open: a reset of the rows would close the
    // editor the user is typing in. A later request replaces one still waiting.
    void whenNotEditing(std::function<void()> work);
    bool isEditing() const { return state() == EditingState; }
    // The rows' selection; the column header gets one of its own.
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

protected:
    using QTableView::edit;
    // A press on a selected row that became a drag does not open the name's editor.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // Tab and Backtab go on to the nearest cell that takes an edit, past those that take none.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The picture a drag of one row carries.
    virtual QPixmap dragImageForRow(int row);
    // The row as drawn from the x position rightwards.
    QPixmap rowImage(int row, int fromX);

private:
    void setUp();
    QRect buttonRectAt(int row) const;
    void post(const QString& name, const access::FileStubPtr& item);
    void setHighLighted(bool on);
    void editNearestEditableCell(const QModelIndex& from, int step);
    void runAfterEditing();

    CommonListViewDataSource* dataSource_;
    QPersistentModelIndex edited_;
    ListRows* rows_;
    CommonListScrollerView* scroller_;
    QToolButton* btnPlay_;
    QToolButton* btnPause_;
    QMenu* rMenu_ = nullptr;
    ListViewHooks hooks_;
    QItemSelectionModel* headerSelection_ = nullptr;
    std::function<void()> afterEditing_;
    int row_ = -1;
    int mouseDownRow_ = -1;
    int pauseRow_ = -1;
    bool isHighlighted_ = false;
    bool dragged_ = false; // the last press started a drag
    bool pressInMultiSelection_ = false;
    // Ctrl or Shift held at the press: the click changes the selection, it never edits.
    bool pressChangesSelection_ = false;
    bool validDrop_ = false;
    bool bEnableFloatButton_ = true;
    bool judgeByExtension_ = false;
    qint64 lastInputTimestamp_ = 0;
    qint64 discardPressesBefore_ = 0;
};

} // namespace velmora::browsers
