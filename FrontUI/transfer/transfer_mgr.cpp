/*
 * Runs a batch of transfers on a worker thread. Items queued from the main thread are filtered,
 * recorded for a resume, media-checked ahead when sent as they are, then routed one by one by
 * source and destination type. Each route ends in succeeded, failed, failedWithoutCode or
 * sentToDevice; these queue notifications in an outbox that is posted after each item and mark the
 * record's entry done. Device additions are only staged until commitDeviceAdds flushes each device
 * at the end. running_, under stateMutex_, keeps a second run and new items out while one is under
 * way.
 */
#include "FrontUI/transfer/transfer_mgr.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/book_packer.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "FrontUI/transfer/media_read_ahead.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reason.h"
#include "platform/foundation/threads.h"
#include "platform/medialibrary/media_file.h"
#include "platform/medialibrary/types.h"
#include "platform/medialibrary/volume_files.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <sys/stat.h>

namespace velmora::transfer {

namespace {

using access::BridgeException;
using foundation::Synchronized;
namespace why = foundation::reason;

// Logged when an item has no route or a destination folder is missing.
const QString kSomethingWrong = QStringLiteral("some thing wrong.................................");

QString key(const char* text) {
    return QString::fromLatin1(text);
}

bool is(const QString& type, const char* value) {
    return type == QLatin1String(value);
}

// "%@.%@" of a name and a file's extension; a file without one leaves the name as it is.
QString withExtensionOf(const QString& name, const QString& path) {
    // Example: name "Song" with path "/a/b.mp3" gives "Song.mp3"; with a path that has no
    // extension it gives "Song".
    const QString extension = foundation::pathExtension(path);
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

QVariantMap macItem(const QString& path, const QVariantMap& destination) {
    // Wraps a plain file as a Mac-type source for the given destination, so that an alternative or
    // converted file goes through TransferFile's own routes.
    return {{key(kSrcDict), QVariantMap{{key(kType), key(kTypeMac)}, {key(kPath), path}}},
            {key(kDstDict), destination}};
}

// A book the device keeps as a folder: the folder itself, not a link, inside the volume.
bool isBookFolder(const QString& volume, const QString& path) {
    // lstat rather than stat, so a link to a folder does not count; the folder must also lie
    // inside the volume, tested through its "/." entry.
    struct stat st {};
    return foundation::pathExtension(path) == QLatin1String("epub") &&
           ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           medialibrary::folderInsideVolume(path + QStringLiteral("/."), volume);
}

} // namespace

QString numberedTarget(const QString& folder, const QString& name) {
    // The plain fitted name is tried first, then the suffixes "_1", "_2" and so on up to 100000;
    // when all are taken the null result is reported by copyIntoFolder as having no free name.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (const QString first = base + foundation::fittedFileName(name);
        !foundation::existsNoFollow(first))
        return first;
    for (int n = 1; n <= 100000; ++n) {
        const QString candidate =
            base + foundation::fittedFileName(name, QLatin1Char('_') + QString::number(n));
        if (!foundation::existsNoFollow(candidate))
            return candidate;
    }
    return {};
}

TransferMgr::TransferMgr(std::shared_ptr<TransferAccess> access, foundation::UserDefaults& defaults)
    : access_(std::move(access)), defaults_(defaults), record_(defaults) {}

TransferMgr::~TransferMgr() {
    // Cancelling first makes the worker stop before its next item; the join then waits for the
    // item under way, the commit and the final notifications.
    cancelTransfer();
    if (worker_.joinable())
        worker_.join();
}

bool TransferMgr::isRunning() const {
    std::lock_guard lock(stateMutex_);
    return running_;
}

namespace {
bool usableItem(const QVariant& value) {
    // An item counts only when both sides carry a type; others are dropped by the worker and
    // skipped when picking the run's device.
    const QVariantMap item = value.toMap();
    const QVariant src = item.value(key(kSrcDict)), dst = item.value(key(kDstDict));
    return src.isValid() && dst.isValid() && src.toMap().contains(key(kType)) &&
           dst.toMap().contains(key(kType));
}
} // namespace

void TransferMgr::setTransferArray(const QVariantList& items) {
    std::lock_guard lock(stateMutex_);
    if (running_) {
        foundation::logMessage(QStringLiteral("setTransferArray: a transfer is under way"));
        return;
    }
    // Sorted out by the run's worker: a list of tens of thousands would hold up the window.
    if (arrReadyToTransfer_.isEmpty())
        arrReadyToTransfer_ = items;
    else
        arrReadyToTransfer_.append(items);
}

void TransferMgr::startTransfer() {
    std::lock_guard lock(stateMutex_);
    if (running_) {
        foundation::logMessage(QStringLiteral("startTransfer: a transfer is under way"));
        return;
    }
    // Reset for each run; hdFirst_ changes only for a model that plays high definition and
    // otherwise keeps its previous value.
    userCanceled_ = false;
    isDeviceSupportVideo_ = true;
    const QString icon = access_->currentDevice().value_or(DeviceInfo()).deviceIconName;
    // A model that plays high definition gets the library's own file first.
    if (playsHighDefinition(icon))
        hdFirst_ = !defaults_.boolForKey(key(access::kPFTransferSDFileFirst));
    // Models whose icon name contains either text are taken as playing no video, and addToDevice
    // then fails every video file for them.
    if (icon.contains(QLatin1String("Shuffle")) || icon.contains(QLatin1String("Nano_6")))
        isDeviceSupportVideo_ = false;

    // The run's device: the source's for a run off a device, else the destination's.
    QString deviceID;
    const auto firstUsable =
        std::find_if(arrReadyToTransfer_.cbegin(), arrReadyToTransfer_.cend(), usableItem);
    if (firstUsable != arrReadyToTransfer_.cend()) {
        const QVariantMap first = firstUsable->toMap();
        // The source is looked at before the destination, and only the first device or photos side
        // found sets the ID.
        for (const char* side : {kSrcDict, kDstDict}) {
            const QVariantMap part = mapOf(first, side);
            const QString type = textOf(part, kType);
            if (deviceID.isEmpty() && (is(type, kTypeDevice) || is(type, kTypePhotos)))
                deviceID = textOf(part, kDeviceID);
        }
    }
    // The record is written by the worker, off the main thread; the pieces it replaces stay
    // recorded until it is.
    DeviceInfo recordDevice;
    if (!deviceID.isEmpty()) {
        std::optional<DeviceInfo> known = access_->device(deviceID);
        // A device already gone from the list may still be the one the window shows; failing both,
        // the record keeps only the ID.
        if (const auto shown = access_->currentDevice();
            !known && shown && shown->deviceID == deviceID)
            known = shown;
        // Gone already: the record names it as the pieces of that device did.
        recordDevice = known.value_or(DeviceInfo{deviceID, {}, {}});
    }
    record_.detach();
    const QStringList supersedes = std::exchange(superseded_, {});
    goneDevices_.clear();
    fullDevices_.clear();
    pendingCommits_.clear();
    arrived_.clear();
    outbox_.clear();
    // A finished earlier worker is joined before the new one is assigned, since assigning to a
    // joinable std::thread terminates the program.
    if (worker_.joinable())
        worker_.join();
    // Set under the lock before the thread starts, so isRunning is true as soon as startTransfer
    // returns and setTransferArray then leaves the list alone.
    running_ = true;
    worker_ = std::thread(
        [this, recordDevice, supersedes] { startToTransferArray(recordDevice, supersedes); });
}

void TransferMgr::setSupersededRecords(const QStringList& pieceIDs) {
    std::lock_guard lock(stateMutex_);
    superseded_ = pieceIDs;
}

void TransferMgr::cancelTransfer() {
    // Only a flag: the worker reads it before each item, so the item under way runs to its end.
    userCanceled_ = true;
}

void TransferMgr::startToTransferArray(const DeviceInfo& recordDevice,
                                       const QStringList& supersedes) {
    // Filtering is done here, on the worker, as setTransferArray's note says.
    arrReadyToTransfer_.removeIf([](const QVariant& item) { return !usableItem(item); });
    recording_ = false;
    if (!recordDevice.deviceID.isEmpty()) {
        Synchronized lock(key(kTransferLock));
        // Only a run with a known device is recorded; when the write fails, recording_ stays false
        // and every markDone and markTarget of the run does nothing.
        recording_ =
            record_.write(arrReadyToTransfer_, recordDevice.deviceID, recordDevice.deviceName,
                          recordDevice.deviceIconName, supersedes);
        // With the marks of tracks an earlier run left staged, so that none is sent twice.
        if (recording_)
            arrReadyToTransfer_ = record_.written();
    }
    // Items whose device lookup throws are dropped; a lookup that finds nothing stays and
    // ends as "fileLose". The record keeps its positions.
    std::vector<std::pair<QVariantMap, int>> run;
    for (int i = 0; i < arrReadyToTransfer_.size(); ++i) {
        const QVariantMap item = arrReadyToTransfer_[i].toMap();
        const QVariantMap src = mapOf(item, kSrcDict);
        if (is(textOf(src, kType), kTypeDevice)) {
            // The path itself is not used: only a throwing lookup drops the item, which is marked
            // done so that a resume does not try it again.
            try {
                access_->itemPathInFinder(textOf(src, kDeviceID), textOf(src, kCategoryID),
                                          textOf(src, kFileID));
            } catch (const BridgeException& e) {
                foundation::logMessage(QStringLiteral("item dropped: ") + e.reason());
                markDone(i);
                continue;
            }
        }
        run.emplace_back(item, i);
    }
    if (!run.empty())
        isNeedToConvert_ = !run.back().first.contains(key(kConverted));
    QStringList asTheyAre;
    for (const auto& [item, index] : run) {
        const QVariantMap src = mapOf(item, kSrcDict);
        const QString path = textOf(src, kPath);
        // Only Mac files sent to a device as they are need the media check, so only they are read
        // ahead.
        if (is(textOf(src, kType), kTypeMac) &&
            is(textOf(mapOf(item, kDstDict), kType), kTypeDevice) && needsMediaCheck(path))
            asTheyAre.append(path);
    }
    if (!asTheyAre.isEmpty())
        readAhead_ = std::make_unique<MediaReadAhead>(
            [access = access_](const QString& path) { return access->isReadableMedia(path); },
            asTheyAre, std::clamp(QThread::idealThreadCount() - 1, 1, 4));

    // Posting happens outside the transfer lock and after each item, so the main thread receives
    // the notices in item order.
    const auto deliver = [this] {
        for (auto& [name, info] : outbox_)
            postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                                 name, this, info, false);
        outbox_.clear();
    };
    transferTotalNumber_ = int(run.size());
    // transferingIndex_ is the 1-based run position used in the notices, while currentRecordIndex_
    // is the item's position in the record, which differs once items were dropped.
    for (int k = 0; k < transferTotalNumber_; ++k) {
        if (userCanceled_) {
            arrReadyToConvert_.clear();
            break;
        }
        transferingIndex_ = k + 1;
        currentRecordIndex_ = run[size_t(k)].second;
        {
            Synchronized lock(key(kTransferLock));
            TransferFile(run[size_t(k)].first);
        }
        deliver();
    }
    // Destroyed before the commit: its destructor stops checks not begun and joins its threads.
    readAhead_.reset();
    {
        Synchronized lock(key(kTransferLock));
        commitDeviceAdds();
        // A record with every entry done is removed, otherwise compacted for a resume; after an
        // unplug recording_ is false and the record is left as it was.
        if (recording_ && record_.allDone())
            record_.remove();
        else if (recording_)
            record_.compact();
    }
    deliver();

