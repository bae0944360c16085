/*
 * Decides at start-up whether leftover transfer or conversion work is offered again, and runs the
 * logic of the two windows that deal with it. unfinishedWorkAtStartup tidies the records first: it
 * removes finished entries, moves the files of conversions that have nothing left to convert onto
 * transfer records, and drops entries lacking a device name, icon or ID. It then answers Resume,
 * DeviceConnect or None. TransferNotCompletedWinCrl reads the same records in awakeFromNib,
 * narrows them to one device, fills a ResumeView and follows mount and unmount notices; Start
 * hands the work on through a notification, while Give Up removes the records and trashes the
 * converted files. ConvertOverWaitForTransfer holds converted files from a notification until
 * their device mounts, then posts them for transfer; its buttons instead trash the files or add
 * them to the iTunes library.
 */
#include "FrontUI/transfer/windows/unfinished_work.h"
#include "FrontUI/transfer/windows/window_support.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/transfer_request.h"
#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/threads.h"

#include <QFileInfo>

#include <algorithm>

namespace velmora::transfer_windows {

using namespace velmora::transfer;
using namespace support;

namespace {

QImage slice(const QString& name, const char* sheet) {
    // The image is looked up by name in the sheet that key(sheet) gives, through the shared slice
    // manager.
    return widgets::IMSliceManager::defaultSliceManager().slice(name, key(sheet));
}

bool usable(const QVariantMap& record) {
    // Only these three fields are checked; an empty volume name still counts as usable.
    return !textOf(record, kRecordDeviceName).isEmpty() &&
           !textOf(record, kRecordDeviceIcon).isEmpty() &&
           !textOf(record, kRecordDeviceID).isEmpty();
}

QVariantMap convertRecord(foundation::UserDefaults& defaults) {
    // A fresh ConvertRecord over the same defaults, so each call sees what is stored at that
    // moment.
    return ConvertRecord(defaults).read();
}

// The pieces of the transfer record that can be resumed; the others are removed and logged.
QVariantList usablePieces(TransferRecord& transferRecord, bool& dropped) {
    QVariantList usablePieces;
    QStringList unusable;
    for (const QVariant& value : transferRecord.pieces()) {
        const QVariantMap piece = value.toMap();
        // A piece with an empty Data list is neither offered nor removed; it is just left in the
        // record.
        if (piece.value(key(kData)).toList().isEmpty())
            continue;
        if (usable(piece))
            usablePieces.append(piece);
        else
            unusable.append(piece.value(key(kRecordID)).toString());
    }
    // Unusable pieces are gathered by ID and removed in one call after the loop. dropped is only
    // ever set to true here, so a true the caller already holds is kept.
    if (!unusable.isEmpty()) {
        foundation::logMessage(QStringLiteral("unusable transfer record removed"));
        transferRecord.removePieces(unusable);
        dropped = true;
    }
    return usablePieces;
}

// A kill after the last conversion and before its files were handed to a transfer leaves a
// conversion record with nothing left to convert: its converted files go on a transfer record
// of their own, unless one names them already, and it goes.
void handOverConvertedFiles(foundation::UserDefaults& defaults, TransferRecord& transferRecord) {
    // A conversion record qualifies only when its Data list is empty, its converted list is not,
    // and it passes usable().
    for (const QVariant& entry : ConvertRecord(defaults).records()) {
        const QVariantMap convert = entry.toMap();
        const QVariantList converted = convert.value(key(kConvertedFiles)).toList();
        if (!convert.value(key(kData)).toList().isEmpty() || converted.isEmpty() ||
            !usable(convert))
            continue;
        // The pending list is read again for each conversion record, so a transfer record written
        // for an earlier one in this loop is counted.
        const QVariantList pending = transferRecord.read().value(key(kData)).toList();
        const bool named =
            std::any_of(pending.cbegin(), pending.cend(), [&](const QVariant& request) {
                // Only the first converted file is compared. If any pending request has the same
                // source path as converted[0], no new transfer record is written and the
                // conversion record is just removed.
                return srcPath(request) == srcPath(converted.first());
            });
        // When the write fails, continue keeps the conversion record, so the converted files stay
        // named in at least one record.
        if (!named && !TransferRecord(defaults).write(converted, textOf(convert, kRecordDeviceID),
                                                      textOf(convert, kRecordDeviceName),
                                                      textOf(convert, kRecordDeviceIcon)))
            continue;
        ConvertRecord(defaults).remove(textOf(convert, kRecordDeviceID));
    }
}

} // namespace

// The order matters. Finished entries go first, then the handed-over files become transfer pieces,
// so the check below sees them as resumable.
StartupWindow unfinishedWorkAtStartup(foundation::UserDefaults& defaults) {
    TransferRecord transferRecord(defaults);
    transferRecord.removeFinished();
    handOverConvertedFiles(defaults, transferRecord);
    bool dropped = false;
    bool resume = !usablePieces(transferRecord, dropped).isEmpty();
    const QVariantMap convert = convertRecord(defaults);
    // The conversion record only counts when no usable transfer piece is left; awakeFromNib makes
    // the same choice.
    if (!resume && !convert.value(key(kData)).toList().isEmpty()) {
        if (usable(convert)) {
            resume = true;
        } else {
            foundation::logMessage(QStringLiteral("unusable conversion record removed"));
            // The unusable conversion record is removed by whatever device ID it holds, which may
            // be empty.
            ConvertRecord(defaults).remove(textOf(convert, kRecordDeviceID));
            dropped = true;
        }
    }
    if (resume) {
        // The device-change handler of the resume window only acts while this state is current.
        setCurrentWindowState(QStringLiteral("TransferNotCompleteWindow"));
        return StartupWindow::Resume;
    }
    // A dropped record with nothing to resume sends the user to the device-connect window; with
    // neither, nothing shows.
    return dropped ? StartupWindow::DeviceConnect : StartupWindow::None;
}

// ---- the resume window ----

TransferNotCompletedWinCrl::TransferNotCompletedWinCrl(std::shared_ptr<WindowAccess> access,
                                                       foundation::UserDefaults& defaults)
    : access_(std::move(access)), defaults_(defaults) {
    foundation::logMessage(QStringLiteral("函数调用： TransferNotCompletedWinCrl init !!"));
}

TransferNotCompletedWinCrl::~TransferNotCompletedWinCrl() {
    // The observer callbacks capture this, so they must be removed before the object dies.
    stopObserving();
}

void TransferNotCompletedWinCrl::changed() {
    if (viewChanged)
        viewChanged();
}

void TransferNotCompletedWinCrl::stopObserving() {
    // observing_ stops a second call, or a call before awakeFromNib registered anything, from
    // touching the notification center.
    if (observing_)
        center().removeObserver(this);
    observing_ = false;
}

bool TransferNotCompletedWinCrl::awakeFromNib() {
    foundation::logMessage(
        QStringLiteral("函数调用： TransferNotCompletedWinCrl awake from nib !!"));
    // The pending transfers of one device: the first plugged in, else the first recorded.
    // What the window names is what Start sends and Give Up forgets; the other devices' work
    // stays recorded for a later start.
    TransferRecord transferRecord(defaults_);
    bool dropped = false;
    // Calling this again removes, and logs, any pieces that became unusable since start-up.
    pieces_ = usablePieces(transferRecord, dropped);
    const DeviceDBList devices = access_->deviceDBArray();
    // The first piece whose device is in the current device list wins. For example, with pieces
    // for A (unplugged), B and B (plugged), B is offered.
    const auto plugged = std::find_if(pieces_.cbegin(), pieces_.cend(), [&](const QVariant& p) {
        return bool(transfer_windows::recordedDevice(devices, p.toMap()));
    });
    // With no pieces at all, value(0) yields an empty map, and the conversion record is tried
    // below.
    QVariantMap record = (plugged != pieces_.cend() ? *plugged : pieces_.value(0)).toMap();
    const QString offered = textOf(record, kRecordDeviceID);
    // After this, pieces_ holds only pieces of the offered device. With the example above, both B
    // pieces are kept and A's stays only in the stored record.
    pieces_.removeIf(
        [&](const QVariant& p) { return textOf(p.toMap(), kRecordDeviceID) != offered; });
    arrFileRemained_.clear();
    // The Data lists of all the offered pieces are joined into one list of files.
    for (const QVariant& piece : pieces_)
        arrFileRemained_.append(piece.toMap().value(key(kData)).toList());
    remainedType_ = QStringLiteral("Transfer");
    // A conversion is only offered when no transfer files remain, and then record becomes the
    // conversion record for the checks and device fields below.
    if (arrFileRemained_.isEmpty()) {
        record = convertRecord(defaults_);
        arrFileRemained_ = record.value(key(kData)).toList();
        arrRemainedConvertedFiles_ = record.value(key(kConvertedFiles)).toList();
        convertingOutput_ = record.value(key(kConvertingOutput)).toString();
        remainedType_ = QStringLiteral("Convert");
    }
    // Returning here, before any observer is added, leaves nothing for stopObserving to undo.
    if (arrFileRemained_.isEmpty() || !usable(record))
        return false;
    deviceName_ = textOf(record, kRecordDeviceName);
    deviceIcns_ = textOf(record, kRecordDeviceIcon);
    deviceID_ = textOf(record, kRecordDeviceID);
    volumeName_ = textOf(record, kRecordVolumeName);

    // Both mount and unmount can change whether the recorded device is plugged in, and so whether
    // Start is enabled.
    for (const char* name :
         {access::kDeviceMgrDeviceMountNotification, access::kDeviceMgrDeviceUnmountNotification})
        center().addObserver(this, key(name), nullptr, [this](const foundation::Notification&) {
            handleDeviceChangedNotification();
        });
    observing_ = true;
    SetStartButtonState();
    view_.visible = true;

    QVariantList rows;
    bool deviceToMac = false;
    // Each request overwrites deviceToMac, so only the last request chooses the layout. For
    // example, [Device, iTunes] gives the Mac-to-device layout.
    for (const QVariant& request : arrFileRemained_) {
        const QVariantMap src = mapOf(request.toMap(), kSrcDict);
        const QString type = textOf(src, kType);
        QString kind = textOf(src, kCategoryKind);
        // A category kind of "none" is shown as a user playlist.
        if (kind == QLatin1String("none"))
            kind = QStringLiteral("User Playlist");
        const QString trackName = textOf(mapOf(src, kFileMsg), kFileName);
        const QString fileName = QFileInfo(textOf(src, kPath)).fileName();
        if (type == QLatin1String(kTypeDevice)) {
            rows.append(tableRow(trackName, kind));
            deviceToMac = true;
        } else if (type == QLatin1String(kTypePhotos)) {
            rows.append(tableRow(fileName, QStringLiteral("Photo")));
            deviceToMac = true;
        } else if (type == QLatin1String(kTypeITunes)) {
            rows.append(tableRow(trackName, kind));
            deviceToMac = false;
        } else {
            // Requests of any other type show their file name and the kind derived from it.
            rows.append(tableRow(fileName, fileKindOf(fileName)));
            deviceToMac = false;
        }
    }
    if (deviceToMac)
        DeviceToMacNotCompletedContent(rows);
    else
        MacToDeviceNotCompletedContent(rows);
    return true;
}

void TransferNotCompletedWinCrl::DeviceToMacNotCompletedContent(const QVariantList& rows) {
    // With no rows the view is left untouched.
    if (rows.isEmpty())
        return;
    view_.deviceToMacLayout = true;
    view_.titleField.clear();
    // The picture comes from the Mac's icon name with "_NoLine" appended, in the hardware sheet.
    view_.image = slice(access_->MacIcnsName() + QStringLiteral("_NoLine"), "hardware_non.png");
    view_.textField = tr("上次有内容未传输完，是否现在传输完这些内容。");
    SetStartButtonState();
    view_.scrollOrigin = {25, 60};
    view_.imageOrigin = {350, 80};
    view_.titleOrigin = {10000, 80};
    view_.rows = rows;
    changed();
}

void TransferNotCompletedWinCrl::MacToDeviceNotCompletedContent(const QVariantList& rows) {
    if (rows.isEmpty())
        return;
    view_.deviceToMacLayout = false;
    // The title shows the device name, told apart from a plugged device of the same name.
    view_.titleField = shownDeviceName();
    view_.image = slice(deviceIcns_, "alldevice.png");
    // The message depends on whether a conversion or a transfer was left unfinished.
    view_.textField = remainedType_ == QLatin1String("Convert")
                          ? tr("上次有内容未转换完，是否现在开始转换。")
                          : tr("上次有内容未传输完，是否现在传输完这些内容。");
    SetStartButtonState();
    view_.scrollOrigin = {240, 60};
    view_.imageOrigin = {25, 80};
    view_.titleOrigin = {25, 60};
    view_.rows = rows;
    changed();
}

void TransferNotCompletedWinCrl::SetStartButtonState() {
    // With nothing remaining, the button state and view are left unchanged.
    if (arrFileRemained_.isEmpty())
        return;
    view_.startHighlighted = true;
    // A conversion needs no device to start, so Start is always enabled for it.
    if (remainedType_ == QLatin1String("Convert")) {
        view_.startEnabled = true;
        changed();
        return;
    }
    view_.startEnabled = false;
    // For a transfer, Start is enabled only while the recorded device is found among the plugged
    // devices; otherwise the text asks the user to connect it by its shown name.
    if (recordedDevice()) {
        view_.startEnabled = true;
        view_.deviceLoseText = tr("\n传输前，请确保这些内容没被改变过，否则请放弃。");
    } else {
        view_.deviceLoseText =
            localizedFormat("请连接“%@”到这台Mac。\n传输前，请确保这些内容没被改变过，否则请放弃。",
                            {shownDeviceName()});
    }
    changed();
}

QString TransferNotCompletedWinCrl::shownDeviceName() const {
    // The name is resolved against the current device list on each call, so it follows mounts.
    return access::listedDeviceName(deviceName_, volumeName_, access_->deviceDBArray());
}

DeviceDBPtr TransferNotCompletedWinCrl::recordedDevice() const {
    // A minimal record holding only the ID and volume name is built, so the same lookup as for the
    // recorded pieces can be reused.
    return transfer_windows::recordedDevice(
        access_->deviceDBArray(),
        {{key(kRecordDeviceID), deviceID_}, {key(kRecordVolumeName), volumeName_}});
}

void TransferNotCompletedWinCrl::handleDeviceChangedNotification() {
    // Notices that arrive while another window state is current are ignored.
    if (currentWindowState() == QLatin1String("TransferNotCompleteWindow"))
        SetStartButtonState();
}

void TransferNotCompletedWinCrl::StartBtnClicked() {
    // A click that reaches a window already answered would send every file a second time.
    if (!view_.visible)
        return;
    access_->activeiTunes();
    view_.visible = false;
    changed();
    if (remainedType_ == QLatin1String("Transfer")) {
        // The run takes over the pieces it resumes; gone since the button was pressed, the
        // device's work stays recorded.
        if (const DeviceDBPtr device = recordedDevice()) {
            access_->setCurDeviceDB(device);
            // The offered piece IDs travel with the files, so the run can take over exactly those
            // pieces. The notice is posted once the queue is idle.
            foundation::NotificationQueue::defaultQueue().enqueueNotification(
                {key(kUserStartTransferNotification),
                 this,
                 {{key(kData), arrFileRemained_},
                  {key(kDeviceDBKey), QVariant::fromValue(device)},
                  {key(kRecordID), offeredPieceIDs()}}},
                foundation::PostingStyle::PostWhenIdle);
        }
    } else {
        // A conversion carries everything needed to go on without the records: the files still to
        // convert, those already converted, and the device's fields.
        QVariantMap info{{key(kData), arrFileRemained_},
                         {key(kConvertedFiles), arrRemainedConvertedFiles_},
                         {key(kRecordDeviceID), deviceID_},
                         {key(kDeviceIcns), deviceIcns_},
                         {key(kRecordDeviceName), deviceName_},
                         {key(kRecordVolumeName), volumeName_}};
        // The converting output is only added when the record named one.
        if (!convertingOutput_.isEmpty())
            info.insert(key(kConvertingOutput), convertingOutput_);
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {key(kConvertNotCompletedNotification), this, info},
            foundation::PostingStyle::PostWhenIdle);
    }
    // Observation stops only after the work has been handed on; the window is already hidden at
    // this point.
    stopObserving();
}

