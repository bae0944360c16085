/*
 * Builds and maintains the folder sidebar: a favourites group of stored shortcuts and downloader
 * folders, and a second group of desktop bookmarks read from the GTK bookmarks file.
 * FolderCategoryCtl assembles the entry list at construction, FolderCategoryDataSource splits it
 * into the two arrays by parentName, and FolderCategoryView redraws both groups from those arrays.
 * A drop on the view is checked and stored in user defaults by the data source, then returns as a
 * notification the controller turns into a new favourite. Flat row numbers count each group header
 * as a row, so row 0 is the favourites header.
 */
#include "FrontUI/folders/folder_category.h"

#include "platform/appkit/fitted_text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/home_folders.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QUrl>

#include <sys/stat.h>

namespace velmora::folders {

using foundation::localizedString;
using foundation::NotificationCenter;
using foundation::UserDefaults;

namespace {

// Keys of each stored shortcut map kept under kFolderShortcuts.
const QString kCategoryPath = QStringLiteral("categoryPath");
const QString kCategoryName = QStringLiteral("categoryName");
const QString kPathOfIcon = QStringLiteral("pathOfIcon");
// Keys inside the kCumstomDelete record; each flag says the user removed that downloader's entry,
// so it is not added again.
const QString kDeleteClipharbor = QStringLiteral("cumstomDeleteClipharborDownloader");
const QString kDeleteStreamgrab = QStringLiteral("cumstomDeleteFreeStreamgrabDownloader");

QIcon workspaceIcon(const QString& path) {
    // One provider serves every call.
    static QFileIconProvider provider;
    // A favourite whose folder is not there yet still looks like a folder.
    const QFileInfo info(path);
    return info.exists() ? provider.icon(info) : provider.icon(QFileIconProvider::Folder);
}

CtgyItmPtr makeEntry(const QString& path, const QString& name, const QString& group) {
    auto item = std::make_shared<CtgyItm>();
    item->categoryPath = path;
    item->categoryName = name;
    item->parentName = group;
    // The icon path is the folder itself, so the icon follows the folder's own.
    item->pathOfFileIcon = path;
    item->categoryIcon = workspaceIcon(path);
    return item;
}

// The text a folder is shown by: its last name, the root by itself.
QString folderName(const QString& path) {
    // cleanPath drops a trailing slash, so "/a/b/" shows "b"; "/" has no file name and is shown as
    // "/".
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? QDir::cleanPath(path) : name;
}

// The XDG folder standing for a home folder of the given name.
QString favouriteFolder(const QString& name) {
    if (name == QLatin1String("Movies"))
        return foundation::homeFolder(foundation::HomeFolder::movies);
    if (name == QLatin1String("Pictures"))
        return foundation::homeFolder(foundation::HomeFolder::pictures);
    // Any name other than the two above, "Music" included, maps to the music folder.
    return foundation::homeFolder(foundation::HomeFolder::music);
}

// One of the favourites made at first launch, standing for the desktop's folder of its name.
bool isHomeFavourite(const QString& name, const QString& path) {
    // Both name and exact path must match: a shortcut named "Music" that points elsewhere is a
    // user's own.
    return (name == QLatin1String("Music") || name == QLatin1String("Movies") ||
            name == QLatin1String("Pictures")) &&
           path == favouriteFolder(name);
}

// A bookmarks file holds a few lines; a larger one is something else linked there, and parsing
// it would hold up the start.
constexpr qint64 kBookmarksFileCap = qint64(1) << 20;

// Fills "%@" in the localized text with the home path; used for the downloader property-list
// paths.
QString withHome(const QString& key) {
    QString text = localizedString(key);
    return text.replace(QStringLiteral("%@"), QDir::homePath());
}

} // namespace

std::vector<GtkBookmark> readGtkBookmarks() {
    // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    QString file = config + QStringLiteral("/gtk-3.0/bookmarks");
    // The older ~/.gtk-bookmarks is used only when the GTK 3 file is absent.
    if (!QFileInfo::exists(file))
        file = QDir::homePath() + QStringLiteral("/.gtk-bookmarks");
    std::vector<GtkBookmark> folders;
    QString error;
    // Reads at most kBookmarksFileCap bytes; any failure leaves the list empty.
    const std::optional<QByteArray> bytes =
        foundation::readRegularFile(file, kBookmarksFileCap, &error);
    if (!bytes) {
        // A missing file is normal and not logged; only one that is there but could not be read
        // is.
        if (foundation::existsNoFollow(file))
            foundation::logMessage(QStringLiteral("bookmarks %1 not read: %2").arg(file, error));
        return folders;
    }
    for (const QByteArray& rawLine : bytes->split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype space = line.indexOf(' ');
        const QByteArray uri = space < 0 ? line : line.left(space);
        const QString label =
            space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1)).trimmed();
        // Non-file URIs, such as network locations, are skipped.
        if (!uri.startsWith("file://"))
            continue;
        // StrictMode makes badly encoded URIs invalid, so the check below drops them.
        QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
        // "localhost" names this machine, as no host does.
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        // A URI naming another host is not a local folder and is skipped.
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
            continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (path.isEmpty())
            continue;
        // A bookmark whose folder is not there is dropped, except for the byte-named case below.
        if (foundation::isDirectory(path)) {
            folders.push_back({path, false, label});
            continue;
        }
        // The desktop writes a name's bytes as %XX: one that is not valid text is looked up by
        // those bytes, as text cannot name it.
        const QByteArray raw =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const QString shown = QFile::decodeName(raw);
        struct stat info {};
        if (QFile::encodeName(shown) != raw && ::stat(raw.constData(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            folders.push_back({shown, true, label});
    }
    return folders;
}

QString loadingPathFromUserDefaults() {
    // Empty when no path was saved at the last quit.
    return UserDefaults::standardUserDefaults()
        .dictionaryForKey(kFolderDataSaveBeforeQuit)
        .value(kPathOfFolderBeforeQuit)
        .toString();
}

void FolderCategoryDataSource::setCategroies(std::vector<CtgyItmPtr> categories) {
    folderCategories_ = std::move(categories);
}

void FolderCategoryDataSource::reloadCategory() {
    arrFavourites_.clear();
    arrMacHd_.clear();
    // Any parentName other than kFavourites lands in the second group.
    for (const CtgyItmPtr& item : folderCategories_)
        (item->parentName == kFavourites ? arrFavourites_ : arrMacHd_).push_back(item);
}

bool FolderCategoryDataSource::validateDrop(const QVariantList& items, bool fromSidebar, int group,
                                            int childIndex) const {
    // A drag that started in the sidebar itself is refused.
    if (fromSidebar)
        return false;
    // Only the second group's header (dropTarget's -1, 1) or any slot of the favourites, their
    // header included, takes a drop.
    const bool betweenGroups = group == -1 && childIndex == 1;
    const bool inFavourites = group == 0 && childIndex >= 0;
    if (!betweenGroups && !inFavourites)
        return false;
    if (items.isEmpty())
        return false;
    const QVariantMap first = items.front().toMap();
    foundation::logMessage(first.value(QStringLiteral("type")).toString());
    // A whole playlist from the left view is refused.
    if (first.value(QStringLiteral("viewKind")).toString() == QLatin1String("left"))
        return false;
    // Only the first item is checked: it must be a local-file item naming an existing directory.
    if (first.value(QStringLiteral("type")).toString() != QLatin1String("Mac"))
        return false;
    const QString path = first.value(QStringLiteral("path")).toString();
    return !path.isEmpty() && foundation::isDirectory(path);
}

void FolderCategoryDataSource::addFolderShortcutsIntoUserDefaultsWithPath(const QString& path,
                                                                          int index) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantList shortcuts = defaults.arrayForKey(kFolderShortcuts);
    const QVariantMap entry{
        {kCategoryPath, path}, {kCategoryName, folderName(path)}, {kPathOfIcon, path}};
    // An out-of-range index, -1 included, appends.
    if (index >= 0 && index < shortcuts.size())
        shortcuts.insert(index, entry);
    else
        shortcuts.append(entry);
    defaults.setObject(shortcuts, kFolderShortcuts);
    defaults.synchronize();
}

bool FolderCategoryDataSource::acceptDrop(const QVariantList& items, int childIndex) {
    foundation::logMessage(QStringLiteral("accept index is :%1").arg(childIndex));
    // Before the entry shown there: shortcuts not shown (their folder is not there) keep their
    // places among the stored ones.
    int stored = childIndex;
    // Maps the shown position to the stored list: with stored [A, B, C] and B's folder missing,
    // the shown list is [A, C]; a drop at index 1 (before C) stores at index 2, so B keeps its
    // place. A shown entry not found in the stored list, or a position past the end, keeps
    // childIndex as it is.
    if (childIndex >= 0 && childIndex < int(arrFavourites_.size())) {
        const QVariantList shortcuts =
            UserDefaults::standardUserDefaults().arrayForKey(kFolderShortcuts);
        for (qsizetype i = 0; i < shortcuts.size(); ++i)
            if (shortcuts[i].toMap().value(kCategoryPath).toString() ==
                arrFavourites_[std::size_t(childIndex)]->categoryPath) {
                stored = int(i);
                break;
            }
    }
    // Each item is inserted at the same index, so with several items each later one lands before
    // the earlier ones, in the stored list as in the view.
    for (const QVariant& value : items) {
        const QString path = value.toMap().value(QStringLiteral("path")).toString();
        addFolderShortcutsIntoUserDefaultsWithPath(path, stored);
        const QVariantMap category{{QStringLiteral("path"), path},
                                   {QStringLiteral("index"), childIndex}};
        // Posted with the data source as object; the controller observes only that sender and adds
        // the entry at the shown index.
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {FolderCategoryDataSourceDidAddCategoryNotification,
             this,
             {{QStringLiteral("category"), category}}},
            foundation::PostingStyle::PostNow);
    }
    return true;
}

