/*
 * Keeps the process-wide list of connected sources, and the one the window shows, current as
 * volumes come and go. Mount and unmount notifications start a listing on a worker thread, and its
 * answer returns on the main thread. There it is matched against the old list so surviving
 * DeviceDB objects are reused, and then the manager's own unmount and mount notifications are
 * queued. Free helpers pick pictures for device types and the machine model. Others make sure the
 * media library has no modal window or that a device is managed by hand, and tell the user when a
 * command's device has gone.
 */
#include "FrontUI/access/catalogue/device_mgr.h"

#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/my_alert.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/osa/script.h"

#include <QFile>
#include <QHash>
#include <QThreadPool>

#include <algorithm>

#include <algorithm>
#include <utility>

namespace velmora::access {

namespace {

using foundation::localizedString;
using foundation::logMessage;

const QString kTouchPicture = QStringLiteral("DNC_iPod_Touch_1");

// Device type -> picture; types missing here fall back to the first touch.
const QHash<int, QString>& devicePictures() {
    // Built once, on first call; a function-local static is initialized once even with concurrent
    // callers.
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        // range gives consecutive types in order: range(17, {a, b}) maps 17 to a and 18 to b.
        const auto range = [&t](int first, std::initializer_list<const char*> names) {
            int type = first;
            for (const char* name : names)
                t.insert(type++, QString::fromLatin1(name));
        };
        // same maps each listed type to one picture.
        const auto same = [&t](std::initializer_list<int> types, const char* name) {
            for (int type : types)
                t.insert(type, QString::fromLatin1(name));
        };
        range(17, {"DNC_iPod_Shuffle_1", "DNC_iPod_Shuffle_2_Silver", "DNC_iPod_Shuffle_2_Pink",
                   "DNC_iPod_Shuffle_2_Blue", "DNC_iPod_Shuffle_2_Green"});
        same({22, 23}, "DNC_iPod_Shuffle_2_Orange");
        same({24}, "DNC_iPod_Shuffle_3_Silver");
        same({25, 27}, "DNC_iPod_Shuffle_3_Blue");
        same({26}, "DNC_iPod_Shuffle_3_Green");
        same({28}, "DNC_iPod_Shuffle_3_Red");
        same({29, 35}, "DNC_iPod_Shuffle_4_Silver");
        range(30, {"DNC_iPod_Shuffle_4_Pink", "DNC_iPod_Shuffle_4_Blue", "DNC_iPod_Shuffle_4_Green",
                   "DNC_iPod_Shuffle_4_Orange"});
        same({34}, "DNC_iPod_Shuffle_3_Black");
        range(36, {"DNC_iPod_Nano_1_White", "DNC_iPod_Nano_1_Black"});
        range(38, {"DNC_iPod_Nano_2_Sliver", "DNC_iPod_Nano_2_Blue", "DNC_iPod_Nano_2_Green",
                   "DNC_iPod_Nano_2_Pink", "DNC_iPod_Nano_2_Red", "DNC_iPod_Nano_2_Black"});
        same({44, 74, 76, 77, 79, 80, 82, 84}, "NDC_iPod_Class_1_White");
        same({75, 78, 81, 83, 85}, "NDC_iPod_Class_1_Black");
        range(45, {"DNC_iPod_Nano_3_Blue", "DNC_iPod_Nano_3_Green", "DNC_iPod_Nano_3_Red",
                   "DNC_iPod_Nano_3_Black"});
        range(49, {"DNC_iPod_Nano_4_Silver", "DNC_iPod_Nano_4_Blue", "DNC_iPod_Nano_4_Green",
                   "DNC_iPod_Nano_4_Pink", "DNC_iPod_Nano_4_Red", "DNC_iPod_Nano_4_Black",
                   "DNC_iPod_Nano_4_Purple", "DNC_iPod_Nano_4_Orange", "DNC_iPod_Nano_4_Yellow"});
        range(58, {"DNC_iPod_Nano_5_Silver", "DNC_iPod_Nano_5_Blue", "DNC_iPod_Nano_5_Green",
                   "DNC_iPod_Nano_5_Pink", "DNC_iPod_Nano_5_Red", "DNC_iPod_Nano_5_Black",
                   "DNC_iPod_Nano_5_Purple"});
        same({65, 66}, "DNC_iPod_Nano_5_Orange");
        range(67, {"DNC_iPod_Nano_6_Silver", "DNC_iPod_Nano_6_Blue", "DNC_iPod_Nano_6_Green",
                   "DNC_iPod_Nano_6_Pink", "DNC_iPod_Nano_6_Red", "DNC_iPod_Nano_6_Black",
                   "DNC_iPod_Nano_6_Orange"});
        range(87, {"DNC_iPod_Touch_2", "DNC_iPod_Touch_3", "DNC_iPod_Touch_4"});
        same({90}, "DNC_iPod_iPhone_1");
        same({91, 92}, "DNC_iPod_iPhone_2_Black");
        same({93, 94}, "DNC_iPod_iPhone_3_Black");
        same({95}, "DNC_iPod_iPhone_4");
        range(96, {"DNC_iPod_iPad_1", "DNC_iPod_iPad_2_Black", "DNC_iPod_iPad_2_White"});
        return t;
    }();
    return table;
}

// Used both when the model file cannot be opened and when the model prefix is not in the table.
const QString kDefaultMachinePicture = QStringLiteral("HW_iMac10");

// Scripts of the media library and the desktop. The modal test falls back to asking the
// library itself when the desktop cannot be asked: a library that answers has no modal
// window in the way.
const QString kModalWindowCount = QStringLiteral(
    "function modalcount()\n"
    "  local ok, count = pcall(function() return app(\"system events\"):modalwindowcount() end)\n"
    "  if ok then return count end\n"
    "  local running, answer = pcall(function() return app(\"itunes\"):isrunning() end)\n"
    "  if running and answer then return 0 end\n"
    "  return 1\n"
    "end");
const QString kClickDockItem =
    QStringLiteral("function click() app(\"system events\"):clickdockitem(\"itunes\") end");
const QString kHideLibraryWindows =
    QStringLiteral("function hide() app(\"itunes\"):hidewindows() end");

constexpr double kActiveCheckSeconds = 2.0;
constexpr double kManagedCheckSeconds = 1.0;

// Both a start that runs over the limit and a bridge exception are only logged; the caller goes
// on, and isiTunesActive then reports whether the library answers.
void launchLibraryAndWaitForIt() {
    try {
        if (!launchLibraryAndWait(kLibraryStartLimit, true))
            logMessage(QStringLiteral("iTunes did not start in time"));
    } catch (const BridgeException&) {
        logMessage(QStringLiteral("launch iTunes failed!"));
    }
}

// The connected devices as the access layer lists them. The answer may probe the computer's
// buses and wait on the sources, so the window asks for it on a worker.
QVariantList fetchDeviceEntries() {
    // No answer becomes an empty list, which gives no devices.
    const std::optional<QVariantList> answer = sourceAccess()->getDevices();
    return answer.value_or(QVariantList{});
}

// Entries without both DeviceID and DeviceName are skipped. A missing DeviceType reads as 0, which
// the picture table lacks, so the touch picture is used. A missing VolumeName gives an empty
// volume.
DeviceDBList devicesFromEntries(const QVariantList& entries) {
    logMessage(QStringLiteral("device count %1").arg(entries.size()));
    DeviceDBList out;
    for (const QVariant& entry : entries) {
        const QVariantMap device = entry.toMap();
        const QString id = QStringLiteral("DeviceID");
        const QString name = QStringLiteral("DeviceName");
        if (!device.contains(id) || !device.contains(name))
            continue;
        out.push_back(DeviceDB::create(
            device.value(id).toString(), device.value(name).toString(),
            deviceIconNameForType(device.value(QStringLiteral("DeviceType")).toInt()),
            device.value(QStringLiteral("VolumeName")).toString()));
    }
    return out;
}

// Synchronous: the listing runs on the calling thread.
DeviceDBList listConnectedDevices() {
    return devicesFromEntries(fetchDeviceEntries());
}

// Whether every device of WITHIN has its ID among those of OTHERS.
bool allListed(const DeviceDBList& within, const DeviceDBList& others) {
    // An empty WITHIN gives true; every pair of IDs may be compared.
    return std::all_of(within.begin(), within.end(), [&](const DeviceDBPtr& device) {
        return std::any_of(others.begin(), others.end(), [&](const DeviceDBPtr& other) {
            return other->deviceID() == device->deviceID();
        });
    });
}

} // namespace