void TransferNotCompletedWinCrl::CancelBtnClicked() {
    // After Start the records belong to the run under way.
    if (!view_.visible)
        return;
    // Only what the window offered goes: its device's transfer pieces and conversion, and
    // of the files, only those the records name: the converted outputs and the output the
    // conversion was writing, never a guessed name.
    QStringList doomed;
    // Requests marked as converted point at converted outputs, so their source paths are trashed
    // too.
    for (const QVariant& request : arrFileRemained_)
        if (request.toMap().contains(key(kConverted)))
            doomed.append(srcPath(request));
    // Only the conversion records of the offered device contribute files; other devices'
    // conversions stay untouched.
    for (const QVariant& entry : ConvertRecord(defaults_).records()) {
        const QVariantMap convert = entry.toMap();
        if (textOf(convert, kRecordDeviceID) != deviceID_)
            continue;
        for (const QVariant& request : convert.value(key(kConvertedFiles)).toList())
            doomed.append(srcPath(request));
        doomed.append(convert.value(key(kConvertingOutput)).toString());
    }

    // Only the offered pieces are removed, so other devices' pending transfers survive.
    TransferRecord(defaults_).removePieces(offeredPieceIDs());
    ConvertRecord(defaults_).remove(deviceID_);
    view_.visible = false;
    changed();
    stopObserving();
    // The records are removed and the shell is told before any file is trashed.
    center().postNotificationName(key(kUserGiveUpRemainedFilesNotification), this);
    for (const QString& path : doomed)
        trashConvertedFile(*access_, path);
}