    QVariantList sent, notArrived;
    for (int k = 0; k < int(run.size()); ++k) {
        const QVariantMap& item = run[size_t(k)].first;
        // arrived_ holds 1-based run positions, hence k + 1.
        if (arrived_.contains(k + 1))
            sent.append(item);
        else if (item.contains(key(kConverted)))
            notArrived.append(item);
    }
    // A conversion run finishes with the files to convert; a run of converted files finishes with
    // those that arrived, to delete, and the converted ones that did not.
    const QVariantMap finish =
        isNeedToConvert_ ? QVariantMap{{key(kData), arrReadyToConvert_}}
                         : QVariantMap{{key(kDelete), sent}, {key(kNotArrived), notArrived}};
    arrReadyToConvert_.clear();
    arrReadyToTransfer_.clear();
    {
        // Cleared before the finish is posted, so a handler of the finish can start another run.
        std::lock_guard lock(stateMutex_);
        running_ = false;
    }
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                         key(kTransferFinishNotification), this, finish, false);
}

void TransferMgr::TransferFile(const QVariantMap& item) {
    const QVariantMap src = mapOf(item, kSrcDict), dst = mapOf(item, kDstDict);
    const QString from = textOf(src, kType), to = textOf(dst, kType);
    // A track staged by an earlier run that now has a file on the device counts as sent without
    // being copied again.
    if (is(to, kTypeDevice) && arrivedBefore(item, dst))
        return succeeded();
    if (is(from, kTypeMac) && is(to, kTypeDevice))
        return macToDevice(item, src, dst);
    if (is(from, kTypeITunes) && is(to, kTypeDevice))
        return iTunesToDevice(src, dst);
    if (is(from, kTypeDevice) && is(to, kTypeMac))
        return deviceToMac(src, dst);
    if (is(from, kTypeDevice) && is(to, kTypeITunes))
        return deviceToITunes(src, dst);
    if (is(from, kTypePhotos) && is(to, kTypeMac))
        return photosToMac(src, dst);
    if (is(from, kTypeMac) && is(to, kTypeITunes))
        return macToITunes(src, dst);
    // With no route the item fails without being marked done, so it stays owed in the record.
    foundation::logMessage(kSomethingWrong);
    QString name = textOf(mapOf(src, kFileMsg), kFileName);
    if (name.isEmpty())
        name = foundation::lastPathComponent(textOf(src, kPath));
    failed(kCopyFailed, name.isEmpty() ? QStringLiteral("Unknow") : name,
           QStringLiteral("no route from \"%1\" to \"%2\"").arg(from, to), false);
}