FolderCategoryCtl::FolderCategoryCtl() : view_(new FolderCategoryView(this)) {
    // Read first: doRegistFolderCategories skips downloaders by these flags.
    readCumstomDeleteVantleDownloaderInfo();
    dataSource_.setCategroies(doRegistFolderCategories());
    dataSource_.reloadCategory();
    NotificationCenter::defaultCenter().addObserver(
        this, FolderCategoryDataSourceDidAddCategoryNotification, &dataSource_,
        [this](const foundation::Notification& note) {
            const QVariantMap category = note.userInfo.value(QStringLiteral("category")).toMap();
            const QString path = category.value(QStringLiteral("path")).toString();
            const int index = category.value(QStringLiteral("index")).toInt();
            CtgyItmPtr item = makeEntry(path, folderName(path), kFavourites);
            auto& favourites = dataSource_.arrFavourites();
            // Index -1 or past the end appends, matching the stored list's rule.
            if (index >= 0 && index < static_cast<int>(favourites.size()))
                favourites.insert(favourites.begin() + index, item);
            else
                favourites.push_back(item);
            // Redrawn at once; no selection changes here.
            reloadView();
        });
    // The sidebar's menu answers through its own view only.
    const auto entryOf = [](const foundation::Notification& note) {
        return note.userInfo.value(QStringLiteral("categoryItem")).value<CtgyItmPtr>();
    };
    // Only notifications sent by view_ itself are observed.
    NotificationCenter::defaultCenter().addObserver(
        this, FolderCategoryView_RighMenu_Open_Notification, view_,
        [this, entryOf](const foundation::Notification& note) {
            if (const CtgyItmPtr entry = entryOf(note))
                chooseItem(entry);
        });
    NotificationCenter::defaultCenter().addObserver(
        this, FolderCategoryView_RighMenu_Remove_Notification, view_,
        [this, entryOf](const foundation::Notification& note) {
            transactRMenuRemove(entryOf(note));
        });
    reloadView();
    // With a path saved at the last quit nothing is preselected here.
    if (loadingPathFromUserDefaults().isEmpty())
        selectRowByName(QStringLiteral("Music"));
}