QStringList TransferNotCompletedWinCrl::offeredPieceIDs() const {
    // The IDs are collected in the order of pieces_.
    QStringList ids;
    for (const QVariant& piece : pieces_)
        ids.append(piece.toMap().value(key(kRecordID)).toString());
    return ids;
}

void TransferNotCompletedWinCrl::closeBoxClicked() {
    // A close after Start or Give Up has already hidden the window, so it does nothing.
    if (!view_.visible)
        return;
    view_.visible = false;
    changed();
    stopObserving();
    // The shell moves on as after a give-up; the records are left as they are.
    center().postNotificationName(key(kUserGiveUpRemainedFilesNotification), this);
}

// ---- the wait-for-device window ----

ConvertOverWaitForTransfer::ConvertOverWaitForTransfer(std::shared_ptr<WindowAccess> access,
                                                       foundation::UserDefaults& defaults)
    : access_(std::move(access)), record_(defaults) {
    // This observer lives as long as the object. The destructor removes every observer of this,
    // including the one for mounts.
    center().addObserver(
        this, key(kConvertOverWaitForTransferNotification), nullptr,
        [this](const foundation::Notification& n) { handleWaitForTransfer(n.userInfo); });
}

ConvertOverWaitForTransfer::~ConvertOverWaitForTransfer() {
    center().removeObserver(this);
}