bool TransferMgr::arrivedBefore(const QVariantMap& item, const QVariantMap& dst) {
    const QString track = item.value(key(kStagedTrackID)).toString();
    if (track.isEmpty())
        return false;
    try {
        const QString path =
            access_->itemPathInFinder(textOf(dst, kDeviceID), textOf(dst, kCategoryID), track);
        return !path.isEmpty() && foundation::fileExists(path);
    } catch (const BridgeException&) {
        return false;
    }
}

void TransferMgr::macToDevice(const QVariantMap& item, const QVariantMap& src,
                              const QVariantMap& dst) {
    const QString path = textOf(src, kPath);
    const QString name = foundation::lastPathComponent(path);
    const QString deviceID = textOf(dst, kDeviceID);
    // Once a device is gone in this run, its remaining items fail without touching it and stay
    // owed in the record.
    if (goneDevices_.contains(deviceID))
        return failed(kDeviceLose, name, {}, false);
    if (!foundation::fileExists(path))
        return failed(kFileLose, name);
    // addToDevice gives a duration only when the device refused the file with no reason given;
    // refused then decides what that means.
    if (const auto elapsed = addToDevice(deviceID, dst, path, {}, name))
        refused(*elapsed, path, name, item);
}

bool TransferMgr::needsMediaCheck(const QString& file) const {
    return isNotNeedConvertType(file) && (access_->isVideo(file) || access_->isAudio(file));
}

