/*
 * Answers questions about each connected player as a whole: the device list, its picture code, its
 * capacity, whether the media library runs, and manual management. connectedDevice is the shared
 * lookup that IM_ZUV_GetDeviceCapacity and runDevlatch use to reach a device's volume path. The
 * model lookup scans a fixed table of generation and model rows, and the list builder turns each
 * row match into a DeviceType. Capacity takes four figures from a stored handler and adds a photo
 * size summed locally. The manual-management probe needs launchLibraryAndWait to succeed before it
 * adds and then deletes a probe file, while the other two manual-management calls ask the devlatch
 * tool for an exit status.
 */
#include "FrontUI/access/operations/device_volume_operations.h"

#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/devices/scsi_inquiry.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/volumes/capacity.h"

#include <QFileInfo>
#include <QThread>

namespace velmora::access {

namespace {

// A row holding this value matches every model number of its generation, so one row can cover a
// whole generation.
constexpr std::uint32_t kAnyModel = 0xffffffffu;

// One lookup row. The first row whose generation matches and whose model matches, or is kAnyModel,
// gives the code.
struct TypeCode {
    std::uint32_t generation;
    std::uint32_t model;
    int code;
};

// Generation, model number and the code the device manager turns into a picture.
constexpr TypeCode kTypeCodes[] = {
    {1, kAnyModel, 3},   {2, kAnyModel, 4},   {3, kAnyModel, 5},   {4, kAnyModel, 6},
    {5, 2, 1},           {5, 3, 2},           {6, kAnyModel, 7},   {7, 6, 8},
    {7, 7, 9},           {7, 8, 10},          {7, 9, 11},          {7, 10, 12},
    {8, 6, 13},          {8, 7, 14},          {8, 8, 15},          {8, 9, 16},
    {9, kAnyModel, 17},  {10, 27, 18},        {10, 28, 19},        {10, 29, 20},
    {10, 30, 21},        {10, 31, 22},        {10, 40, 23},        {11, 27, 24},
    {11, 29, 25},        {11, 30, 26},        {11, 32, 27},        {11, 33, 28},
    {12, 27, 29},        {12, 28, 30},        {12, 29, 31},        {12, 30, 32},
    {12, 31, 33},        {12, 37, 34},        {12, 41, 35},        {13, 12, 36},
    {13, 13, 37},        {14, 18, 38},        {14, 19, 39},        {14, 20, 40},
    {14, 21, 41},        {14, 22, 42},        {14, 13, 43},        {15, 18, 44},
    {15, 19, 45},        {15, 20, 46},        {15, 22, 47},        {15, 13, 48},
    {16, 18, 49},        {16, 19, 50},        {16, 20, 51},        {16, 21, 52},
    {16, 22, 53},        {16, 13, 54},        {16, 24, 55},        {16, 25, 56},
    {16, 23, 57},        {17, 18, 58},        {17, 19, 59},        {17, 20, 60},
    {17, 21, 61},        {17, 22, 62},        {17, 13, 63},        {17, 24, 64},
    {17, 25, 65},        {17, 23, 66},        {18, 18, 67},        {18, 19, 68},
    {18, 20, 69},        {18, 21, 70},        {18, 22, 71},        {18, 13, 72},
    {18, 25, 73},        {19, 14, 74},        {19, 15, 75},        {19, 17, 76},
    {20, 14, 77},        {20, 15, 78},        {20, 17, 79},        {21, 34, 80},
    {21, 35, 81},        {22, 34, 82},        {22, 35, 83},        {23, 34, 84},
    {23, 35, 85},        {24, kAnyModel, 86}, {25, kAnyModel, 87}, {26, kAnyModel, 88},
    {27, kAnyModel, 89}, {28, kAnyModel, 90}, {29, 39, 91},        {29, 38, 92},
    {30, 39, 93},        {30, 38, 94},        {31, kAnyModel, 95}, {32, kAnyModel, 96},
    {33, 43, 97},        {33, 44, 98},
};

// Inline script run by runInlineHandler, which calls its running() function by name and uses the
// answer as a bool.
const QString kRunningProbe =
    QStringLiteral("function running() return app(\"itunes\"):isrunning() end");
// Inline script whose start() function asks the library application to launch. Its answer is not
// used; readiness is polled separately.
const QString kLaunch = QStringLiteral("function start() app(\"itunes\"):launch() end");

// The tool is looked for in the folder of the running executable, not on the search path.
QString devlatchPath() {
    return foundation::executableFolder() + QStringLiteral("/devlatch");
}

// The tool's exit status for the device's volume; nothing when it did not exit by itself.
std::optional<int> runDevlatch(const QString& deviceID, const QStringList& before,
                               const QStringList& after) {
    // An unknown device ID gives the same empty answer as a tool that failed, so callers cannot
    // tell the two apart.
    const auto device = connectedDevice(deviceID);
    if (!device)
        return std::nullopt;
    // Only the last component of the volume path is passed to the tool. An empty volume path gives
    // an empty name and no run.
    const QString volumeName = QFileInfo(device->deviceVolumePath()).fileName();
    if (volumeName.isEmpty())
        return std::nullopt;
    // The arguments are the leading flags, then the volume name, then the trailing flags, for
    // example -check NAME -kill_itunes.
    const foundation::ProcessResult r =
        foundation::runProcess(devlatchPath(), before + QStringList{volumeName} + after);
    // Only a tool that started, finished in time, did not crash and gave a non-negative status
    // yields a value. Callers then compare that value with 0 or 1.
    if (!r.started || r.timedOut || r.crashed || r.exitStatus < 0)
        return std::nullopt;
    return r.exitStatus;
}

} // namespace

// Linear scan of the manager's current array. A null ID never matches, but an empty non-null ID
// can match a device whose ID is also empty.
std::shared_ptr<ipodDeviceDB> connectedDevice(const QString& deviceID) {
    for (const auto& device : DeviceDBManager::defaultDeviceDBManager().deviceDBMgrArray())
        if (!deviceID.isNull() && device->deviceID() == deviceID)
            return device;
    return nullptr;
}

// The order of the table decides ties. For example, (5, 3) hits the row {5, 3, 2} and returns 2,
// while (5, 4) passes both generation-5 rows and every other row and returns 0.
int deviceTypeCode(std::uint32_t generation, std::uint32_t model) {
    for (const TypeCode& t : kTypeCodes)
        if (t.generation == generation && (t.model == kAnyModel || t.model == model))
            return t.code;
    return 0;
}

// Inclusive range. Going by the table, 17 is the code of the generation-9 any-model row and 35 the
// code of {12, 41}, so this covers the codes of the generation 9 to 12 rows.
bool isShuffleDeviceType(int deviceType) {
    return deviceType >= 17 && deviceType <= 35;
}

std::optional<QVariantList> IM_ZUV_GetDevices() {
    // Runs before the manager's array is read. Its result is not used here.
    getOldIPodFirewireGUID();
    const auto devices = DeviceDBManager::defaultDeviceDBManager().deviceDBMgrArray();
    // With no devices at all the answer is nothing. If devices exist but none has an ID, the
    // answer is an empty list instead.
    if (devices.empty())
        return std::nullopt;
    QVariantList out;
    for (const auto& device : devices) {
        // A device whose track database could not be read has no ID: nothing can be asked of it.
        if (device->deviceID().isEmpty())
            continue;
        // The model row is looked up with the whole device list as context. A missing row gives
        // DeviceType 0, which deviceTypeCode also returns for an unknown pair.
        const IpodModelRow* row = GetiPodModelInfo(device->deviceID(), devices);
        const int type = row ? deviceTypeCode(row->generationCode, row->modelCode) : 0;
        const QString name =
            device->deviceName().isEmpty() ? QStringLiteral("Unknow") : device->deviceName();
        // Two players may share a name: the lists tell them apart by their volumes.
        out.append(QVariantMap{
            {QStringLiteral("DeviceName"), name},
            {QStringLiteral("DeviceID"), device->deviceID()},
            {QStringLiteral("DeviceType"), type},
            {QStringLiteral("VolumeName"), QFileInfo(device->deviceVolumePath()).fileName()}});
    }
    return out;
}

quint64 folderSize(const QString& folder) {
    return volumes::bytesUnder(folder);
}

std::optional<QVariantMap> IM_ZUV_GetDeviceCapacity(const QString& deviceID) {
    // Whatever the handler answers is read as a list. Exactly four figures are expected, in the
    // order total, free, audio, video.
    const QVariantList figures = runStoredHandler(QStringLiteral("DeviceCapacity"),
                                                  QStringLiteral("getdevicecapacity"), {deviceID})
                                     .toList();
    // Any other count, including an empty answer, gives no result before the device is even looked
    // up.
    if (figures.size() != 4)
        return std::nullopt;
    QVariantMap out{{QStringLiteral("totalSize"), figures[0]},
                    {QStringLiteral("freeSize"), figures[1]},
                    {QStringLiteral("audioSize"), figures[2]},
                    {QStringLiteral("videoSize"), figures[3]}};
    // The device is looked up only after the handler succeeded. A missing device or empty volume
    // path is logged and gives no result, even though the four figures were read.
    const auto device = connectedDevice(deviceID);
    if (!device || device->deviceVolumePath().isEmpty()) {
        foundation::logMessage(
            QStringLiteral("查看设备容量时，没有找到该设备所在的文件地址。请查看iPhoneDisk"));
        return std::nullopt;
    }
    // Summed here rather than by a tool: the same figure without a process per folder.
    quint64 bytes = 0;
    // Both folders are added together, and a folder that does not exist adds 0 bytes.
    for (const char* name : {"/Photos", "/DCIM"})
        bytes += folderSize(device->deviceVolumePath() + QLatin1String(name));
    // Unlike the four handler figures, photoSize is a string in GiB with six decimals. For
    // example, 1610612736 bytes / 1024³ = 1.5 gives "1.500000".
    out.insert(QStringLiteral("photoSize"),
               QString::asprintf("%f", static_cast<double>(bytes) / 1024 / 1024 / 1024));
    return out;
}

bool IM_ZUV_ISiTunesRunning() {
    return runInlineHandler(kRunningProbe, QStringLiteral("running")).toBool();
}

bool launchLibraryAndWait(std::chrono::milliseconds limit, bool keepMainLoop) {
    // On the main thread with keepMainLoop set, the run loop is driven for the given time with a
    // predicate that never ends it early, so events keep being handled. Otherwise the thread
    // simply sleeps.
    const auto pause = [keepMainLoop](int ms) {
        if (keepMainLoop && foundation::isMainThread())
            foundation::runLoopUntil([] { return false; }, ms);
        else
            QThread::msleep(static_cast<unsigned long>(ms));
    };
    // A library that already runs returns true at once, without launching or waiting.
    if (IM_ZUV_ISiTunesRunning())
        return true;
    runInlineHandler(kLaunch, QStringLiteral("start"));
    // The service runs in this process and is ready the moment it answers running: a coarse
    // poll and a settling wait after it would only keep the user waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The probe runs every 20 ms plus the probe's own time. With the default 30000 ms limit that
    // is at most about 1500 probes, and a probe that fails after the deadline ends the wait with
    // false.
    while (!IM_ZUV_ISiTunesRunning()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pause(20);
    }
    return true;
}

bool IM_ZUV_isDeviceSupportManuallyManage(const QString& deviceID) {
    // The probe below needs the running library, so a library that did not come up within the
    // default limit means no manual management.
    if (!launchLibraryAndWait())
        return false;
    // A probe file is added to the device through the sync handler. If an addition record comes
    // back, the device accepted a manual change.
    const auto added = additionRecord(runStoredHandler(
        QStringLiteral("SyncDevice"), QStringLiteral("syncdevice"), {deviceID, probeFilePath()}));
    if (!added)
        return false;
    // The probe file is removed again by the fileid from its addition record. The result of that
    // removal does not affect the answer.
    runStoredHandler(QStringLiteral("SyncDevice"), QStringLiteral("syncdelete"),
                     {deviceID, added->value(QStringLiteral("fileid"))});
    return true;
}

bool IM_ZUV_MakeDeviceSupportManuallyManage(const QString& deviceID) {
    // Exit status 0 means yes. A failed run gives nothing, which never equals 0, so it counts as
    // no.
    return runDevlatch(deviceID, {QStringLiteral("-check")}, {QStringLiteral("-kill_itunes")}) == 0;
}

bool IM_ZUV_isDeviceMatchWithiTunes(const QString& deviceID) {
    // Exit status 1 means the device matches. Status 0, other statuses and a failed run all give
    // false.
    return runDevlatch(deviceID, {QStringLiteral("-is_match")}, {}) == 1;
}

} // namespace velmora::access