void ConvertOverWaitForTransfer::changed() {
    if (viewChanged)
        viewChanged();
}

void ConvertOverWaitForTransfer::observeMount(bool on) {
    const QString name = key(access::kDeviceMgrDeviceMountNotification);
    // Removing first means repeated calls with on set to true still leave only one mount observer.
    center().removeObserver(this, name, nullptr);
    if (on)
        center().addObserver(this, name, nullptr, [this](const foundation::Notification&) {
            convertOverHandleDeviceMount();
        });
}

void ConvertOverWaitForTransfer::handleWaitForTransfer(const QVariantMap& userInfo) {
    foundation::logMessage(QStringLiteral("handleWaitForTransfer"));
    curDeviceDB_ = userInfo.value(key(kDeviceDBKey)).value<DeviceDBPtr>();
    arrFileRemained_ = userInfo.value(key(kData)).toList();
    // The record of these files becomes this window's; the one it held before stays.
    if (!record_.adopt(userInfo.value(key(kRecordID)).toString()))
        record_.detach();
    // Empty files leave the window hidden, but the record has still been adopted or detached.
    if (arrFileRemained_.isEmpty())
        return;
    setCurrentWindowState(QStringLiteral("WaitForTransferWindow"));
    ConvertOverWaitForTransferWithArray();
    observeMount(true);
    tableViewReloadData();
    view_.visible = true;
    changed();
}