// Types absent from the table, such as 0, give the touch picture.
QString deviceIconNameForType(int deviceType) {
    return devicePictures().value(deviceType, kTouchPicture);
}

// The prefix is everything before the first digit: "Xyz12,3" gives "Xyz". A name with no digit is
// used whole, and keys must match exactly, so a prefix not in the table gives the default picture.
QString machinePictureName(const QString& modelName) {
    qsizetype cut = 0;
    while (cut < modelName.size() && !modelName[cut].isDigit())
        ++cut;
    const QString prefix = modelName.left(cut);
    static const QHash<QString, QString> pictures = {
        {QStringLiteral("iMac"), QStringLiteral("HW_iMac10")},
        {QStringLiteral("PowerMac"), QStringLiteral("HW_Macpro")},
        {QStringLiteral("Macpro"), QStringLiteral("HW_Macpro")},
        {QStringLiteral("Peding"), QStringLiteral("HW_Macpro")},
        {QStringLiteral("N/A"), QStringLiteral("HW_Macpro")},
        {QStringLiteral("PowerBook"), QStringLiteral("HW_MacBook")},
        {QStringLiteral("Macmini"), QStringLiteral("HW_Macmini_2G")},
        {QStringLiteral("MacBook"), QStringLiteral("HW_MacBook")},
        {QStringLiteral("MacBookAir"), QStringLiteral("HW_MacBookAir")},
        {QStringLiteral("MacBookPro"), QStringLiteral("HW_MacBookPro")},
        {QStringLiteral("AppleTV"), QStringLiteral("HW_Macmini_2G")},
        {QStringLiteral("RackMac"), QStringLiteral("HW_Macmini_2G")},
        {QStringLiteral("Xserve"), QStringLiteral("HW_Macmini_2G")},
    };
    return pictures.value(prefix, kDefaultMachinePicture);
}

