/*
 * Plain helpers for the main window, with no state kept between calls. They build transfer items,
 * each pairing a source map with a destination map, and name backup folders from a device name and
 * a time. They also decide which View menu items are enabled, map Mac-side tab indexes to their
 * stored names and back, turn the update pop-up index into seconds, and route links followed in
 * the welcome window.
 */
#include "FrontUI/shell/requests.h"

#include "FrontUI/access/shared_data.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/paths.h"

#include <QFileInfo>

namespace velmora::shell {

namespace {
const QString kType = QStringLiteral("type");
const QString kCategoryID = QStringLiteral("categoryID");
} // namespace

// A library category returns its type and ID only. A device category also gets its deviceID, and
// for "iTunes U" or "Podcasts" its category ID is replaced by the first "Music" category of the
// device with the same ID. If that device or a "Music" category is missing, the original ID stays.
QVariantMap destinationForCategory(const access::CategoryDB& category,
                                   const access::DeviceDBList& devices) {
    QVariantMap destination;
    destination[kType] = category.categoryName() == QLatin1String("Photos")
                             ? QStringLiteral("Photos")
                             : category.deviceType();
    destination[kCategoryID] = category.categoryID();
    if (category.deviceType() != QLatin1String("Device"))
        return destination;
    destination[QStringLiteral("deviceID")] = category.deviceID();
    const QString kind = category.categoryKind();
    if (kind != QLatin1String("iTunes U") && kind != QLatin1String("Podcasts"))
        return destination;
    for (const access::DeviceDBPtr& device : devices) {
        // Null entries are skipped. The break means that only the first device with a matching ID
        // is searched.
        if (!device || device->deviceID() != category.deviceID())
            continue;
        for (const access::CategoryDBPtr& c : device->arrCategory()) {
            if (c->categoryKind() == QLatin1String("Music")) {
                destination[kCategoryID] = c->categoryID();
                return destination;
            }
        }
        break;
    }
    return destination;
}

std::optional<QVariantList> listTransferItems(const QVariantList& sources,
                                              const ListTransferContext& context,
                                              QString* message) {
    QVariantMap destination;
    access::CategoryDBPtr category;
    // fromLibrary takes precedence over macTab. For example, macTab 1 with folder "/x" and a
    // checker returning 0, or no checker at all, gives {type: "Mac", path: "/x"}.
    if (context.fromLibrary) {
        category = context.deviceCategory;
    } else if (context.macTab == 0) {
        category = context.libraryCategory;
    } else if (context.macTab == 1) {
        if (context.folder.isEmpty())
            return std::nullopt;
        if (context.folderPermitted && context.folderPermitted(context.folder) != 0)
            return std::nullopt;
        destination = {{kType, QStringLiteral("Mac")}, {QStringLiteral("path"), context.folder}};
    } else {
        if (message)
            *message = foundation::localizedString(
                QStringLiteral("Choose the iTunes or Folder tab as the destination."));
        return std::nullopt;
    }
    // An empty destination here means one of the category branches was taken.
    if (destination.isEmpty()) {
        if (!category)
            return std::nullopt;
        destination = destinationForCategory(*category, context.devices);
    }
    QVariantList items;
    // Sources of type "Mac" whose path fails isTransferFileType are dropped. All others go through
    // unchanged, each paired with the same destination. Empty sources give an empty list, not
    // nothing.
    for (const QVariant& entry : sources) {
        const QVariantMap source = entry.toMap();
        if (source.value(kType).toString() == QLatin1String("Mac") &&
            !isTransferFileType(source.value(QStringLiteral("path")).toString()))
            continue;
        items.append(QVariantMap{{QStringLiteral("srcDict"), source},
                                 {QStringLiteral("dstDict"), destination}});
    }
    return items;
}

QString backupFolderName(const QString& deviceName, const QDateTime& when) {
    // An empty name, ".", or ".." could not serve as a folder name, so "Device" takes its place.
    const QString name = deviceName.isEmpty() || deviceName == QLatin1String(".") ||
                                 deviceName == QLatin1String("..")
                             ? QStringLiteral("Device")
                             : foundation::safeFileName(deviceName, u'-');
    return foundation::fittedName(name, QLatin1Char('_') +
                                            when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

// List is enabled when either switch allows it and is not already at 0, and Icon likewise at 1.
// Example: device {true, true, 1} and mac {false, true, 0} give list true through device and icon
// true through mac.
ViewMenuEnabling viewMenuEnabling(const SwitchState& device, const SwitchState& mac) {
    ViewMenuEnabling out;
    for (const SwitchState* s : {&device, &mac}) {
        out.list = out.list || (s->listEnabled && s->selected != 0);
        out.icon = out.icon || (s->iconEnabled && s->selected != 1);
    }
    return out;
}

QString tabName(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("FolderTab");
    case 2:
        return QStringLiteral("DVDTab");
    // Every other index, negatives included, becomes "iTunesTab", so only indexes 0 to 2 map back
    // to themselves through tabIndex.
    default:
        return QStringLiteral("iTunesTab");
    }
}

int tabIndex(const QString& name) {
    for (int i = 0; i < 3; ++i)
        if (tabName(i) == name)
            return i;
    return -1;
}

// The result is in seconds: 86400 for a day, 604800 for seven days and 2592000 for thirty days.
// Index 3 and any unknown index give 0.
double updatePeriodForIndex(int index) {
    switch (index) {
    case 0:
        return 86400.0;
    case 1:
        return 604800.0;
    case 2:
        return 2592000.0;
    default:
        return 0.0;
    }
}

LinkPolicy welcomeLinkPolicy(const QUrl& url, const QUrl& welcomeURL) {
    if (url == welcomeURL)
        return LinkPolicy::LoadInWindow;
    // The welcome URL itself, paths ending in "/", paths without a suffix, and ".mov" in any case
    // load in the window. For example, "/a/b.pdf" opens outside, while "/clip.MOV" and "/a/b" stay
    // in the window.
    const QString suffix = QFileInfo(url.path()).suffix();
    if (url.path().endsWith(QLatin1Char('/')) || suffix.isEmpty() ||
        suffix.compare(QLatin1String("mov"), Qt::CaseInsensitive) == 0)
        return LinkPolicy::LoadInWindow;
    return LinkPolicy::OpenOutside;
}

} // namespace velmora::shell
