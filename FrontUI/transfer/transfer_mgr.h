#pragma once

// The transfer engine: carries out a list of transfer requests file by file on a worker
// thread of its own (to the device, from the device into folders and the library, device
// photos into folders), reports each file by one notification and the run by a finish
// notification, and keeps the run's unfinished-work record. Every public operation is called
// on the main thread; the notifications reach the main thread in order, handed over without
// the worker waiting for it.

#include "FrontUI/transfer/transfer_access.h"
#include "FrontUI/transfer/transfer_record.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::transfer {

inline constexpr const char* kTransferSuccessNotification =
    "TransferMgr_Transfer_Success_Notificaton";
inline constexpr const char* kTransferFailedNotification =
    "TransferMgr_Transfer_Failed_Notification";
inline constexpr const char* kTransferFinishNotification =
    "Transfermgr_transfer_Finish_Notification";

// userInfo keys.
inline constexpr const char* kTransferIndex = "transferIndex";
inline constexpr const char* kTotalNumber = "totalNumber";
inline constexpr const char* kTransferError = "transferError";
inline constexpr const char* kFailureReason = "failureReason";
// At the end of a run of converted files: those that arrived, and those that did not.
inline constexpr const char* kDelete = "Delete";
inline constexpr const char* kNotArrived = "NotArrived";

// "transferError" codes.
inline constexpr const char* kFileLose = "fileLose";
inline constexpr const char* kDeviceLose = "deviceLose";
inline constexpr const char* kNonsupportVideo = "nonsupportVideo";
inline constexpr const char* kUserCanceled = "userCanceled";
inline constexpr const char* kProved = "proved";
inline constexpr const char* kIsBook = "isBook";
inline constexpr const char* kNeedToConvert = "needToConvert";
inline constexpr const char* kCopyFailed = "copyFailed";
inline constexpr const char* kUnreadableMedia = "unreadableMedia";

inline constexpr const char* kTransferLock = "transfer_lock";

// The target of a copy into folder: the folder, "/" unless it ends with one, and the name.
// While something exists there, the last component is numbered before its extension
// (Song.mp3, Song_1.mp3, ...; a name without one gets the number at its end), each name
// fitted to the file system's limit. Null when no free name is found.
QString numberedTarget(const QString& folder, const QString& name);
using foundation::safeFileName;

class MediaReadAhead;

class TransferMgr {
public:
    explicit TransferMgr(
        std::shared_ptr<TransferAccess> access = liveTransferAccess(),
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults());
    // Cancels a run under way and waits for it.
    ~TransferMgr();
    TransferMgr(const TransferMgr&) = delete;
    TransferMgr& operator=(const TransferMgr&) = delete;

    // Appends the items, those lacking a source or destination type left out when the run
    // starts; refused (logged, nothing changed) while a run is under way.
    void setTransferArray(const QVariantList& items);
    // Prepares the device flags, writes the record and starts the worker; refused while a run
    // is under way.
    void startTransfer();
    // The file in progress completes; the worker stops before the next one.
    void cancelTransfer();
    // YES from startTransfer until the run's end, which comes before its finish notification.
    bool isRunning() const;

    bool isiTunesCopyFiles() const { return isiTunesCopyFiles_; }
    void setIsiTunesCopyFiles(bool on) { isiTunesCopyFiles_ = on; }
    bool isDeviceSupportVideo() const { return isDeviceSupportVideo_; }
    void setIsDeviceSupportVideo(bool on) { isDeviceSupportVideo_ = on; }
    bool userCanceled() const { return userCanceled_; }
    void setUserCanceled(bool on) { userCanceled_ = on; }
    bool transferHDFirst() const { return hdFirst_; }
    void setTransferHDFirst(bool on) { hdFirst_ = on; }

    // The recorded pieces of work that the next run takes over: its own record replaces them.
    void setSupersededRecords(const QStringList& pieceIDs);
    TransferRecord& record() { return record_; }

private:
    struct Pending {
        int recordIndex;
        int transferIndex;
        QString failedFile;
        QString categoryID;
        QString trackID;
    };

