#pragma once

// The content views a pane shows beside its track list: the group icon grid (mode 1), the
// photo grid (3), the album list of one group (4) and the media grid (5). Each is a plain
// controller plugged into its pane with setModeView; the pane keeps the mode switching, the
// zoom slider and the player, and the views call back through PaneHost.

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/player_registry.h"

#include <QString>

class QWidget;

namespace velmora::browsers {

enum PaneMode : int {
    kListMode = 0,     // track list with the player area
    kIconMode = 1,     // group icon grid
    kKeepMode = 2,     // nothing changes
    kPhotoMode = 3,    // photo grid
    kIconListMode = 4, // album list of one group
    kMediaMode = 5,    // media grid (movies)
};

// One content view of a pane.
class PaneModeView {
public:
    virtual ~PaneModeView() = default;

    // The widget shown for the mode; the pane reparents it into its content area.
    virtual QWidget* view() const = 0;
    virtual void setCategoryDB(const access::CategoryDBPtr& category) = 0;
    // Reads the category again (force) or only redraws.
    virtual void reload(bool force) = 0;
    // The pane's refresh: the category read again, on a worker where the view has one.
    virtual void refresh() { reload(true); }
    // The source went away: show nothing and keep no item.
    virtual void nilLoading() {}
    // Cell side from the zoom slider (value x 64 + 64).
    virtual void setCellSize(double side) { (void)side; }
    // The icon grid's grouping ("ArtistView", "AlbumView", "ShowView", ...); empty for others.
    virtual QString viewKind() const { return {}; }
    virtual void updatePlayButtonStatus(const QString& playFilePath, bool isPlaying) {
        (void)playFilePath;
        (void)isPlaying;
    }
    virtual void deselectAll() {}
    // Selects all the view's rows and takes the keyboard focus.
    virtual void keyDownSeletedCategory() {}
    // The album list's group: the grouping, its value (null: a search of the category's
    // filter) and the artist the group shares.
    virtual void setGroup(const QString& kind, const QString& value, const QString& artist) {
        (void)kind;
        (void)value;
        (void)artist;
    }
};

// What a content view asks of the pane that shows it.
class PaneHost {
public:
    virtual ~PaneHost() = default;

    // The pane takes the view (not its ownership) for the mode: 1, 3, 4 or 5.
    virtual void setModeView(int mode, PaneModeView* view) = 0;
    virtual PaneModeView* modeView(int mode) const = 0;

    virtual void setDisplayView(int mode) = 0;
    virtual int getCurViewIndex() const = 0;
    // The source shown (the device, or the library) and its selected category.
    virtual access::DeviceDBPtr sourceDB() const = 0;
    virtual access::CategoryDBPtr getCategoryDB() const = 0;
    // "Device" or "iTunes".
    virtual QString paneKind() const = 0;

    virtual bool isFilePlaying(const QString& path) const = 0;
    // The pane's own player; null when it has none.
    virtual access::Player* getMyPlayer() const { return nullptr; }
    // Plays the file in the pane's player area (video shows the area).
    virtual void playFile(const QString& path) = 0;
    virtual void pauseFile(const QString& path) = 0;
    virtual void forceStopPlaying() = 0;
    virtual void refreshCurrentView() = 0;
};

} // namespace velmora::browsers