FolderCategoryCtl::~FolderCategoryCtl() {
    // Observers go before the view, so no callback reaches a controller being destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The view points back at this controller: it goes too, wherever it was placed.
    delete view_;
}

void FolderCategoryCtl::readCumstomDeleteVantleDownloaderInfo() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // An existing record is read; otherwise one with both flags false is stored, so a later
    // removal has a record to update.
    if (defaults.objectForKey(kCumstomDelete).isValid()) {
        const QVariantMap record = defaults.dictionaryForKey(kCumstomDelete);
        deleteClipharbor_ = record.value(kDeleteClipharbor).toBool();
        deleteStreamgrab_ = record.value(kDeleteStreamgrab).toBool();
        return;
    }
    defaults.setObject(QVariantMap{{kDeleteClipharbor, false}, {kDeleteStreamgrab, false}},
                       kCumstomDelete);
    defaults.synchronize();
    deleteClipharbor_ = deleteStreamgrab_ = false;
}

void FolderCategoryCtl::addDownloader(std::vector<CtgyItmPtr>& list, const QString& appKey,
                                      const QString& plistKey, const QString& nameKey,
                                      const QString& iconKey) {
    // The app's presence is tested at a localized path; without it there is no entry.
    if (!QFileInfo::exists(localizedString(appKey)))
        return;
    // Without the app's property list there is no entry either; only one downloader logs this.
    const std::optional<QVariant> prefs = foundation::readPropertyList(withHome(plistKey));
    if (!prefs) {
        if (nameKey == QLatin1String("Streamgrab Videos"))
            foundation::logMessage(
                QStringLiteral("install free StreamgrabDownloader but cannot find its plist"));
        return;
    }
    auto item = std::make_shared<CtgyItm>();
    // The entry's folder is the downloader's save path from its property list, empty if it has
    // none.
    item->categoryPath = prefs->toMap().value(QStringLiteral("downloadSavePath")).toString();
    item->categoryName = localizedString(nameKey);
    item->parentName = kFavourites;
    item->pathOfFileIcon = localizedString(iconKey);
    item->categoryIcon = QIcon(item->pathOfFileIcon);
    list.push_back(item);
}

