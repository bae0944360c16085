#pragma once

// The transfer requests the main window's commands make, and the small rules behind its
// menus, as plain functions.

#include "FrontUI/access/catalogue/device_db.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velmora::shell {

// The destination of a transfer into a category of a device or of the library. Items for a
// device's "Podcasts" or "iTunes U" go to that device's "Music" category.
QVariantMap destinationForCategory(const access::CategoryDB& category,
                                   const access::DeviceDBList& devices);

// What a track list's transfer command needs to know of the window.
struct ListTransferContext {
    bool fromLibrary = false;
    int macTab = 0; // 0 iTunes, 1 Folder, 2 DVD
    access::CategoryDBPtr deviceCategory;
    access::CategoryDBPtr libraryCategory;
    QString folder;
    // 0 when the folder may be written into (it shows its own alert otherwise).
    std::function<int(const QString&)> folderPermitted;
    access::DeviceDBList devices;
};

// The items of a track list's transfer; nothing when there is no destination (no current
// category, the DVD tab, a folder refused), with the reason in *message when it is one the
// user should read.
std::optional<QVariantList> listTransferItems(const QVariantList& sources,
                                              const ListTransferContext& context,
                                              QString* message = nullptr);

// "iPod_2010-05-21_10-20-30": the backup folder's name, with no character a FAT, exFAT or NTFS
// volume refuses from the time, and "/" of the device name as "-".
QString backupFolderName(const QString& deviceName, const QDateTime& when);

// The View menu: List (301) and Icon (302) enabled by the two list/icon switches.
struct SwitchState {
    bool listEnabled = true;
    bool iconEnabled = true;
    int selected = 1;
};
struct ViewMenuEnabling {
    bool list = false;
    bool icon = false;
};
ViewMenuEnabling viewMenuEnabling(const SwitchState& device, const SwitchState& mac);

// The user-default value of a Mac-side tab index ("iTunesTab", "FolderTab", "DVDTab").
QString tabName(int index);
int tabIndex(const QString& name); // -1 for no tab

// The update-check period of the preferences' pop-up index: a day, a week, thirty days,
// never (0).
double updatePeriodForIndex(int index);

// Where a link followed in the welcome window goes.
enum class LinkPolicy { LoadInWindow, OpenOutside };
LinkPolicy welcomeLinkPolicy(const QUrl& url, const QUrl& welcomeURL);

} // namespace velmora::shell
