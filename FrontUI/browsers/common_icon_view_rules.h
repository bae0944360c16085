#pragma once
// What the grids decide without a window: captions of the groups, the drag items, whether a
// drop is taken, the destination it goes to and the transfer requests posted for it. The
// icon, media and photo grids and the album list share these.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/track_drag.h"
#include "FrontUI/browsers/worker_tickets.h"
#include "platform/appkit/drag_data.h"

#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace velmora::widgets {
class LoadingSheetWinCtl;
}

namespace velmora::browsers {

inline const QString kTransferDataNotification = QStringLiteral("TransferDataNotification");
inline const QString kDeviceDisplayToIconListViewNotification =
    QStringLiteral("CommonIconViewCtl_DeviceDisplayToIconListViewNotification");

// Playing a file of a grid: the library's movie grid, and the device's movie and photo grids.
inline const QString kMediaPlayItemNotification =
    QStringLiteral("CommonMediaViewCtl_PlayItem_Notification");
inline const QString kPhotoPlayItemNotification =
    QStringLiteral("PhotoIconViewCtl_PlayItem_Notification");

inline const QString kAlbumView = QStringLiteral("AlbumView");
inline const QString kArtistView = QStringLiteral("ArtistView");
inline const QString kGenreView = QStringLiteral("GenreView");
inline const QString kComposerView = QStringLiteral("ComposerView");
inline const QString kShowView = QStringLiteral("ShowView");

// The waiting sheet of one piece of work, with the localised message, over the window of a
// shown view; null for a hidden one. Closed with closeLoadingSheet, which ends that sheet
// only: another view's sheet (a running delete's) stays.
using LoadingSheet = std::shared_ptr<widgets::LoadingSheetWinCtl>;
LoadingSheet openLoadingSheet(QWidget* view, const QString& messageKey);
// A reload of the category reads the device (not the library) and has many items to wait for
// (or none shown yet); a reload that only filters or hides what is loaded shows no sheet.
bool reloadWantsSheet(const access::CategoryDB& category);
void closeLoadingSheet(const LoadingSheet& sheet);

// A view's reload: on a worker, the category is loaded when marked, mirrored and filtered,
// each step under the category's lock for itself (the mirror's wait runs outside), then
// whatever else the view wants done off the main thread; behind the sheet over the view when
// the load reads the device. Back on the main thread the sheet closes, and shown runs while
// the ticket is current.
void reloadOffMainThread(QWidget* view, const access::CategoryDBPtr& category, WorkerTicket ticket,
                         std::function<void()> alsoOnWorker, std::function<void()> shown);

// A grid's redraw when its category's picture threads tell of new pictures or movie files.
// The movie thread tells of each movie at once, so the notices that come while a redraw waits
// share it: at most one redraw each kPictureRedrawMs, never one per movie.
class PictureNotices {
public:
    static constexpr int kPictureRedrawMs = 100;
    explicit PictureNotices(std::function<void()> redraw);
    ~PictureNotices();
    PictureNotices(const PictureNotices&) = delete;
    PictureNotices& operator=(const PictureNotices&) = delete;
    // Follows that category's notices only (none for null); a redraw already waiting stays.
    void follow(const access::CategoryDBPtr& category);

private:
    std::function<void()> redraw_;
    QTimer timer_;
};

// What a grid asks of the two panes: their selected categories and their sources. The panes
// fill these in when they take the grid.
struct PaneLinks {
    std::function<access::CategoryDBPtr()> deviceCategory;
    std::function<access::CategoryDBPtr()> iTunesCategory;
    std::function<access::DeviceDBPtr()> deviceDB;
    std::function<access::DeviceDBPtr()> iTunesDB;
    // Every connected device, for the "Music" category of a device.
    std::function<access::DeviceDBList()> devices;
};

// "%d %@" of the count and the localised singular word (counts 0 and 1) or plural word.
QString countCaption(long long count, const QString& one, const QString& many);
// The value, or the localised key standing for an empty value.
QString captionOr(const QString& value, const QString& emptyKey);

// Album grid: the artist and "n song(s)".
QString albumSubtitle(const access::AlbumCollectionStub& group);
// Artist, genre and composer grids: "n album(s) m song(s)", or the songs alone for one item.
QString groupSubtitle(const access::AlbumCollectionStub& group);

// The track item of a member: the category's item with the member's own device ID.
QVariantMap makeDragItem(const access::CategoryDB& category, const access::FileStub& item);
QVariantList makeDragItems(const access::CategoryDB& category, const access::FileStubList& items);

// One {"srcDict", "dstDict"} per source, all sharing the destination; "Mac" sources whose
// path is not transferable are left out.
QVariantList makeTransferableRequests(const QVariantList& sources, const QVariantMap& destination);
// {"type": "Mac", "path": folder} requests posted after the folder's permission check; NO
// (nothing posted) when the folder is missing or refused.
bool transferToMac(const void* sender, const QVariantList& sources, const QString& folder);

// On a worker, after a delete: loads the category again with its search applied.
void reloadAfterRemoval(access::CategoryDB& category);

// The first "Music" category of the device, or none.
access::CategoryDBPtr musicCategoryOf(const access::DeviceDBPtr& device);
access::DeviceDBPtr deviceWithID(const access::DeviceDBList& devices, const QString& deviceID);

// The destination of a drop on a grid showing the category: {"type": its deviceType,
// "categoryID"}; a device's also "deviceID", and its "Music" category for "Podcasts" and
// "iTunes U".
QVariantMap gridDropDestination(const access::CategoryDB& shown,
                                const access::DeviceDBList& devices);

// Whether a drag over a grid is taken (a copy). fromFinder: the drag comes from outside the
// program with local files; deviceGrid: the grid shows a device.
bool acceptsGridDrop(const QMimeData* data, appkit::DragOrigin origin, bool deviceGrid);
// The requests of a drop: file-manager files onto a device grid become "Mac" items, the
// private items keep their own; nothing when the drop is not taken.
QVariantList gridDropRequests(const QMimeData* data, appkit::DragOrigin origin, bool deviceGrid,
                              const QVariantMap& destination);

// Lower-cased extensions the library grid counts as audio when it offers a transfer.
bool isAudioExtension(const QString& path);

// Inputs of the transfer item of a grid's menu.
struct TransferOptionState {
    QString categoryKind;
    bool currentDeviceHasMovies = false;
    bool libraryGrid = false;
    int macTab = 1; // 1 iTunes, 2 Folder, 3 DVD
    bool selectionAllAudio = false;
};
bool isShowTransferOption(const TransferOptionState& state);
// Kinds whose own category takes transfers; others go to the source's "Music".
bool isTransferCategoryDB(const access::CategoryDB& category);

// The other pane's destination for a menu transfer: {"type", "categoryID", "deviceID"}; none
// when that pane has no source or no category fits. musicForOthers: kinds other than those
// of isTransferCategoryDB go to the source's "Music".
std::optional<QVariantMap> otherSourceDestination(const access::CategoryDBPtr& destination,
                                                  const PaneLinks& links, bool musicForOthers);

} // namespace velmora::browsers
