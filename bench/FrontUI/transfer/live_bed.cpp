/*
 * Gives the benchmarks a bed device volume reached through the process-wide media library service.
 * The constructor points HOME, the volumes folder and XDG_DATA_HOME at the bed. start launches the
 * service, reloads both device managers, and finds the volume's source ID and its music category.
 * sendItems and fetchItems build request lists from those two values, so they need start to have
 * run first. runEngine drives one manager run to its finish notification and counts its results.
 */
#include "live_bed.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace velmora::bench {

using namespace velmora::transfer;

namespace {
// Turns a Latin-1 key constant into the QString used as a request map key.
QString key(const char* text) {
    return QString::fromLatin1(text);
}
} // namespace

LiveDevice::LiveDevice(int tracks) : device(tracks) {
    home = device.root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    qputenv("VELMORA_VOLUMES", device.volumes.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
}

// Once a device ID is found, later calls return at once, so callers may call this before every
// use. If no source matches, the next call tries again. The wait for the service has no time
// limit.
void LiveDevice::start() {
    if (!deviceID.isEmpty())
        return;
    auto& service = medialibrary::MediaLibrary::shared();
    medialibrary::registerScriptApplications(service);
    service.launch();
    while (!service.isRunning())
        QThread::msleep(20);
    access::DeviceDBManager::defaultDeviceDBManager().reload();
    access::DeviceMgr::defaultDeviceMgr().reload();
    // Sources are matched on the volume's absolute path. Each match overwrites deviceID, so the
    // last matching source wins.
    for (const auto& s : service.sources())
        if (s.volumePath == QFileInfo(device.volume).absoluteFilePath())
            deviceID = s.persistentID.toLower();
    // If the lookup fails or no category has kind kMusic, music stays empty.
    const auto categories = access::IM_ZUVW_GetCategory_Only(nullptr, deviceID);
    for (const QVariant& c : categories.value_or(QVariantList()))
        if (c.toMap().value(QStringLiteral("categorykind")) == medialibrary::kMusic)
            music = c.toMap().value(QStringLiteral("categoryid")).toString();
}

QVariantList LiveDevice::sendItems(const QStringList& files) const {
    QVariantList items;
    const QVariantMap destination{
        {key(kType), key(kTypeDevice)}, {key(kDeviceID), deviceID}, {key(kCategoryID), music}};
    for (const QString& file : files)
        items.append(QVariantMap{
            {key(kSrcDict), QVariantMap{{key(kType), key(kTypeMac)}, {key(kPath), file}}},
            {key(kDstDict), destination}});
    return items;
}

// Track IDs become hexadecimal file IDs. When names is shorter than trackIDs, the extra items get
// an empty file name.
QVariantList LiveDevice::fetchItems(const std::vector<std::uint64_t>& trackIDs,
                                    const QString& folder, const QStringList& names) const {
    QVariantList items;
    const QVariantMap destination{{key(kType), key(kTypeMac)}, {key(kPath), folder}};
    for (size_t i = 0; i < trackIDs.size(); ++i) {
        const QVariantMap src{
            {key(kType), key(kTypeDevice)},
            {key(kDeviceID), deviceID},
            {key(kCategoryID), music},
            {key(kFileID), QString::number(trackIDs[i], 16)},
            {key(kFileMsg), QVariantMap{{key(kFileName), names.value(qsizetype(i))}}}};
        items.append(QVariantMap{{key(kSrcDict), src}, {key(kDstDict), destination}});
    }
    return items;
}

// The observer is keyed on the manager and captures locals by reference, so it is removed before
// returning. The loop gives up after an hour even without a finish notification.
RunCount runEngine(TransferMgr& mgr, const QVariantList& items) {
    RunCount count;
    bool finished = false;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(&mgr, QString(), &mgr, [&](const foundation::Notification& n) {
        if (n.name == QLatin1String(kTransferFinishNotification))
            finished = true;
        else if (n.name == QLatin1String(kTransferSuccessNotification))
            ++count.sent;
        else if (n.name == QLatin1String(kTransferFailedNotification))
            ++count.failed;
    });
    mgr.setTransferArray(items);
    mgr.startTransfer();
    foundation::runLoopUntil([&] { return finished; }, 3600 * 1000);
    center.removeObserver(&mgr);
    return count;
}

} // namespace velmora::bench