QString getMachineTypeIcnsName() {
    // Reads the machine's model name from sysfs; when the file cannot be opened, the default
    // picture is used.
    QFile model(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (!model.open(QIODevice::ReadOnly))
        return kDefaultMachinePicture;
    return machinePictureName(QString::fromUtf8(model.readAll()).trimmed());
}

// The first call builds the manager, which lists the devices synchronously on that caller's thread
// and starts observing mount changes.
DeviceMgr& DeviceMgr::defaultDeviceMgr() {
    // Lives to the end of the process: windows keep asking it while they close.
    static DeviceMgr* shared = new DeviceMgr(foundation::NotificationCenter::defaultCenter());
    return *shared;
}

DeviceMgr::DeviceMgr(foundation::NotificationCenter& center)
    : center_(center), macIcnsName_(getMachineTypeIcnsName()) {
    // The first list is fetched synchronously; later changes go through relistInBackground.
    loadConnectedDevices();
    center_.addObserver(this, QString::fromLatin1(kDeviceDBManagerDeviceMountNotification), nullptr,
                        [this](const foundation::Notification&) { handleDeviceMount(); });
    center_.addObserver(this, QString::fromLatin1(kDeviceDBManagerDeviceUnmountNotification),
                        nullptr,
                        [this](const foundation::Notification&) { handleDeviceUnmount(); });
}

DeviceMgr::~DeviceMgr() {
    center_.removeObserver(this);
}

// Each accessor copies or sets under mutex_, so callers hold a snapshot of the list or pointer.
DeviceDBList DeviceMgr::deviceDBArray() const {
    std::lock_guard guard(mutex_);
    return arrDeviceDB_;
}

DeviceDBPtr DeviceMgr::curDeviceDB() const {
    std::lock_guard guard(mutex_);
    return curDeviceDB_;
}

void DeviceMgr::setCurDeviceDB(const DeviceDBPtr& device) {
    std::lock_guard guard(mutex_);
    curDeviceDB_ = device;
}

// Replaces the list outright without reusing older DeviceDB objects, unlike reload and takeListed.
void DeviceMgr::loadConnectedDevices() {
    DeviceDBList devices = listConnectedDevices();
    std::lock_guard guard(mutex_);
    arrDeviceDB_ = std::move(devices);
}

// Lists synchronously on the calling thread, reuses old objects through matchDeviceDBArray and
// posts no notification.
void DeviceMgr::reload() {
    const DeviceDBList old = deviceDBArray();
    DeviceDBList devices = matchDeviceDBArray(listConnectedDevices(), old);
    std::lock_guard guard(mutex_);
    arrDeviceDB_ = std::move(devices);
}

// For each fresh device, the first old device with the same ID replaces it when the volume names
// match; otherwise the fresh object stays. Example: old X on V and fresh X on V gives the old
// object, while fresh X on W stays new. Two fresh entries with the same ID and volume both get the
// same old object.
DeviceDBList DeviceMgr::matchDeviceDBArray(DeviceDBList fresh, const DeviceDBList& old) {
    QHash<QString, DeviceDBPtr> firstOld;
    for (const DeviceDBPtr& device : old)
        if (!firstOld.contains(device->deviceID()))
            firstOld.insert(device->deviceID(), device);
    // Another volume going by a gone one's ID (a copy of one image) is a device of its own.
    for (DeviceDBPtr& device : fresh)
        if (DeviceDBPtr kept = firstOld.value(device->deviceID());
            kept && kept->volumeName() == device->volumeName())
            device = std::move(kept);
    return fresh;
}

void DeviceMgr::handleDeviceMount() {
    // takeListed reads and clears this flag once the listing comes back.
    mountHeard_ = true;
    relistInBackground();
}

void DeviceMgr::handleDeviceUnmount() {
    unmountHeard_ = true;
    relistInBackground();
}

void DeviceMgr::relistInBackground() {
    // One list at a time; a change heard meanwhile makes the answer stale, so it is asked again.
    if (listing_) {
        relist_ = true;
        return;
    }
    listing_ = true;
    relist_ = false;
    // A weak copy of alive_: once the manager drops alive_, a late completion finds it expired and
    // touches nothing of this.
    const std::weak_ptr<bool> alive = alive_;
    // The worker only fetches entries; the DeviceDB objects are made afterwards on the main
    // thread.
    QThreadPool::globalInstance()->start([this, alive] {
        QVariantList entries;
        // An exception leaves entries empty, so the completion treats it as no device connected.
        try {
            entries = fetchDeviceEntries();
        } catch (const std::exception& error) {
            logMessage(QStringLiteral("listing the devices failed: %1")
                           .arg(QString::fromUtf8(error.what())));
        }
        foundation::performOnMainThread(
            [this, alive, entries] {
                if (alive.expired())
                    return;
                listing_ = false;
                // A change heard while listing makes these entries stale. They are thrown away and
                // a new listing starts, with the heard flags still set.
                if (relist_)
                    relistInBackground();
                else
                    takeListed(devicesFromEntries(entries));
            },
            false);
    });
}

// Matches the new list against the old one and publishes it, then decides which notifications to
// post from the flags and the difference between the lists.
void DeviceMgr::takeListed(DeviceDBList listed) {
    const DeviceDBList old = deviceDBArray();
    {
        DeviceDBList devices = matchDeviceDBArray(std::move(listed), old);
        std::lock_guard guard(mutex_);
        arrDeviceDB_ = std::move(devices);
    }
    // Read again because devices was moved into arrDeviceDB_.
    const DeviceDBList now = deviceDBArray();
    // Both flags are cleared whatever follows, so one listing answers every change heard since the
    // last.
    const bool mount = std::exchange(mountHeard_, false);
    const bool unmount = std::exchange(unmountHeard_, false);
    // A device of the old list gone, or a new one come: a renamed volume whose device keeps its
    // ID is neither, and its window goes on showing it.
    const bool lost = now.size() != old.size() || !allListed(old, now);
    // A size change sets both. Example: old {A, B} and now {A, C} have the same size, but B is
    // missing, so lost is true, and C is new, so found is true.
    const bool found = now.size() != old.size() || !allListed(now, old);
    if (unmount) {
        // The pictures a gone device's photos were written out to are of no use any more.
        for (const DeviceDBPtr& device : old)
            if (!isDeviceExist(device))
                if (const CategoryDBPtr photos =
                        device->category(QString::fromLatin1(kPhotoCategoryID)))
                    photos->removeExportedPhotos();
    }
    // The current device is cleared only when it is no longer listed; the unmount is posted
    // whenever a device was lost.
    if (unmount && lost) {
        const DeviceDBPtr current = curDeviceDB();
        if (current && !isDeviceExist(current)) {
            // Nothing may go on playing a file from a volume that is gone.
            MyPlayerCtl::stopAllPlayer(true);
            setCurDeviceDB(nullptr);
        }
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {QString::fromLatin1(kDeviceMgrDeviceUnmountNotification),
             foundation::NotificationObject(this),
             {}},
            foundation::PostingStyle::PostWhenIdle);
    }
    // Posted at once when no unmount was queued with it.
    if (mount && found)
        // After the unmount posted with it, as they were heard.
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {QString::fromLatin1(kDeviceMgrDeviceMountNotification),
             foundation::NotificationObject(this),
             {}},
            unmount && lost ? foundation::PostingStyle::PostWhenIdle
                            : foundation::PostingStyle::PostNow);
}

