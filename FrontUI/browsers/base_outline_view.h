#pragma once

// The sidebars: a tree of two groups (" LIBRARY" with the source's library categories,
// " PLAYLISTS" with its playlists), always open. DeviceCategoryDataSource and
// iTunesCategoryDataSource give the rows and drag whole playlists out; BaseOutlineView takes
// drops from the other panes and the file manager; the controllers select, follow the other
// panes and announce the chosen category.

#include "FrontUI/browsers/track_drag.h"
#include "FrontUI/widgets/main_window_interface.h"

#include <QPointer>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velmora::browsers {

inline const QString kDeviceCategoryChangedNotification =
    QStringLiteral("DeviceCategoryCtl_CategoryChangedNotification");
inline const QString kiTunesCategoryChangedNotification =
    QStringLiteral("iTunesCategoryCtl_CategoryChangedNotification");
inline const QString kiTunesCategoryDidChangedNotification =
    QStringLiteral("iTunesCategoryDidChangedNotification");
inline const QString kDeviceCategoryDidChangedNotification =
    QStringLiteral("DeviceCategoryDidChangedNotification");
using widgets::kMacTabViewDidChangedToDVDNotification;
inline const QString kSelectedAllItemsNotification = QStringLiteral("SelectedAllItems");
inline constexpr const char* kEmptyDeviceID = "__Empty__";

class DeviceCategoryDataSource : public QStandardItemModel {
public:
    explicit DeviceCategoryDataSource(QObject* parent = nullptr);

    void setDeviceDB(const access::DeviceDBPtr& source) { deviceDB_ = source; }
    access::DeviceDBPtr deviceDB() const { return deviceDB_; }
    // Rebuilds the two groups from the source's lists.
    void rebuild();
    // The category of a row, or null for groups and empty rows.
    access::CategoryDBPtr categoryAt(const QModelIndex& index) const;
    QModelIndex indexOf(const access::CategoryDBPtr& category) const;
    QModelIndex libraryGroup() const { return index(0, 0); }
    QModelIndex playlistGroup() const { return index(1, 0); }

    // A whole playlist dragged out: the items of its shown list, with the promise of a folder.
    QVariantList makeDragData(const access::CategoryDB& playlist) const;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    QStringList mimeTypes() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    access::DeviceDBPtr deviceDB_;
    // Renames on their way, by playlist: how many, and the name the source holds meanwhile.
    // A refusal puts back what the source holds, once no later rename of the playlist follows.
    struct PendingRename {
        int writes = 0;
        QString held;
    };
    std::shared_ptr<std::map<const access::CategoryDB*, PendingRename>> pendingRenames_ =
        std::make_shared<std::map<const access::CategoryDB*, PendingRename>>();
};

// The library's sidebar: the same tree; its drag items carry "type" "iTunes" and no
// "deviceID" (decided by the source's ID).
class iTunesCategoryDataSource : public DeviceCategoryDataSource {
public:
    using DeviceCategoryDataSource::DeviceCategoryDataSource;
};

class BaseOutlineView : public QTreeView {
public:
    explicit BaseOutlineView(QWidget* parent = nullptr);

    DeviceCategoryDataSource* dataSource() const { return dataSource_; }
    void setDataSource(DeviceCategoryDataSource* source);
    // Select-all of the content view shown beside the sidebar (Ctrl+A).
    void setSelectAllInContent(std::function<void()> selectAll) {
        selectAllInContent_ = std::move(selectAll);
    }

    SidebarZone zoneAt(const QPoint& pos, access::CategoryDBPtr* playlist) const;
    bool checkValidDrop(const DropInfo& drop) const;
    // Where a drag hovering at the point would drop; false when it may not.
    bool hoverAt(const DropInfo& drop, const QPoint& pos);
    bool performDrop(const DropInfo& drop, const QPoint& pos);
    bool isHighlighted() const { return isHighlighted_; }
    QRect highlightRect() const { return highlightRect_; }
    // The left button went down on the sidebar and is not up yet (a drag may begin).
    bool isButtonHeld() const { return buttonHeld_; }
    // Runs the work now, or once the held button is up or its drag has ended (works given
    // meanwhile run in their order).
    void whenButtonReleased(std::function<void()> work);
    // The press ends without a release, and what waited for it is dropped.
    void forgetPress();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void buttonReleased();
    // Reads the playlist on a worker; the flag is set once it is read.
    static std::shared_ptr<std::atomic<bool>>
    readOffMainThread(const access::CategoryDBPtr& playlist);
    QRect blockRect(const QModelIndex& group) const;
    void clearHighlight();

    DeviceCategoryDataSource* dataSource_ = nullptr;
    std::function<void()> selectAllInContent_;
    bool isHighlighted_ = false;
    bool validDrop_ = false;
    QRect highlightRect_;
    bool buttonHeld_ = false;
    QPersistentModelIndex pressedRow_;
    std::vector<std::function<void()>> afterRelease_;
    std::shared_ptr<std::atomic<bool>> pressRead_;
};

// The device sidebar's controller.
class DeviceCategoryCtl : public QObject {
public:
    explicit DeviceCategoryCtl(QWidget* parent = nullptr, bool library = false);
    ~DeviceCategoryCtl() override;

    BaseOutlineView* outlineView() const { return viewCategory_; }
    DeviceCategoryDataSource* dataSource() const { return dsCategory_; }
    void setDeviceDB(const access::DeviceDBPtr& source);
    access::DeviceDBPtr deviceDB() const { return deviceDB_; }

    // Reads the source's lists again: the device up to 11 tries 500 ms apart off the main
    // thread, the library once; then selects the first library category.
    virtual void reload();
    bool isReloading() const { return reloadTries_ > 0; }
    int reloadTriesMade() const { return reloadTries_; }
    // How a try reads the lists (tests count the tries); by default reloadCategoryList.
    void setReadLists(std::function<void(const access::DeviceDBPtr&)> read) {
        readLists_ = std::move(read);
    }
    void setRetryInterval(int ms) { retryMs_ = ms; }

    void reloadDataToView();
    void reloadDataToViewWithSelectedRow(const access::CategoryDBPtr& category);
    void selectRowWithoutUserDefaults();
    // Selects the first category of the kind ("none": the first playlist).
    bool switchCategory(const QString& kind);
    // Selects the category's own row; NO when the sidebar has none.
    bool selectCategory(const access::CategoryDBPtr& category);
    access::CategoryDBPtr selectedCategory() const;

protected:
    virtual void finishReload();
    // finishReload, held back while the button is down on the sidebar: rows rebuilt under a
    // press end the drag it begins.
    void finishReloadWhenReleased();
    void selectionChanged();
    // Work held while the button is down, run once it is up; the flag keeps it queued once.
    void whenReleasedOnce(bool DeviceCategoryCtl::*waiting, void (*work)(DeviceCategoryCtl&));
    void tryRead(quint64 generation);

    bool library_;
    // Ours whatever its parent; the parent may free it first.
    QPointer<BaseOutlineView> viewCategory_;
    DeviceCategoryDataSource* dsCategory_;
    access::DeviceDBPtr deviceDB_;
    std::function<void(const access::DeviceDBPtr&)> readLists_;
    int retryMs_ = 500;
    int reloadTries_ = 0;
    quint64 generation_ = 0;
    bool selectionWaiting_ = false;
    bool reloadWaiting_ = false;
};

class iTunesCategoryCtl : public DeviceCategoryCtl {
public:
    explicit iTunesCategoryCtl(QWidget* parent = nullptr);
    void reload() override;

protected:
    void finishReload() override;
};

} // namespace velmora::browsers
