#pragma once
// The folder list: the current folder of the pane as a flat list of rows with name (icon,
// conversion badge), size, kind and date; navigation, search, sort, rename, playback,
// "Transfer Selection", drops from the device panes.

#include "FrontUI/folders/folder_items.h"

#include "FrontUI/access/player_registry.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/appkit/drag_data.h"
#include "platform/appkit/fitted_text.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>

class QDrag;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QToolButton;

namespace velmora::folders {

inline const QString kPathctlDidClickBack = QStringLiteral("FolderListviewCtl_pathctlDidClickBack");
inline const QString kListviewDidDoubleClickDir =
    QStringLiteral("FolderListviewCtl_listviewDidDoubleClickDir");
inline const QString kSearchFieldDidChange =
    QStringLiteral("FolderListviewCtl_searchFieldDidChange");
inline const QString kPlayItemNotification =
    QStringLiteral("CommonFolderListView_PlayItem_Notification");
inline const QString kPauseItemNotification =
    QStringLiteral("CommonFolderListView_PauseItem_Notification");

// The file-type list the list offers to play.
bool isRowFileCanBePlay(const QString& path);
// The folder a path shown in the path bar stands for: a file's folder, else the path.
QString shownFolder(const QString& path);
// The folder's path, or the home folder's music folder when it is not an existing folder.
QString loadPath(const QString& path);

class FolderListviewCtl;

class FolderListviewDataSource : public QAbstractTableModel {
public:
    explicit FolderListviewDataSource(FolderListviewCtl* controller);

    // The rows of the shown folder that answer the search.
    void setRows(std::vector<FileSystemItemPtr> rows) { shown_ = std::move(rows); }
    void setSortBool(bool sorted) { isSort_ = sorted; }
    void clearSortArray() { newItemArray_.clear(); }
    bool isSorted() const { return isSort_ && !newItemArray_.empty(); }
    void setSortedRows(std::vector<FileSystemItemPtr> rows);
    // The rows shown, in order.
    const std::vector<FileSystemItemPtr>& rows() const;
    FileSystemItemPtr itemAt(int row) const;
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    FolderListviewCtl* controller_;
    std::vector<FileSystemItemPtr> shown_;
    std::vector<FileSystemItemPtr> newItemArray_;
    bool isSort_ = false;
};

// The name cell: file icon, text, and the badge of files that need converting.
class ImageAndTextCell : public appkit::OneLineDelegate {
public:
    using appkit::OneLineDelegate::OneLineDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // File icons by suffix: one look-up per kind.
    static QIcon iconForItem(const FileSystemItem& item);
};

class CommonFolderListView : public QTreeView {
public:
    explicit CommonFolderListView(FolderListviewCtl* controller);

    QStringList selectedPaths() const;
    QList<int> selectedRows() const;
    // Menu visibility.
    bool isShowPlayItem() const;
    bool isShowPauseItem() const;
    bool isShowtransferItem() const;
    bool isShowDeleteItem() const { return false; }
    void transferMedia();
    void deleteMedia();
    // The drag data of the rows, as a drag of this view gives it.
    appkit::TransferMimeData* makeMimeData(const QList<int>& rows) const;
    // The drag of the rows, its picture included; the caller runs it.
    QDrag* makeDrag(const QList<int>& rows);
    bool isHighlighted() const { return highlighted_; }
    // The floating play button over playable rows, and the pause button on the playing row.
    void enableFloatButton(bool enable);
    void showPlayButtonAtRow(int row);
    void updatePauseButton(int row, bool playing);
    QToolButton* playButton() const { return btnPlay_; }
    QToolButton* pauseButton() const { return btnPause_; }
    int rowMouseOn() const { return row_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool answerDrag(QDropEvent* event);
    void placeAtRow(QToolButton* button, int row);
    FolderListviewCtl* controller_;
    QToolButton* btnPlay_;
    QToolButton* btnPause_;
    bool bEnableFloatButton_ = false;
    int row_ = -1;
    int rowForGray_ = -1;
    bool highlighted_ = false;
};

class FolderListviewCtl {
public:
    FolderListviewCtl();
    ~FolderListviewCtl();
    FolderListviewCtl(const FolderListviewCtl&) = delete;
    FolderListviewCtl& operator=(const FolderListviewCtl&) = delete;

    QWidget* view() const { return view_; }
    CommonFolderListView* controlView() const { return list_; }
    FolderListviewDataSource* dataSource() const { return model_; }
    QLabel* pathctl() const { return pathctl_; }
    // Says why the shown folder is missing, unreadable or partly shown; hidden otherwise.
    QLabel* folderMessage() const { return message_; }

    void setPlayer(access::Player* player) { player_ = player; }
    access::Player* player() const { return player_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }
    widgets::MainWindowInterface* mainWindow() const { return mainWindow_; }
    void setSearchField(QLineEdit* field) { search_ = field; }
    // Told the playing path when a row is played (the thumbnails draw it).
    void setPlayingPathListener(std::function<void(const QString&)> listener) {
        playingListener_ = std::move(listener);
    }

    QString curDirectory() const { return curDirectory_; }
    // Reads the folder on a worker; the rows come when the read does, unless another load
    // came first.
    void folderListViewLoadNewPath(const QString& path);
    // A read or a search of the shown folder is still under way.
    bool isReading() const { return reads_.running() + searches_.running() > 0; }
    void pathcontrolNewSettingAndCurDirectorySetting(const QString& path);
    void searchFieldChanged();
    void clearSearchField();
    void stopCurDirectoryPlayingAudioFile();
    int getPlayingItemIndex(const QString& path) const;
    bool isRowCanBePlay(int row) const;
    // The column's order, the search re-applied first; the selection is kept.
    void sortByColumn(int column, bool ascending);
    // Renames a row; failures are shown in an alert.
    void modifyFileNameByNewName(const QString& typed, const FileSystemItemPtr& item);
    void doubleClick(int row);
    void listviewDoubleClickDir(const QString& path);
    void updatePlayButtonStatus(const QString& path, bool playing);
    int pauseRow() const { return pauseRow_; }

private:
    void listenNotification();
    void didChangeCategory(const QString& path);
    void searchFieldDidChange(const QString& text);
    // The listing just read becomes the shown folder's; the search is applied to it.
    void folderRead(FolderListing listing, const QString& search,
                    std::vector<FileSystemItemPtr> matching);
    // Filters the listing already read on a worker.
    void searchListing();
    void showRows(std::vector<FileSystemItemPtr> rows);
    void selectPaths(const QStringList& paths);
    void showReadTrouble();
    void watchShownFolder();
    void watchedFolderChanged(const QString& changed);
    // The folder shown was removed or moved: the list goes to the nearest that is left.
    void folderWentAway();

    QWidget* view_;
    QLabel* pathctl_;
    QLabel* message_;
    QFileSystemWatcher* watcher_ = nullptr;
    CommonFolderListView* list_;
    FolderListviewDataSource* model_;
    QLineEdit* search_ = nullptr;
    access::Player* player_ = nullptr;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    std::function<void(const QString&)> playingListener_;
    // The shown folder's rows as last read, none while a read is under way; and the search.
    std::shared_ptr<const FolderListing> listing_;
    QString searchText_;
    QString wentAwayNote_;
    // The folder whose rows the list holds.
    QString rowsFolder_;
    access::WorkerTickets reads_;
    access::WorkerTickets searches_;
    QString curDirectory_;
    int pauseRow_ = -1;
};

} // namespace velmora::folders