std::vector<CtgyItmPtr> FolderCategoryCtl::doRegistFolderCategories() {
    std::vector<CtgyItmPtr> list;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(kFolderShortcuts);
    // Stored shortcuts are shown in their stored order; none stored means first launch.
    if (stored.isValid()) {
        for (const QVariant& value : stored.toList()) {
            const QVariantMap entry = value.toMap();
            const QString path = entry.value(kCategoryPath).toString();
            const QString name = entry.value(kCategoryName).toString();
            // A desktop folder this system has not got (no ~/Videos) is kept, not shown: the
            // user never chose it. A folder the user added says it is gone when chosen.
            if (isHomeFavourite(name, path) && !foundation::isDirectory(path))
                continue;
            CtgyItmPtr item = makeEntry(path, name, kFavourites);
            const QString icon = entry.value(kPathOfIcon).toString();
            const bool downloader =
                item->categoryName == localizedString(QStringLiteral("Streamgrab Videos")) ||
                item->categoryName == localizedString(QStringLiteral("Clipharbor Videos"));
            // Downloader entries take the stored icon file; others derive the icon from the stored
            // path.
            item->categoryIcon = downloader ? QIcon(icon) : workspaceIcon(icon);
            list.push_back(item);
        }
    } else {
        QVariantList shortcuts;
        for (const QString& name :
             {QStringLiteral("Music"), QStringLiteral("Movies"), QStringLiteral("Pictures")}) {
            const QString path = favouriteFolder(name);
            if (foundation::isDirectory(path))
                list.push_back(makeEntry(path, name, kFavourites));
            shortcuts.append(
                QVariantMap{{kPathOfIcon, path}, {kCategoryName, name}, {kCategoryPath, path}});
        }
        defaults.setObject(shortcuts, kFolderShortcuts);
        defaults.synchronize();
    }
    // Downloader entries follow the stored shortcuts unless the user removed them.
    if (!deleteClipharbor_)
        addDownloader(list, QStringLiteral("/Applications/Quillmark Clipharbor/Clipharbor.app"),
                      QStringLiteral("%@/Library/Preferences/com.quillmark.Clipharbor.plist"),
                      QStringLiteral("Clipharbor Videos"),
                      QStringLiteral("/Applications/Quillmark Clipharbor/Clipharbor.app/Contents/"
                                     "Resources/icon.icns"));
    if (!deleteStreamgrab_)
        addDownloader(
            list,
            QStringLiteral("/Applications/Quillmark Free Streamgrab Downloader/Quillmark Free "
                           "Streamgrab Downloader.app"),
            QStringLiteral("%@/Library/Preferences/com.quillmark.Free Streamgrab Downloader.plist"),
            QStringLiteral("Streamgrab Videos"),
            QStringLiteral("/Applications/Quillmark Free Streamgrab Downloader/Quillmark Free "
                           "Streamgrab Downloader.app/Contents/Resources/icon.icns"));
    // Bookmarks form the second group, named by label or else by the folder name.
    for (const GtkBookmark& bookmark : readGtkBookmarks()) {
        list.push_back(makeEntry(
            bookmark.path, bookmark.label.isEmpty() ? folderName(bookmark.path) : bookmark.label,
            kMacHd));
        list.back()->nameUnreadable = bookmark.nameUnreadable;
    }
    return list;
}