// Compares by ID, not by object, so a fresh object for the same device counts; null gives false.
bool DeviceMgr::isDeviceExist(const DeviceDBPtr& device) const {
    if (!device)
        return false;
    for (const DeviceDBPtr& listed : deviceDBArray())
        if (listed->deviceID() == device->deviceID())
            return true;
    return false;
}

// The script returns a count of modal windows, and zero or less means active. A bridge exception
// counts as not active, while an answer that is not a number converts to 0 and counts as active.
bool DeviceMgr::isiTunesActive() const {
    QVariant answer;
    try {
        answer = runInlineHandler(kModalWindowCount, QStringLiteral("modalcount"));
    } catch (const BridgeException&) {
        return false;
    }
    if (answer.toInt() <= 0)
        return true;
    logMessage(QStringLiteral("iTunes 未启动 或者 模态！！！！"));
    return false;
}

// Decides by picture name: a listed device whose picture is not a phone picture is a player, so an
// unknown type with the touch picture counts as one. An ID not in the list is not a player.
bool DeviceMgr::isPlayer(const QString& deviceID) const {
    for (const DeviceDBPtr& device : deviceDBArray())
        if (device->deviceID() == deviceID)
            return !device->deviceIconName().contains(QLatin1String("DNC_iPod_iPhone"));
    return false;
}