std::optional<float> TransferMgr::addToDevice(const QString& deviceID, const QVariantMap& dst,
                                              const QString& file, const QVariantMap& info,
                                              const QString& name) {
    if (!isDeviceSupportVideo_ && access_->isVideo(file)) {
        failed(kNonsupportVideo, name);
        return std::nullopt;
    }
    // Sent as it is, so it must play as it is: a name alone does not make a song or a movie.
    const auto readable = [&] {
        // A path the read-ahead was not given, or a run without read-ahead, is checked here on the
        // spot.
        const std::optional<bool> ahead = readAhead_ ? readAhead_->readable(file) : std::nullopt;
        return ahead ? *ahead : access_->isReadableMedia(file);
    };
    if (needsMediaCheck(file) && !readable()) {
        failed(kUnreadableMedia, name, QStringLiteral("not a media file that can be played"));
        return std::nullopt;
    }
    const qint64 size = QFileInfo(file).size();
    // After a no-space failure, a file at least as large as the smallest that failed is not tried:
    // with 200 MB recorded, a 250 MB file fails at once while a 100 MB file is still tried.
    if (const auto full = fullDevices_.find(deviceID);
        full != fullDevices_.end() && size >= full->second.first) {
        failed(kCopyFailed, name, full->second.second, false);
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    AddOutcome added;
    try {
        added = access_->addItemInCategory(deviceID, textOf(dst, kCategoryID), file, info);
    } catch (const BridgeException&) {
        deviceGone(deviceID);
        failed(kDeviceLose, name, {}, false);
        return std::nullopt;
    }
    // The time the addition took is what refused judges: one second or more is taken as the user
    // stopping the device.
    const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - start;
    if (added.fileID) {
        // Only staged: the commit at the end decides whether the file arrived.
        sentToDevice(deviceID, textOf(dst, kCategoryID), name, *added.fileID);
        return std::nullopt;
    }
    if (!added.failure.isEmpty()) {
        if (added.deviceFull) {
            // Keeps the smallest size that found the device full, with its reason: failures at 300
            // MB and then 200 MB leave 200 MB.
            auto& full = fullDevices_.try_emplace(deviceID, size, added.failure).first->second;
            if (size <= full.first)
                full = {size, added.failure};
        }
        failed(kCopyFailed, name, added.failure, false);
        return std::nullopt;
    }
    // A copy cut short by the unplug answers no track, as a refusal does: converting the file
    // would send it twice, once converted and once more from the record.
    if (deviceGone(deviceID)) {
        failed(kDeviceLose, name, {}, false);
        return std::nullopt;
    }
    return elapsed.count();
}

void TransferMgr::iTunesToDevice(const QVariantMap& src, const QVariantMap& dst) {
    // A placeholder until the library answers, so a failure before then still names something.
    QString name = QStringLiteral("Unknow");
    const QString deviceID = textOf(dst, kDeviceID);
    if (goneDevices_.contains(deviceID))
        return failed(kDeviceLose, name, {}, false);
    QString libPath, twin;
    try {
        libPath = access_->libraryItemPath(textOf(src, kCategoryID), textOf(src, kFileID));
        name = withExtensionOf(textOf(mapOf(src, kFileMsg), kFileName), libPath);
        // The SD twin is asked for only when the library gave a path; a null path means the
        // library does not know the track.
        if (!libPath.isNull())
            twin = access_->sdVideoPath(libPath);
    } catch (const BridgeException&) {
        return failed(kDeviceLose, name, {}, false);
    }
    if (!foundation::fileExists(libPath))
        return failed(kFileLose, name);
    // SD-first sends the twin when there is one; HD-first sends the library's own file.
    const QString file = !hdFirst_ && !twin.isEmpty() ? twin : libPath;
    const auto elapsed = addToDevice(deviceID, dst, file, mapOf(src, kFileMsg), name);
    if (!elapsed)
        return;
    // An HD file refused quickly is tried again as its SD twin through the Mac-to-device route
    // before any conversion.
    if (*elapsed < 1.0f && hdFirst_ && !twin.isEmpty() && libPath != twin)
        return TransferFile(macItem(twin, dst));
    // Queued for conversion as a plain Mac item, so the converted file goes through the
    // Mac-to-device route.
    refused(*elapsed, file, name, macItem(file, dst));
}

void TransferMgr::refused(double elapsed, const QString& file, const QString& name,
                          const QVariantMap& convertItem) {
    // Example: a refusal after 0.4 seconds is judged by the file's type, while one after 1.5
    // seconds cancels the rest of the run.
    if (!(elapsed < 1.0)) {
        // A slow refusal is taken as the user having stopped the device: the run ends here.
        userCanceled_ = true;
        return failed(kUserCanceled, QString(), {}, false);
    }
    if (access_->isDRMFile(file))
        return failed(kProved, name);
    if (medialibrary::isDocumentBook(file))
        return failed(kIsBook, name);
    if (isNeedToConvert_ && (access_->isVideo(file) || access_->isAudio(file))) {
        arrReadyToConvert_.append(convertItem);
        // The null name leaves the failed-file key out, so the notice counts the file without
        // naming it.
        return failed(kNeedToConvert, QString());
    }
    // In a run of converted files nothing is gathered again, so a refusal is only reported.
    failed(kNeedToConvert, name);
}

bool TransferMgr::locateOnDevice(const QVariantMap& src, QString& name, QString& devPath) {
    const QString deviceID = textOf(src, kDeviceID);
    // name is set before any failure, so each failure notice names the track as far as it is
    // known.
    name = textOf(mapOf(src, kFileMsg), kFileName);
    if (goneDevices_.contains(deviceID)) {
        failed(kDeviceLose, name, {}, false);
        return false;
    }
    try {
        devPath =
            access_->itemPathInFinder(deviceID, textOf(src, kCategoryID), textOf(src, kFileID));
        // An untitled track keeps the name of its file on the device, not a bare extension.
        if (!devPath.isNull())
            name = name.trimmed().isEmpty() ? foundation::lastPathComponent(devPath)
                                            : withExtensionOf(name, devPath);
    } catch (const BridgeException&) {
        deviceGone(deviceID);
        failed(kDeviceLose, name, {}, false);
        return false;
    }
    if (foundation::fileExists(devPath))
        return true;
    // A missing file on an unplugged device is a lost device, not a lost file.
    if (deviceGone(deviceID))
        failed(kDeviceLose, name, {}, false);
    else
        failed(kFileLose, name);
    return false;
}

void TransferMgr::deviceToMac(const QVariantMap& src, const QVariantMap& dst) {
    const QString deviceID = textOf(src, kDeviceID);
    QString name, devPath;
    if (!locateOnDevice(src, name, devPath))
        return;
    // The volume the access layer knows, or the folder holding the file when it knows none.
    const QString volume = volumeOf(deviceID, devPath);
    const bool book = isBookFolder(volume, devPath);
    // copyIntoFolder answers a reason only on failure; an unplug during the copy is reported as a
    // lost device instead.
    if (const auto reason = copyIntoFolder(devPath, textOf(dst, kPath), name, book, volume))
        return deviceGone(deviceID) ? failed(kDeviceLose, name, {}, false)
                                    : failed(kCopyFailed, name, *reason, false);
    succeeded();
}

void TransferMgr::deviceToITunes(const QVariantMap& src, const QVariantMap& dst) {
    const QString deviceID = textOf(src, kDeviceID);
    QString name, devPath;
    if (!locateOnDevice(src, name, devPath))
        return;
    const QString volume = volumeOf(deviceID, devPath);
    // The library is handed the path: the file there must pass the volume's checks first.
    if (const medialibrary::Status st = medialibrary::checkVolumeFile(volume, devPath); !st)
        return failed(kCopyFailed, name, st.error, false);
    QString copy;
    AddOutcome added;
    try {
        // A library that copies imported files is given the device path; otherwise the file is
        // first copied under a unique name into the library's copy folder and that copy is added.
        if (isiTunesCopyFiles_) {
            added = access_->addToLibrary(textOf(dst, kCategoryID), devPath, mapOf(src, kFileMsg));
        } else {
            const QString folder = access_->libraryCopyFolder();
            foundation::createDirectory(folder);
            copy = access_->uniqueFileName(folder + QLatin1Char('/') + safeFileName(name));
            if (const medialibrary::Status st = medialibrary::copyVolumeFile(volume, devPath, copy);
                !st)
                return deviceGone(deviceID) ? failed(kDeviceLose, name, {}, false)
                                            : failed(kCopyFailed, name, st.error, false);
            added = access_->addToLibrary(textOf(dst, kCategoryID), copy, mapOf(src, kFileMsg));
        }
    } catch (const BridgeException&) {
        // A copy made before the bridge failed is removed, so that nothing outside the library
        // keeps it.
        if (!copy.isEmpty())
            foundation::removeItem(copy);
        return failed(kDeviceLose, name, {}, false);
    }
    if (added.fileID)
        return succeeded();
    // The library does not hold the copy, so nothing should.
    if (!copy.isEmpty())
        foundation::removeItem(copy);
    if (!added.failure.isEmpty())
        return failed(kCopyFailed, name, added.failure, false);
    // Neither a track nor a reason: the notice carries only the name, and the entry is marked
    // done.
    failedWithoutCode(name);
}

void TransferMgr::macToITunes(const QVariantMap& src, const QVariantMap& dst) {
    const QString path = textOf(src, kPath);
    const QString name = foundation::lastPathComponent(path);
    if (!foundation::fileExists(path))
        return failed(kFileLose, name);
    AddOutcome added;
    try {
        added = access_->addToLibrary(textOf(dst, kCategoryID), path, {});
    } catch (const BridgeException&) {
        return failed(kDeviceLose, name, {}, false);
    }
    if (added.fileID)
        return succeeded();
    if (!added.failure.isEmpty())
        return failed(kCopyFailed, name, added.failure, false);
    failedWithoutCode(name);
}

void TransferMgr::photosToMac(const QVariantMap& src, const QVariantMap& dst) {
    const QString path = textOf(src, kPath);
    const QString name = foundation::lastPathComponent(path);
    if (!foundation::fileExists(path))
        return failed(kFileLose, name);
    if (const auto reason = copyIntoFolder(path, textOf(dst, kPath), name, false))
        return failed(kCopyFailed, name, *reason, false);
    succeeded();
}

QString TransferMgr::volumeOf(const QString& deviceID, const QString& devPath) {
    // An empty volume means the access layer does not know the mount point.
    const QString volume = access_->deviceVolume(deviceID);
    return volume.isEmpty() ? QFileInfo(devPath).absolutePath() : volume;
}

std::optional<QString> TransferMgr::copyIntoFolder(const QString& from, const QString& folder,
                                                   const QString& name, bool packBook,
                                                   const QString& volume) {
    if (!foundation::isDirectory(folder)) {
        foundation::logMessage(kSomethingWrong);
        // The missing destination is named by its last path component only.
        return why::make(why::kFolderGone, {foundation::lastPathComponent(folder)});
    }
    const QString target = numberedTarget(folder, safeFileName(name));
    if (target.isNull())
        return why::make(why::kNoFreeName, {name});
    // The target is recorded before the copy starts, so a resume knows where an unfinished copy
    // went.
    if (recording_)
        record_.markTarget(currentRecordIndex_, target);
    // A failed copy is named by its cause: the paths are the volume's and the folder's.
    const auto copied = [](bool ok) {
        // errno is read right after the failed copy, before any other call can change it.
        return ok ? std::nullopt : std::optional(why::ofErrno(errno));
    };
    // A plain file on a known volume goes through the volume copy, which applies that volume's
    // checks; without a volume a plain copy is made.
    if (!packBook && !volume.isEmpty()) {
        const medialibrary::Status st = medialibrary::copyVolumeFile(volume, from, target);
        return st ? std::nullopt : std::optional(st.error);
    }
    if (!packBook)
        return copied(foundation::copyItem(from, target));
    const QString tmp = defaults_.stringForKey(key(access::kPFTmpFilePath));
    if (tmp.isEmpty() || !foundation::createDirectory(tmp))
        return why::make(why::kNoTempFolder);
    // Staged under the temp path from the preferences; as a QTemporaryDir it is removed with the
    // archive when the function returns.
    QTemporaryDir staging(tmp + QStringLiteral("/.book.XXXXXX"));
    const QString archive =
        staging.path() + QLatin1Char('/') + foundation::lastPathComponent(target);
    // The archive carries the target's own name, so the copied file keeps it.
    if (!staging.isValid() || !packBookFolder(from, archive))
        return why::make(why::kCannotPack, {name});
    return copied(foundation::copyItem(archive, target));
}

bool TransferMgr::deviceGone(const QString& deviceID) {
    // An empty ID is never gone, and a connected device leaves every state unchanged.
    if (deviceID.isEmpty() || access_->isDeviceConnected(deviceID))
        return false;
    // The record that survives lists every file not sent.
    goneDevices_.insert(deviceID);
    // With recording off, no later markDone clears an entry, so the record that stays lists every
    // file not sent.
    recording_ = false;
    return true;
}

void TransferMgr::commitDeviceAdds() {
    for (const auto& [deviceID, sent] : pendingCommits_) {
        // On disk before the commit: a kill after the database is in place leaves marks by
        // which the resumed run finds these tracks instead of sending them again.
        if (recording_ && !userCanceled_) {
            // The record positions and track IDs of the staged tracks, skipped when the run was
            // cancelled.
            std::vector<std::pair<int, QString>> tracks;
            for (const Pending& p : sent)
                tracks.emplace_back(p.recordIndex, p.trackID);
            record_.markStaged(tracks);
        }
        std::optional<QString> failure;
        try {
            failure = access_->flush(deviceID);
        } catch (const BridgeException& e) {
            // A bridge exception counts as a failed flush carrying its reason.
            failure = e.reason();
        }
        // Unplugged before the database was written: the files went with the device.
        const bool lost = failure && deviceGone(deviceID);
        for (const Pending& p : sent) {
            // A failed write need not have dropped every track: one that failed before may be
            // reported along with a later one that kept its group.
            if (!failure || (!lost && keptOnDevice(deviceID, p))) {
                arrived_.insert(p.transferIndex);
                markDone(p.recordIndex);
                continue;
            }
            QVariantMap info{{key(kTransferError), key(lost ? kDeviceLose : kCopyFailed)},
                             {key(kFailedFile), p.failedFile}};
            // A lost device's notice carries no reason, like the routes' device-lost failures.
            if (!lost)
                info.insert(key(kFailureReason), *failure);
            post(kTransferFailedNotification, info, p.transferIndex);
        }
    }
    // Cleared after every device has been committed, so a second call has nothing to flush.
    pendingCommits_.clear();
}

void TransferMgr::succeeded() {
    post(kTransferSuccessNotification, {}, transferingIndex_);
    arrived_.insert(transferingIndex_);
    // Files copied directly arrive at once and are done at once, with nothing to commit.
    markDone();
}

// Posted once the file is staged; the record waits for the commit that holds it.
void TransferMgr::sentToDevice(const QString& deviceID, const QString& categoryID,
                               const QString& name, const QString& trackID) {
    post(kTransferSuccessNotification, {}, transferingIndex_);
    // Both indices are kept: the run position for the notices and arrival, the record position for
    // marking done.
    pendingCommits_[deviceID].push_back(
        {currentRecordIndex_, transferingIndex_, name, categoryID, trackID});
}

bool TransferMgr::keptOnDevice(const QString& deviceID, const Pending& pending) {
    try {
        const QString path =
            access_->itemPathInFinder(deviceID, pending.categoryID, pending.trackID);
        return !path.isEmpty() && foundation::fileExists(path);
    } catch (const BridgeException&) {
        return false;
    }
}

void TransferMgr::failed(const char* code, const QString& failedFile, const QString& reason,
                         bool done) {
    QVariantMap info{{key(kTransferError), key(code)}};
    // A null name leaves the failed-file key out, while an empty but non-null name keeps it.
    if (!failedFile.isNull())
        info.insert(key(kFailedFile), failedFile);
    if (!reason.isEmpty())
        info.insert(key(kFailureReason), reason);
    post(kTransferFailedNotification, info, transferingIndex_);
    // Only failures passed with done settle the record's entry; the rest stay owed for a resume.
    if (done)
        markDone();
}

void TransferMgr::failedWithoutCode(const QString& failedFile) {
    post(kTransferFailedNotification, {{key(kFailedFile), failedFile}}, transferingIndex_);
    markDone();
}

void TransferMgr::post(const char* name, QVariantMap userInfo, int index) {
    // Every notice carries its 1-based run position and the run's total, added here so that the
    // routes need not.
    userInfo.insert(key(kTransferIndex), index);
    userInfo.insert(key(kTotalNumber), transferTotalNumber_);
    // Queued only: the worker's loop posts the outbox to the main thread after each item and after
    // the commit.
    outbox_.emplace_back(key(name), std::move(userInfo));
}

void TransferMgr::markDone() {
    markDone(currentRecordIndex_);
}

// What arrived is done whether or not the run was cancelled meanwhile (an unplug cancels it
// while a copy goes on to its end): left owed, a resume would copy it again.
void TransferMgr::markDone(int recordIndex) {
    // Does nothing once recording has stopped, as after an unplug or a record that failed to be
    // written.
    if (recording_)
        record_.markDone(recordIndex);
}

} // namespace velmora::transfer