void FolderCategoryCtl::reloadView() {
    view_->showCategories(dataSource_.arrFavourites(), dataSource_.arrMacHd());
}

CtgyItmPtr FolderCategoryCtl::itemAtRow(int row) const {
    // Layout: row 0 the favourites header, 1..count the favourites, count+1 the second header,
    // then bookmarks; with 3 favourites, row 5 is bookmark 0 and rows 0 and 4 answer null.
    const auto& favourites = dataSource_.favourites();
    const int count = static_cast<int>(favourites.size());
    if (row >= 1 && row <= count)
        return favourites[static_cast<size_t>(row - 1)];
    const int macRow = row - count - 2;
    if (macRow >= 0 && macRow < static_cast<int>(dataSource_.arrMacHd().size()))
        return dataSource_.arrMacHd()[static_cast<size_t>(macRow)];
    return nullptr;
}

void FolderCategoryCtl::selectRowByName(const QString& name) {
    // Two more rows for the group headers.
    const int rows =
        static_cast<int>(dataSource_.arrFavourites().size() + dataSource_.arrMacHd().size() + 2);
    for (int row = 0; row < rows; ++row) {
        CtgyItmPtr item = itemAtRow(row);
        if (item && item->categoryName == name) {
            // Signals are blocked so this selection posts no choice.
            const QSignalBlocker silent(view_);
            view_->setCurrentIndex({});
            QTreeWidgetItem* widgetItem = nullptr;
            const int favourites = static_cast<int>(dataSource_.arrFavourites().size());
            // Turns the flat row back into a child of its group, using the layout of itemAtRow.
            if (row <= favourites)
                widgetItem = view_->topLevelItem(0)->child(row - 1);
            else
                widgetItem = view_->topLevelItem(1)->child(row - favourites - 2);
            view_->clearSelection();
            widgetItem->setSelected(true);
            return;
        }
    }
}

void FolderCategoryCtl::selectFirstRow() {
    const QSignalBlocker silent(view_);
    view_->clearSelection();
    QTreeWidgetItem* group =
        view_->topLevelItem(0)->childCount() > 0 ? view_->topLevelItem(0) : view_->topLevelItem(1);
    if (group && group->childCount() > 0)
        group->child(0)->setSelected(true);
}

void FolderCategoryCtl::chooseItem(const CtgyItmPtr& item) {
    // An entry without a path posts nothing.
    if (!item || item->categoryPath.isEmpty())
        return;
    NotificationCenter::defaultCenter().postNotificationName(
        kFolderCategoryChanged, this, {{QStringLiteral("didChangeCategory"), item->categoryPath}});
}