bool DeviceMgr::isDeviceSupportManuallyManage(const QString& deviceID) const {
    return sourceAccess()->isDeviceSupportManuallyManage(deviceID);
}

// Always works on the shared manager: it stops the shown device's loading first and starts the
// library only if it was not running. When the library is not free of modal windows, an alert is
// shown with isiTunesActive as its check. The library's windows are hidden at the end in every
// case.
void DeviceMgr::activeiTunes() {
    DeviceMgr& shared = defaultDeviceMgr();
    if (const DeviceDBPtr current = shared.curDeviceDB())
        current->stopLoadThread();

    const bool wasRunning = sourceAccess()->isITunesRunning();
    if (!wasRunning)
        launchLibraryAndWaitForIt();

    if (!shared.isiTunesActive()) {
        if (wasRunning) {
            // Brings the library to the front; whatever it answers, the alert follows.
            osa::Script click(kClickDockItem);
            QVariantMap ignored;
            executeHandler(click, QStringLiteral("click"), &ignored);
        }
        const QString resume = localizedString(QStringLiteral("Continue"));
        MyAlert alert(localizedString(QStringLiteral("请确保iTunes没有模态窗口后点击继续。")),
                      resume, {}, {}, {});
        alert.setDisableButtonTitle(resume, kActiveCheckSeconds,
                                    [] { return defaultDeviceMgr().isiTunesActive(); });
        alert.runModal();
    }

    try {
        runInlineHandler(kHideLibraryWindows, QStringLiteral("hide"));
    } catch (const BridgeException&) {
        logMessage(QStringLiteral("hide iTunes failed!"));
    }
}