void ConvertOverWaitForTransfer::ConvertOverWaitForTransferWithArray() {
    // The name and picture come from the device carried by the notice. A null device gives an
    // empty picture.
    const QString name = access::listedDeviceName(curDeviceDB_, access_->deviceDBArray());
    view_.titleField = name;
    view_.image = curDeviceDB_ ? slice(curDeviceDB_->deviceIconName(), "alldevice.png") : QImage();
    const QString arrow = widgets::IMSliceManager::resourcePath(QStringLiteral("left.png"));
    // An empty resource path gives an empty arrow image instead of loading one.
    view_.directImage = arrow.isEmpty() ? QImage() : QImage(arrow);
    view_.textField = localizedFormat("Conversion Complete! Please plug in \"%@\", and the output "
                                      "files will be transferred automatically.",
                                      {name});
    view_.littleTextField =
        tr("If you choose “Add to iTunes”, all the converted files will be moved to iTunes.");
}

void ConvertOverWaitForTransfer::tableViewReloadData() {
    QVariantList rows;
    // Only video and audio names get a row. Other files stay in arrFileRemained_ and are still
    // sent, trashed or added.
    for (const QVariant& request : arrFileRemained_) {
        const QString name = QFileInfo(srcPath(request)).fileName();
        if (isVedioType(name))
            rows.append(tableRow(name, QStringLiteral("Video")));
        else if (isAudioType(name))
            rows.append(tableRow(name, QStringLiteral("Audio")));
    }
    view_.rows = rows;
    changed();
}