void FolderCategoryCtl::shortcutIsVantleDownloadTransaction(const QString& path) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Answers a downloader's save path, empty without its property list.
    const auto savePath = [](const QString& plistKey) {
        const std::optional<QVariant> prefs = foundation::readPropertyList(withHome(plistKey));
        return prefs ? prefs->toMap().value(QStringLiteral("downloadSavePath")).toString()
                     : QString();
    };
    const QString clip =
        savePath(QStringLiteral("%@/Library/Preferences/com.quillmark.Clipharbor.plist"));
    const QString stream = savePath(
        QStringLiteral("%@/Library/Preferences/com.quillmark.Free Streamgrab Downloader.plist"));
    foundation::logMessage(clip);
    foundation::logMessage(stream);
    // Without the record there is nothing to mark.
    if (!defaults.objectForKey(kCumstomDelete).isValid())
        return;
    QVariantMap record = defaults.dictionaryForKey(kCumstomDelete);
    // Only a path equal to a downloader's save path sets its flag, so that downloader is not added
    // back at the next launch.
    if (!clip.isEmpty() && path == clip)
        record.insert(kDeleteClipharbor, true);
    else if (!stream.isEmpty() && path == stream)
        record.insert(kDeleteStreamgrab, true);
    else
        return;
    defaults.setObject(record, kCumstomDelete);
    defaults.synchronize();
}

void FolderCategoryCtl::transactRMenuRemove(const CtgyItmPtr& item) {
    if (!item) {
        foundation::logMessage(QStringLiteral("不是有效的CtgyItm"));
        return;
    }
    // The downloader flag is set before the shortcut goes, from the entry's path.
    shortcutIsVantleDownloadTransaction(item->categoryPath);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantList shortcuts = defaults.arrayForKey(kFolderShortcuts);
    // Only the first stored shortcut with this path is removed.
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        if (shortcuts[i].toMap().value(kCategoryPath).toString() == item->categoryPath) {
            shortcuts.removeAt(i);
            break;
        }
    }
    defaults.setObject(shortcuts, kFolderShortcuts);
    defaults.synchronize();
    auto& favourites = dataSource_.arrFavourites();
    // Only the favourites are searched; bookmark rows have no menu and never reach here.
    for (auto it = favourites.begin(); it != favourites.end(); ++it) {
        if ((*it)->categoryPath == item->categoryPath) {
            favourites.erase(it);
            break;
        }
    }
    reloadView();
    // selectFirstRow blocks signals, so the new selection is chosen explicitly below.
    selectFirstRow();
    const QList<QTreeWidgetItem*> selected = view_->selectedItems();
    if (!selected.isEmpty())
        chooseItem(itemAtRow(view_->indexFromItemRow(selected.front())));
}

FolderCategoryView::FolderCategoryView(FolderCategoryCtl* controller) : controller_(controller) {
    setObjectName(QStringLiteral("viewFolderCategory"));
    // Folder and bookmark names can hold line breaks; a row shows one line.
    setItemDelegate(new appkit::OneLineDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Each selection change the user makes chooses that row's folder through the controller.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        if (!selected.isEmpty())
            controller_->chooseItem(controller_->itemAtRow(indexFromItemRow(selected.front())));
    });
}

void FolderCategoryView::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Taken before the base handler runs, which may change the selection; a group header has no
    // parent and is excluded.
    const bool again =
        item && item->parent() && item->isSelected() && event->button() == Qt::LeftButton;
    QTreeWidget::mousePressEvent(event);
    // The selected entry chosen again goes back to its folder; no selection change says so.
    if (again)
        controller_->chooseItem(controller_->itemAtRow(indexFromItemRow(item)));
}

int FolderCategoryView::indexFromItemRow(QTreeWidgetItem* item) const {
    // The inverse of itemAtRow: the favourites header is 0, the second header counts past the
    // favourites.
    if (!item->parent())
        return item == topLevelItem(0) ? 0 : topLevelItem(0)->childCount() + 1;
    const int inGroup = item->parent()->indexOfChild(item);
    return item->parent() == topLevelItem(0) ? inGroup + 1
                                             : topLevelItem(0)->childCount() + 2 + inGroup;
}