bool DeviceMgr::makeDeviceSupportManuallyManage(const QString& deviceID) {
    // A null ID and the library ID need nothing and give true.
    if (deviceID.isNull() || deviceID == QLatin1String(kLibraryDeviceID))
        return true;
    DeviceMgr& shared = defaultDeviceMgr();
    if (shared.isDeviceSupportManuallyManage(deviceID))
        return true;
    // A player is switched by devlatch, as a transfer to it is: nothing else would ever set the
    // flag the question waits for. A phone is left to the user.
    if (shared.isPlayer(deviceID) && sourceAccess()->makeDeviceSupportManuallyManage(deviceID) &&
        shared.isDeviceSupportManuallyManage(deviceID)) {
        // The second check confirms the switch took; if it did not, the user is asked as for a
        // phone.
        if (const DeviceDBPtr current = shared.curDeviceDB())
            current->setNeedReloadAll();
        return true;
    }

    const QString resume = localizedString(QStringLiteral("Continue"));
    MyAlert alert(
        localizedString(QStringLiteral("请确保设备支持iTunes手动管理后点击继续。")), resume,
        localizedString(QStringLiteral("Cancel")), {},
        localizedString(QStringLiteral("请注意，如果设备和iTunes不匹配，设备的内容将会被擦除。")));
    alert.setDisableButtonTitle(resume, kManagedCheckSeconds, [deviceID] {
        return defaultDeviceMgr().isDeviceSupportManuallyManage(deviceID);
    });
    // Any answer but the default button gives false, with nothing reloaded.
    if (alert.runModal() != foundation::AlertDefaultReturn)
        return false;
    // The device's lists change once it is managed by hand; read them again.
    if (const DeviceDBPtr current = shared.curDeviceDB())
        current->setNeedReloadAll();
    return true;
}

// The volume is added only when this volume is not empty and another listed device on a different
// volume has the same name: "Player" on V1 beside "Player" on V2 gives "Player (V1)". Entries on
// the same volume, the device itself included, do not count.
QString listedDeviceName(const QString& name, const QString& volume, const DeviceDBList& listed) {
    // Each plugged device is a volume of its own: another of that name is on another volume.
    const bool shared = std::any_of(listed.begin(), listed.end(), [&](const DeviceDBPtr& other) {
        return other && other->volumeName() != volume && other->deviceName() == name;
    });
    if (!shared || volume.isEmpty())
        return name;
    return QStringLiteral("%1 (%2)").arg(name, volume);
}

// A null device gives an empty string.
QString listedDeviceName(const DeviceDBPtr& device, const DeviceDBList& listed) {
    return device ? listedDeviceName(device->deviceName(), device->volumeName(), listed)
                  : QString();
}

// Uses the shared manager's current list.
QString listedDeviceName(const DeviceDBPtr& device) {
    return listedDeviceName(device, DeviceMgr::defaultDeviceMgr().deviceDBArray());
}

namespace {

// Tells the user the device a command started with went while a dialog was up.
void tellDeviceWent(const DeviceDBPtr& asked, const DeviceDBList& listed) {
    logMessage(QStringLiteral("a command lost its device"));
    MyAlert(localizedString(QStringLiteral("The device was disconnected.")),
            localizedString(QStringLiteral("OK")), {}, {},
            // It may be back by the answer: what counts is that it went while the user was asked.
            localizedString(
                QStringLiteral("%1 was disconnected while you were asked; nothing was done."))
                .arg(listedDeviceName(asked, listed)))
        .runModal();
}

} // namespace

// Returns current only when it carries asked's ID and is still listed. When either is null,
// another device is shown or it is gone, the user is told and null comes back. Matching is by ID,
// so a reconnected device with the same ID passes.
DeviceDBPtr stillConnected(const DeviceDBPtr& asked, const DeviceDBPtr& current) {
    if (asked && current && current->deviceID() == asked->deviceID() &&
        DeviceMgr::defaultDeviceMgr().isDeviceExist(current))
        return current;
    tellDeviceWent(asked, DeviceMgr::defaultDeviceMgr().deviceDBArray());
    return nullptr;
}

bool ownerStillConnected(const QString& deviceID, const DeviceDBPtr& asked) {
    // The library cannot be unplugged; the device shown has nothing to do with its items.
    if (deviceID == QLatin1String(kLibraryDeviceID))
        return true;
    const DeviceMgr& devices = DeviceMgr::defaultDeviceMgr();
    const DeviceDBList listed = devices.deviceDBArray();
    const DeviceDBPtr shown = devices.curDeviceDB();
    // Stricter than stillConnected: asked must be the very object in the list, so a device that
    // went and came back as a new object fails even with the same ID, and the shown device must
    // carry that ID too.
    if (asked && asked->deviceID() == deviceID && shown && shown->deviceID() == deviceID &&
        std::find(listed.begin(), listed.end(), asked) != listed.end())
        return true;
    tellDeviceWent(asked, listed);
    return false;
}

} // namespace velmora::access