    void startToTransferArray(const DeviceInfo& recordDevice, const QStringList& supersedes);
    void TransferFile(const QVariantMap& item);
    // A resumed request whose track a commit cut short by a kill did reach the device.
    bool arrivedBefore(const QVariantMap& item, const QVariantMap& dst);

    void macToDevice(const QVariantMap& item, const QVariantMap& src, const QVariantMap& dst);
    void iTunesToDevice(const QVariantMap& src, const QVariantMap& dst);
    void deviceToMac(const QVariantMap& src, const QVariantMap& dst);
    void deviceToITunes(const QVariantMap& src, const QVariantMap& dst);
    void macToITunes(const QVariantMap& src, const QVariantMap& dst);
    void photosToMac(const QVariantMap& src, const QVariantMap& dst);
    // Adds the file to the device and reports the outcome; the time the call took when the
    // device answered nothing, for the refusal steps.
    std::optional<float> addToDevice(const QString& deviceID, const QVariantMap& dst,
                                     const QString& file, const QVariantMap& info,
                                     const QString& name);
    // A file sent as it is, which must then be media that plays.
    bool needsMediaCheck(const QString& file) const;
    // The device file of a track and the name it travels under; NO once its failure is reported.
    bool locateOnDevice(const QVariantMap& src, QString& name, QString& devPath);
    void refused(double elapsed, const QString& file, const QString& name,
                 const QVariantMap& convertItem);
    // The volume a device file is read from: the device's, else the file's own folder.
    QString volumeOf(const QString& deviceID, const QString& devPath);
    // Copies into the folder under the name; the reason when it failed. A file of a device
    // volume is read through the volume's checks.
    std::optional<QString> copyIntoFolder(const QString& from, const QString& folder,
                                          const QString& name, bool packBook,
                                          const QString& volume = {});
    // After an exception or a miss: YES, and the device is noted gone, when it is.
    bool deviceGone(const QString& deviceID);
    void commitDeviceAdds();

    void succeeded();
    void sentToDevice(const QString& deviceID, const QString& categoryID, const QString& name,
                      const QString& trackID);
    // YES when the device lists the staged track with its file.
    bool keptOnDevice(const QString& deviceID, const Pending& pending);
    void failed(const char* code, const QString& failedFile, const QString& reason = {},
                bool done = true);
    void failedWithoutCode(const QString& failedFile);
    void post(const char* name, QVariantMap userInfo, int index);
    // The record notes the request done: the current one, or that of the index.
    void markDone();
    void markDone(int recordIndex);

    const std::shared_ptr<TransferAccess> access_;
    foundation::UserDefaults& defaults_;
    TransferRecord record_;

    std::atomic<bool> hdFirst_{false};
    std::atomic<bool> userCanceled_{false};
    std::atomic<bool> isDeviceSupportVideo_{true};
    std::atomic<bool> isiTunesCopyFiles_{true};
    bool isNeedToConvert_ = false;
    QVariantList arrReadyToTransfer_;
    QVariantList arrReadyToConvert_;
    int transferingIndex_ = 0;
    int transferTotalNumber_ = 0;
    int currentRecordIndex_ = 0;

    // The run: whether it records, the devices gone or full, the additions waiting for their
    // device's commit, and the notifications waiting for "transfer_lock" to be released.
    bool recording_ = false;
    QSet<QString> goneDevices_;
    // By device, the smallest file it had no room for and why: no larger one is tried again.
    std::map<QString, std::pair<qint64, QString>> fullDevices_;
    std::map<QString, std::vector<Pending>> pendingCommits_;
    QSet<int> arrived_; // transfer indices of the files that reached their destination
    std::vector<std::pair<QString, QVariantMap>> outbox_;
    // The media checks of the run's files sent as they are, ahead of their copies.
    std::unique_ptr<MediaReadAhead> readAhead_;

    mutable std::mutex stateMutex_;
    bool running_ = false;
    QStringList superseded_;
    std::thread worker_;
    // The transfer worker names it in what it hands to the main thread.
    foundation::PostedObjectLifetime lifetime_{this};
};

} // namespace velmora::transfer