void FolderCategoryView::showCategories(const std::vector<CtgyItmPtr>& favourites,
                                        const std::vector<CtgyItmPtr>& macHd) {
    // Rebuilding emits no selection signals, so clearing posts no choice.
    const QSignalBlocker silent(this);
    clear();
    QFont groupFont = font();
    groupFont.setBold(true);
    const auto addGroup = [&](const QString& title, const std::vector<CtgyItmPtr>& entries) {
        auto* group = new QTreeWidgetItem(this, QStringList{localizedString(title)});
        // Headers take drops but cannot be selected.
        group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
        group->setForeground(0, QColor(108, 121, 135));
        group->setFont(0, groupFont);
        for (const CtgyItmPtr& entry : entries) {
            auto* row = new QTreeWidgetItem(group, QStringList{entry->categoryName});
            row->setIcon(0, entry->categoryIcon);
            // A bookmark with an unreadable name is shown but cannot be chosen.
            row->setFlags(entry->nameUnreadable ? Qt::NoItemFlags
                                                : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    };
    addGroup(QStringLiteral(" Favourites"), favourites);
    addGroup(QStringLiteral(" Mac HD"), macHd);
    expandAll();
}

std::pair<int, int> FolderCategoryView::dropTarget(const QPoint& point) const {
    QTreeWidgetItem* item = itemAt(point);
    // Answers (group, insert index); (-2, -1) means no item under the point.
    if (!item)
        return {-2, -1};
    if (!item->parent())
        return item == topLevelItem(0) ? std::pair{0, 0} : std::pair{-1, 1};
    const int group = item->parent() == topLevelItem(0) ? 0 : 1;
    const int index = item->parent()->indexOfChild(item);
    const QRect rect = visualItemRect(item);
    // The upper half of a row inserts before it, the lower half after: the lower half of favourite
    // 2 gives (0, 3).
    return {group, point.y() < rect.center().y() ? index : index + 1};
}

void FolderCategoryView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering runs the same check as moving, so the cursor is right from the start.
    dragMoveEvent(event);
}

void FolderCategoryView::dragMoveEvent(QDragMoveEvent* event) {
    const auto [group, index] = dropTarget(event->position().toPoint());
    // A source equal to this view marks a drag started inside the sidebar.
    if (controller_->dataSource().validateDrop(appkit::transferItems(event->mimeData()),
                                               event->source() == this, group, index)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FolderCategoryView::dropEvent(QDropEvent* event) {
    const auto [group, index] = dropTarget(event->position().toPoint());
    const QVariantList items = appkit::transferItems(event->mimeData());
    // Checked again, as the drop point can differ from the last move.
    if (!controller_->dataSource().validateDrop(items, event->source() == this, group, index)) {
        event->ignore();
        return;
    }
    // Between the groups (on the bookmarks' header) is below the last favourite.
    controller_->dataSource().acceptDrop(items, group == 0 ? index : -1);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FolderCategoryView::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!item) {
        clearSelection();
        return;
    }
    // Only favourites have a menu.
    if (!item->parent() || item->parent() != topLevelItem(0))
        return; // groups and bookmarks have no menu
    CtgyItmPtr entry = controller_->itemAtRow(indexFromItemRow(item));
    {
        // The row is selected silently, so a right-click does not choose its folder.
        const QSignalBlocker silent(this);
        clearSelection();
        item->setSelected(true);
    }
    QMenu menu(this);
    // The actions post notifications rather than calling the controller; the constructor observes
    // them with this view as sender.
    menu.addAction(localizedString(QStringLiteral("Open")), this, [this, entry] {
        postMenuChoice(FolderCategoryView_RighMenu_Open_Notification, entry);
    });
    menu.addSeparator();
    menu.addAction(localizedString(QStringLiteral("Remove")), this, [this, entry] {
        postMenuChoice(FolderCategoryView_RighMenu_Remove_Notification, entry);
    });
    // Runs the menu modally until it closes.
    menu.exec(event->globalPos());
}

void FolderCategoryView::postMenuChoice(const QString& name, const CtgyItmPtr& entry) {
    // The entry travels as a CtgyItmPtr under "categoryItem", which the controller's observers
    // read back.
    NotificationCenter::defaultCenter().postNotificationName(
        name, this, {{QStringLiteral("categoryItem"), QVariant::fromValue(entry)}});
}

} // namespace velmora::folders