void ConvertOverWaitForTransfer::convertOverHandleDeviceMount() {
    // A run to another device meanwhile changes the window state, not what waits here.
    const bool waiting =
        currentWindowState() == QLatin1String("WaitForTransferWindow") || view_.visible;
    // Nothing happens unless the window is waiting and the stored device is among the existing
    // devices.
    if (!waiting || !curDeviceDB_ || !access_->isDeviceExist(curDeviceDB_))
        return;
    // The current device is set to the entry in the live list that has the same ID, not the stored
    // pointer.
    access_->setCurDeviceDB(deviceWithID(access_->deviceDBArray(), curDeviceDB_->deviceID()));
    view_.visible = false;
    changed();
    // The run that sends the files takes their record over.
    const QString recordID = record_.id();
    record_.detach();
    QVariantMap data{{key(kData), arrFileRemained_}};
    if (!recordID.isEmpty())
        data.insert(key(kRecordID), QStringList{recordID});
    // The files are posted at once, while the mount notice for the shell waits until the queue is
    // idle.
    center().postNotificationName(key(kTransferDataNotification), this, data);
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {key(kWaitDeviceMountNotification),
         this,
         {{key(kDeviceDBKey), QVariant::fromValue(curDeviceDB_)}}},
        foundation::PostingStyle::PostWhenIdle);
}

void ConvertOverWaitForTransfer::done() {
    // The waiting files are settled: their record goes.
    record_.remove();
    stepAside();
}

void ConvertOverWaitForTransfer::closeBoxClicked() {
    // Once the window is hidden, a close does nothing.
    if (view_.visible)
        stepAside();
}

void ConvertOverWaitForTransfer::stepAside() {
    view_.visible = false;
    changed();
    // Only mount observation stops here; the wait notice can still show the window again.
    center().postNotificationName(key(kWaitGiveUpTransferNotification), this);
    observeMount(false);
}

void ConvertOverWaitForTransfer::GiveUpButtonClicked() {
    foundation::logMessage(
        QStringLiteral("delete file remianed  ::%1").arg(arrFileRemained_.size()));
    for (const QVariant& request : arrFileRemained_)
        trashConvertedFile(*access_, srcPath(request));
    done();
}

void ConvertOverWaitForTransfer::AddToiTunesButtonClicked() {
    access_->activeiTunes();
    foundation::logMessage(QStringLiteral("file remianed  ::%1").arg(arrFileRemained_.size()));
    QList<FailedFile> failed;
    for (const QVariant& request : arrFileRemained_) {
        const QString path = srcPath(request);
        const QString name = QFileInfo(path).fileName();
        const auto answer = access_->addItemInLibrary(path, name);
        // A file the library did not take stays where it is, and is named.
        if (answer && answer->contains(QStringLiteral("fileid")))
            trashConvertedFile(*access_, path);
        else
            failed.append({name, failureWords(key(kFailureLibraryRefused))});
    }
    // The record goes even when some files failed; those files stay on disk and are listed in the
    // failure window.
    done();
    // The iTunes data is refreshed after every add, whatever the outcome.
    center().postNotificationName(
        key(kTransferOverNotification), this,
        {{key(kRefreshData), QVariantList{QVariantMap{{key(kType), key(kTypeITunes)}}}}});
    if (!failed.isEmpty())
        failedWnd_.orderOutWithFailedFiles(failed);
}

} // namespace velmora::transfer_windows
