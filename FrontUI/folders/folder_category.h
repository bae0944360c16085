#pragma once
// The folder pane's sidebar: favourites (the user's shortcuts and the downloaders' video
// folders) and the desktop's bookmarked folders; drops of folders add shortcuts.

#include "platform/appkit/drag_data.h"

#include <QIcon>
#include <QMetaType>
#include <QString>
#include <QTreeWidget>
#include <QVariantList>

#include <memory>
#include <vector>

class QMenu;

namespace velmora::folders {

inline const QString kFolderCategoryChanged =
    QStringLiteral("FolderCategoryCtl_CategoryChangedNotification");
inline const QString FolderCategoryDataSourceDidAddCategoryNotification =
    QStringLiteral("FolderCategoryDataSourceDidAddCategoryNotification");
inline const QString FolderCategoryView_RighMenu_Open_Notification =
    QStringLiteral("FolderCategoryView_RighMenu_Open_Notification");
inline const QString FolderCategoryView_RighMenu_Remove_Notification =
    QStringLiteral("FolderCategoryView_RighMenu_Remove_Notification");
inline const QString FolderCategoryView_RighMenu_GetInfo_Notification =
    QStringLiteral("FolderCategoryView_RighMenu_GetInfo_Notification");

inline const QString kFavourites = QStringLiteral("Favourites");
inline const QString kMacHd = QStringLiteral("Mac HD");
inline const QString kFolderShortcuts = QStringLiteral("folderShortcuts");
inline const QString kCumstomDelete = QStringLiteral("cumstomDeleteVantleDownloader");
inline const QString kFolderDataSaveBeforeQuit = QStringLiteral("FolderDataSaveBeforeQuit");
inline const QString kPathOfFolderBeforeQuit = QStringLiteral("pathOfFolderBeforeQuit");

struct CtgyItm {
    QString categoryPath;
    QString categoryName;
    QString parentName;
    QString pathOfFileIcon;
    QIcon categoryIcon;
    // Its name is not valid text: shown greyed, as the folder list shows such names, since the
    // path names no folder.
    bool nameUnreadable = false;
};
using CtgyItmPtr = std::shared_ptr<CtgyItm>;

} // namespace velmora::folders

Q_DECLARE_METATYPE(velmora::folders::CtgyItmPtr)

namespace velmora::folders {

struct GtkBookmark {
    QString path;
    // The folder's name on disk is not valid text (see DirEntry).
    bool nameUnreadable = false;
    // The text after the URL, when the user gave the bookmark a name.
    QString label;
};

// The folders of the desktop's bookmarks file: file URLs only (of this machine), decoded,
// existing folders.
std::vector<GtkBookmark> readGtkBookmarks();

// "pathOfFolderBeforeQuit" of the pane's saved state; empty when absent.
QString loadingPathFromUserDefaults();

class FolderCategoryDataSource {
public:
    void setCategroies(std::vector<CtgyItmPtr> categories);
    const std::vector<CtgyItmPtr>& folderCategories() const { return folderCategories_; }
    void reloadCategory();
    std::vector<CtgyItmPtr>& arrFavourites() { return arrFavourites_; }
    const std::vector<CtgyItmPtr>& favourites() const { return arrFavourites_; }
    const std::vector<CtgyItmPtr>& arrMacHd() const { return arrMacHd_; }

    // A drop proposed on the root (group -1) or into a group (0 favourites, 1 bookmarks) at
    // a child index; YES when it would add a shortcut.
    bool validateDrop(const QVariantList& items, bool fromSidebar, int group, int childIndex) const;
    // Stores each item as a shortcut at the index and announces it; YES.
    bool acceptDrop(const QVariantList& items, int childIndex);
    static void addFolderShortcutsIntoUserDefaultsWithPath(const QString& path, int index);

private:
    std::vector<CtgyItmPtr> folderCategories_;
    std::vector<CtgyItmPtr> arrFavourites_;
    std::vector<CtgyItmPtr> arrMacHd_;
};

class FolderCategoryView;

class FolderCategoryCtl {
public:
    FolderCategoryCtl();
    ~FolderCategoryCtl();
    FolderCategoryCtl(const FolderCategoryCtl&) = delete;
    FolderCategoryCtl& operator=(const FolderCategoryCtl&) = delete;

    FolderCategoryView* view() const { return view_; }
    FolderCategoryDataSource& dataSource() { return dataSource_; }

    std::vector<CtgyItmPtr> doRegistFolderCategories();
    void readCumstomDeleteVantleDownloaderInfo();
    bool bCumstomDeleteClipharborDownloader() const { return deleteClipharbor_; }
    bool bCumstomDeleteFreeStreamgrabDownloader() const { return deleteStreamgrab_; }

    // Selects the first entry of that name, without announcing it.
    void selectRowByName(const QString& name);
    void selectFirstRow();
    // The entry of a row of the view; null for a group.
    CtgyItmPtr itemAtRow(int row) const;
    // Announces the entry's folder (a choice in the sidebar or "Open").
    void chooseItem(const CtgyItmPtr& item);
    void transactRMenuRemove(const CtgyItmPtr& item);
    void reloadView();

private:
    void addDownloader(std::vector<CtgyItmPtr>& list, const QString& appKey,
                       const QString& plistKey, const QString& nameKey, const QString& iconKey);
    void shortcutIsVantleDownloadTransaction(const QString& path);

    FolderCategoryDataSource dataSource_;
    FolderCategoryView* view_;
    bool deleteClipharbor_ = false;
    bool deleteStreamgrab_ = false;
};

class FolderCategoryView : public QTreeWidget {
public:
    explicit FolderCategoryView(FolderCategoryCtl* controller);
    void showCategories(const std::vector<CtgyItmPtr>& favourites,
                        const std::vector<CtgyItmPtr>& macHd);
    // The item's row counting group headers (0 is the first header).
    int indexFromItemRow(QTreeWidgetItem* item) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions) override {} // entries are not dragged out

private:
    // "Open" and "Remove" of the menu, announced with the entry for the controller.
    void postMenuChoice(const QString& name, const CtgyItmPtr& entry);
    // The proposed (group, child index) of a drop at the point.
    std::pair<int, int> dropTarget(const QPoint& point) const;
    FolderCategoryCtl* controller_;
};

} // namespace velmora::folders
