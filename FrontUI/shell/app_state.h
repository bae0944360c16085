#pragma once

// What the application keeps in the user defaults across runs: the first-launch test and the
// updater's settings, the registered preferences, and the view state written at quit.

#include "FrontUI/access/catalogue/device_db.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora::foundation {
class UserDefaults;
}

namespace velmora::shell {

inline constexpr double kWeeklyUpdateInterval = 604800.0;

// The update framework's settings; it never checks here.
struct Updater {
    explicit Updater(foundation::UserDefaults& defaults) : defaults(defaults) {}
    void setUpdateCheckInterval(double seconds);
    double updateCheckInterval() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyChecksForUpdates() const;
    foundation::UserDefaults& defaults;
};

// YES on the first launch (no preference file, or no "FirstLaunch" in it): the weekly check
// is switched on. Writes "FirstLaunch" either way.
bool checkUserDefaults(foundation::UserDefaults& defaults, Updater& updater);

// The main window's registered preferences, under the catalogue's own.
void setDefaultPreferences(foundation::UserDefaults& defaults);

// The view state of the two sources at quit: "iTunes_<kind>_ViewMode_InDefault" and
// "Device_<kind>_ViewMode_InDefault" from the categories' "ViewMode", the playlists' modes
// kept from the stored dictionary, and what the panes showed.
struct PaneState {
    QString deviceCategoryKind; // "DeviceViewCategoryKindBeforeQuit"
    QString iTunesViewKind;     // "iTunesViewViewKindBeforeQuit"
    QString deviceViewKind;     // "DeviceViewViewKindBeforeQuit"
};
QVariantMap saveDataDictionary(const access::DeviceDBPtr& library,
                               const access::DeviceDBPtr& device, const QVariantMap& stored,
                               const PaneState& panes);
// {"pathOfFolderBeforeQuit", "viewModeOfFolderBeforeQuit"}; nothing without a folder.
std::optional<QVariantMap> folderDataDictionary(const QString& folder,
                                                const std::optional<QString>& viewMode);

// The launch-time view kind of a pane: 0 when the stored key is "ListView", else 1.
int viewKindIndexFromUserDefaults(const foundation::UserDefaults& defaults, const QString& key);

} // namespace velmora::shell
