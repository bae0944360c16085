/*
 * Runs the transfer-and-convert window: takes in lists of requests from notifications, splits them
 * by destination and file type into a transfer and a conversion, drives the transfer manager and
 * the conversion engine, and mirrors progress in view_ and the taskbar indicator. Control flows
 * from handleTransferDataNotification into dataAnalysisAndDeal, then into startTransfer or
 * startConvert; the managers' notifications update the counts, and the finish handlers chain the
 * next step or end with runEnded. wndState_ gates intake: a list arriving while it is not "none"
 * is queued in held_, and runEnded replays it. Transfer and conversion records in the user
 * defaults are written before each step and removed or superseded as steps end, so that a killed
 * run can be resumed.
 */
#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "FrontUI/transfer/windows/window_support.h"

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/threads.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace velmora::transfer_windows {

using namespace velmora::transfer;
using namespace support;

namespace {

// The list a run leaves behind may hold tens of thousands of items, which take tens of
// milliseconds to free: a worker frees it, not the window.
void releaseOffMainThread(QVariantList list) {
    // A smaller list is simply freed when the by-value argument goes out of scope here.
    if (list.size() < 1000)
        return;
    // The moved list drops its last reference on a pool thread when the lambda clears it.
    QThreadPool::globalInstance()->start([list = std::move(list)]() mutable { list = {}; });
}

QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

// A DVD title by its name: every title of a disc comes from one IFO file.
QString shownName(const QVariant& request) {
    const QString title = textOf(mapOf(request.toMap(), kSrcDict), kDVDTitleName);
    // A missing or empty title name falls back to the file name of the source path.
    return title.isEmpty() ? lastComponent(srcPath(request)) : title;
}

QImage devicePicture(const DeviceDBPtr& device) {
    // No device gives a null picture.
    if (!device)
        return {};
    return widgets::IMSliceManager::defaultSliceManager().slice(device->deviceIconName(),
                                                                QStringLiteral("alldevice.png"));
}

} // namespace

void setCurrentWindowState(const QString& state) {
    foundation::logMessage(QStringLiteral("窗口状态改变：：：：：") + state);
    // The state goes into the global dictionary so that currentWindowState, and other readers of
    // that dictionary, can see it; each change is logged.
    getGlobalDictionary().setObject(state, key(kCurrentWindowState));
}

QString currentWindowState() {
    return getGlobalDictionary().objectForKey(key(kCurrentWindowState)).toString();
}

TransferAndConvertWndCtl::TransferAndConvertWndCtl(std::shared_ptr<TransferMgr> transferMgr,
                                                   std::shared_ptr<ConvertEngine> convertMgr,
                                                   std::shared_ptr<WindowAccess> access,
                                                   widgets::TransferHost* host,
                                                   appkit::TaskbarProgress& taskbar,
                                                   foundation::UserDefaults& defaults,
                                                   std::function<double()> clock)
    : mgrTransfer_(std::move(transferMgr)), mgrConvert_(std::move(convertMgr)),
      access_(std::move(access)), host_(host), defaults_(defaults),
      ctlDockPI_(taskbar, std::move(clock)) {
    // The Mac picture is loaded once and reused as the source or destination picture of any run.
    macImage_ = widgets::IMSliceManager::defaultSliceManager().slice(
        access_->MacIcnsName() + QStringLiteral("_NoLine"), QStringLiteral("hardware_non.png"));
    view_.pauseTitle = tr("Pause");
    // Leftover converted files from a question that was unanswered at the last quit are trashed,
    // or kept if a record still names them, as the controller is built.
    listenNotification();
    dropUnansweredConvertedFiles();
}

TransferAndConvertWndCtl::~TransferAndConvertWndCtl() {
    // Observers and pending timers are removed so that no callback reaches a destroyed controller.
    center().removeObserver(this);
    for (const auto& timer : timers_)
        timer->invalidate();
}

void TransferAndConvertWndCtl::listenNotification() {
    const auto on = [this](const char* name, const void* sender,
                           std::function<void(const QVariantMap&)> handler) {
        // A null sender accepts the notification from any object; any other sender restricts it to
        // that object.
        center().addObserver(this, key(name), sender,
                             [handler](const foundation::Notification& n) { handler(n.userInfo); });
    };
    const void* mgr = mgrTransfer_.get();
    // Without a conversion engine, its notifications are not observed and startConvert returns at
    // once.
    const void* conv = mgrConvert_ ? mgrConvert_->notificationSender() : nullptr;
    on(kTransferDataNotification, nullptr,
       [this](const QVariantMap& i) { handleTransferDataNotification(i); });
    // A start asked by the user goes through the same intake as a data notification.
    on(kUserStartTransferNotification, nullptr,
       [this](const QVariantMap& i) { handleTransferDataNotification(i); });
    on(kTransferSuccessNotification, mgr,
       [this](const QVariantMap& i) { handleTransferSuccessNotification(i); });
    on(kTransferFailedNotification, mgr,
       [this](const QVariantMap& i) { handleTransferFailedNotification(i); });
    on(kTransferFinishNotification, mgr,
       [this](const QVariantMap& i) { handleTransferFinishNotification(i); });
    if (conv) {
        on(kConvertFinishOneNotification, conv,
           [this](const QVariantMap& i) { handleConvertFinishOneNotification(i); });
        on(kConvertingNotification, conv,
           [this](const QVariantMap& i) { handleConvertingNotification(i); });
        on(kConvertAllFinishNotification, conv,
           [this](const QVariantMap&) { handleConvertAllFinishNotification(); });
    }
    on(kConvertNotCompletedNotification, nullptr,
       [this](const QVariantMap& i) { handleConvertNotCompletedNotification(i); });
    on(access::kDeviceMgrDeviceUnmountNotification, nullptr,
       [this](const QVariantMap&) { handleDeviceUnmountNotification(); });
}

void TransferAndConvertWndCtl::changed() {
    if (viewChanged)
        viewChanged();
}

void TransferAndConvertWndCtl::later(double seconds, std::function<void()> then) {
    // Spent timers are pruned before each new one, so timers_ does not grow with every call.
    std::erase_if(timers_, [](const auto& t) { return !t->isValid(); });
    timers_.push_back(foundation::Timer::scheduledTimer(
        seconds, false, [then = std::move(then)](foundation::Timer& t) {
            // The timer is invalidated before then runs, so then may schedule another timer
            // without this one firing again.
            t.invalidate();
            then();
        }));
}

// Two states are kept: the shared window state in the global dictionary, and this controller's own
// wndState_, which gates intake, conversion and cancel.
void TransferAndConvertWndCtl::setState(const char* windowState, const char* wndState) {
    setCurrentWindowState(key(windowState));
    wndState_ = key(wndState);
}

// ---- intake and analysis ----

void TransferAndConvertWndCtl::handleTransferDataNotification(const QVariantMap& userInfo) {
    foundation::logMessage(QStringLiteral("handleTransferDataNotification"));
    const QVariantList data = userInfo.value(key(kData)).toList();
    // An empty list is ignored entirely; it is not even queued.
    if (data.isEmpty())
        return;
    // A list arriving during a run waits for its end instead of refilling a busy manager.
    if (wndState_ != QLatin1String("none")) {
        // A queued list carries its own intake record (see recordedIntake), and runEnded takes
        // queued lists in first-in, first-out order.
        held_.push_back(recordedIntake(userInfo));
        return;
    }
    // The ids of records that this run's own record will replace once the engine writes it.
    supersede_ = userInfo.value(key(kRecordID)).toStringList();
    intake_ = userInfo.value(QLatin1String(kIntakeRecordID)).toString();
    // The intake record becomes this run's: this object stops holding it, and its id stays in
    // intake_ until it is dropped or taken over.
    intakes_.erase(intake_);
    arrFailedFiles_.clear();
    provedFailures_ = false;
    unplugCancel_ = false;
    // The first request's sides choose the device and the pictures for the whole list.
    setTransferImagesAndDeviceDB(data.first().toMap());
    setArrayCategoryNeedToRefresh(data);
    dataAnalysisAndDeal(data);
}

QVariantMap TransferAndConvertWndCtl::recordedIntake(const QVariantMap& userInfo) {
    const QVariantList data = userInfo.value(key(kData)).toList();
    // data is not empty here, since the only caller returns early on an empty list.
    const QVariantMap first = data.first().toMap();
    // The run's device as the engine names it: the source's for a run off a device.
    QString deviceID;
    // The source is checked first, so a device-to-device list is named by its source device.
    for (const char* side : {kSrcDict, kDstDict}) {
        const QString type = textOf(mapOf(first, side), kType);
        if (deviceID.isEmpty() &&
            (type == QLatin1String(kTypeDevice) || type == QLatin1String(kTypePhotos)))
            deviceID = textOf(mapOf(first, side), kDeviceID);
    }
    // With no device, the list is queued unchanged and without a record.
    if (deviceID.isEmpty())
        return userInfo;
    // What goes to the converter is recorded when its conversion starts: on this record too,
    // a kill between the two writes would leave it to be converted twice.
    const bool macToDevice = textOf(mapOf(first, kDstDict), kType) == QLatin1String(kTypeDevice) &&
                             textOf(mapOf(first, kSrcDict), kType) == QLatin1String(kTypeMac);
    // For a Mac-to-device list, only files that need no conversion go on this record; the rest are
    // recorded once their conversion starts.
    QVariantList sendable;
    for (const QVariant& request : data)
        if (!macToDevice || isNotNeedConvertType(srcPath(request)))
            sendable.append(request);
    if (sendable.isEmpty())
        return userInfo;
    // The device may already be gone, in which case its name and icon are recorded empty.
    const DeviceDBPtr device = deviceWithID(access_->deviceDBArray(), deviceID);
    // Held by this object until the list is taken in, so that the run under way does not take
    // these requests over: the user asked for them once more.
    auto intake = std::make_unique<TransferRecord>(defaults_);
    // If the record cannot be written, the list is queued unchanged.
    if (!intake->write(sendable, deviceID, device ? device->deviceName() : QString(),
                       device ? device->deviceIconName() : QString()))
        return userInfo;
    const QString id = intake->id();
    intakes_[id] = std::move(intake);
    // Taken in later, the run's record replaces this one in its first write.
    QVariantMap held = userInfo;
    // The new id joins the ids to supersede: incoming ["a"] with new id "b" becomes ["a", "b"], so
    // the run's record replaces both.
    held.insert(key(kRecordID), userInfo.value(key(kRecordID)).toStringList() << id);
    held.insert(QLatin1String(kIntakeRecordID), id);
    return held;
}

void TransferAndConvertWndCtl::dropIntake() {
    // std::exchange empties intake_, so a second call removes nothing.
    if (!intake_.isEmpty())
        TransferRecord(defaults_).removePieces({std::exchange(intake_, {})});
}

void TransferAndConvertWndCtl::setTransferImagesAndDeviceDB(const QVariantMap& request) {
    const QVariantMap src = mapOf(request, kSrcDict), dst = mapOf(request, kDstDict);
    const auto isDevice = [](const QString& type) {
        return type == QLatin1String(kTypeDevice) || type == QLatin1String(kTypePhotos);
    };
    // A device gone by now is no run's device: the one before it is not asked in its place.
    const auto pick = [this](const QVariantMap& side) {
        // curDeviceDB_ takes whatever the lookup answers for the recorded ID; the previous device
        // is never kept in its place.
        curDeviceDB_ = deviceWithID(access_->deviceDBArray(), textOf(side, kDeviceID));
    };
    // The source is tested first: a device source shows the Mac as destination, whatever the
    // destination type is.
    if (isDevice(textOf(src, kType))) {
        pick(src);
        view_.srcImage = devicePicture(curDeviceDB_);
        view_.dstImage = macImage_;
    } else {
        view_.srcImage = macImage_;
        if (isDevice(textOf(dst, kType))) {
            pick(dst);
            view_.dstImage = devicePicture(curDeviceDB_);
        } else {
            // Neither side is a device: no current device, and the Mac picture on both sides.
            curDeviceDB_.reset();
            view_.dstImage = macImage_;
        }
    }
}

void TransferAndConvertWndCtl::setArrayCategoryNeedToRefresh(const QVariantList& list) {
    // These destinations go out with kTransferOverNotification under "refreshData" when the run
    // ends.
    arrNeedToRefresh_ = distinctDestinations(list);
}

void TransferAndConvertWndCtl::placePictures(bool sourceYFollows) {
    const double sw = view_.srcImage.width(), dw = view_.dstImage.width();
    // A 272-wide picture gets a fixed offset; any other is placed by its width, so width 200 gives
    // x = -0.6, with y -0.04 for the transfer view and -0.05 for analysis.
    view_.srcOffset =
        sw == 272 ? QPointF(-0.736, 0) : QPointF(sw / -2000 - 0.5, sourceYFollows ? -0.04 : -0.05);
    // The destination mirrors the source: width 200 gives x = 0.6.
    view_.dstOffset = dw == 272 ? QPointF(0.736, 0) : QPointF(dw / 2000 + 0.5, -0.04);
}

void TransferAndConvertWndCtl::setAnalysisView() {
    setState("AnalysisWindow", "analysising");
    if (host_)
        host_->hideMainWindow();
    access_->stopAllPlayer();
    view_.pauseHidden = true;
    view_.cancelEnabled = false;
    view_.statusText = tr("正在分析文件和设备状态，请稍等。");
    view_.unplugHint.clear();
    view_.progressHidden = false;
    // The bar stays indeterminate until the transfer view sets a real value.
    view_.progressIndeterminate = true;
    view_.progressValue = 0;
    view_.composition = QStringLiteral("iponeToMac.qtz");
    view_.flyEnable = false;
    view_.percent.clear();
    placePictures(false);
    view_.visible = true;
    view_.title = tr("Analysis");
    changed();
}

void TransferAndConvertWndCtl::hideWindow() {
    view_.visible = false;
    changed();
}

void TransferAndConvertWndCtl::postMainWindowShouldOrderFront(bool wait) {
    postNotificationOnMainThreadWithName(center(), key(kMainWindowShouldOrderFrontNotification),
                                         this, {}, wait);
}

void TransferAndConvertWndCtl::showFailedFiles() {
    if (arrFailedFiles_.isEmpty())
        return;
    const QList<FailedFile> files = arrFailedFiles_;
    // The list is emptied before the modal window, so failures added while it is open wait for the
    // next showing instead of appearing twice.
    arrFailedFiles_.clear();
    tranferFailedWnd_.orderOutWithFailedFiles(files);
}

void TransferAndConvertWndCtl::dropUnplayable(QVariantList& list) {
    // A device with a Movies category keeps every file.
    if (hasMoviesCategory(curDeviceDB_))
        return;
    // i advances only when an item is kept, because removeAt shifts the rest down.
    for (qsizetype i = 0; i < list.size();) {
        const QString path = srcPath(list[i]);
        // Without a Movies category only audio passes; every other file is named as unplayable.
        if (isAudioType(path)) {
            ++i;
            continue;
        }
        arrFailedFiles_.append({lastComponent(path), failureWords(key(kFailureUnplayable))});
        list.removeAt(i);
    }
}

void TransferAndConvertWndCtl::dataAnalysisAndDeal(const QVariantList& list) {
    // The previous run's lists are emptied before the new analysis.
    arrToConvert_.clear();
    arrToTransfer_.clear();
    arrFailedFiles_.clear();
    setAnalysisView();
    // The device's and the library's loading are stopped so that they do not run beside the
    // transfer.
    if (curDeviceDB_)
        curDeviceDB_->stopLoadThread();
    if (host_)
        if (const auto library = host_->libraryDeviceDB())
            library->stopLoadThread();
    access_->activeiTunes();

    const QVariantMap first = list.first().toMap();
    const QString srcType = textOf(mapOf(first, kSrcDict), kType);
    const QString dstType = textOf(mapOf(first, kDstDict), kType);
    // Only a device destination needs the manual-management check and the split into transfer and
    // conversion; any other destination transfers the whole list.
    if (dstType == QLatin1String(kTypeDevice)) {
        // 0 means no device, or the device could not be put into manual management: the run is
        // abandoned without listing failures.
        if (processTransformCase() == 0) {
            supersede_.clear();
            // Without its device the list stays recorded, to be offered when it is back.
            if (curDeviceDB_)
                dropIntake();
            // Emptied even when the device is absent and the record is kept, so the next run does
            // not drop it.
            intake_.clear();
            hideWindow();
            setState("MainWindow", "none");
            postMainWindowShouldOrderFront(false);
            runEnded();
            return;
        }
        // An IFO source from the Mac is a DVD: the whole list converts when the device has Movies,
        // and otherwise every title fails as unsupported video.
        const bool dvd = srcType == QLatin1String(kTypeMac) &&
                         QFileInfo(srcPath(first)).suffix().toLower() == QLatin1String("ifo");
        if (dvd) {
            if (hasMoviesCategory(curDeviceDB_)) {
                arrConvertedFiles_.clear();
                startConvert(list, true);
                return;
            }
            dropIntake();
            hideWindow();
            setState("MainWindow", "none");
            postMainWindowShouldOrderFront(false);
            for (const QVariant& request : list)
                arrFailedFiles_.append({shownName(request), failureWords(key(kNonsupportVideo))});
            showFailedFiles();
            runEnded();
            return;
        }
        for (const QVariant& request : list) {
            // From the Mac, only files that need no conversion are sent directly; files from any
            // other source are always sent.
            if (srcType != QLatin1String(kTypeMac) || isNotNeedConvertType(srcPath(request)))
                arrToTransfer_.append(request);
            else
                arrToConvert_.append(request);
        }
    } else {
        mgrTransfer_->setIsiTunesCopyFiles(access_->isiTunesCopyFiles());
        arrToTransfer_ = list;
    }

    // The transfer goes first; the conversion list waits and is extended in continueAfterTransfer.
    if (!arrToTransfer_.isEmpty()) {
        // The conversions that wait for the transfer are on record before it starts.
        if (!arrToConvert_.isEmpty()) {
            // arrRemember_ holds the conversion list just long enough for setConvertUserDefaults
            // to record it; startTransfer then replaces it with the transfer list.
            releaseOffMainThread(std::exchange(arrRemember_, arrToConvert_));
            arrConvertedFiles_.clear();
            setConvertUserDefaults();
        }
        startTransfer(arrToTransfer_);
        return;
    }
    if (!arrToConvert_.isEmpty()) {
        // On a conversion-only run, files the device cannot play are dropped before anything is
        // recorded.
        dropUnplayable(arrToConvert_);
        if (!arrToConvert_.isEmpty()) {
            arrConvertedFiles_.clear();
            startConvert(arrToConvert_, false);
            return;
        }
    }
    // Nothing is left to send or convert, so the run ends here.
    supersede_.clear();
    dropIntake();
    hideWindow();
    setState("MainWindow", "none");
    postMainWindowShouldOrderFront(false);
    showFailedFiles();
    runEnded();
}

// 0 abandons the run, while 1 and -1 let it go on; callers only compare the result with 0.
int TransferAndConvertWndCtl::processTransformCase() {
    if (!curDeviceDB_)
        return 0;
    const QString id = curDeviceDB_->deviceID();
    const auto deviceMgrRoute = [&] {
        return access_->deviceMgrMakeDeviceSupportManuallyManage(id) ? 1 : 0;
    };
    // The tool's switch is trusted once more at most; then the device manager decides.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each pass reads both flags afresh; the first pass may switch manual management on and
        // loop to read them again, and the second pass hands the decision to the device manager.
        const bool match = access_->isDeviceMatchWithiTunes(id);
        const bool manual = access_->isDeviceSupportManuallyManage(id);
        if (manual && match)
            return 1;
        if (match)
            return access_->makeDeviceSupportManuallyManage(id) ? 1 : deviceMgrRoute();
        if (manual)
            return -1;
        // A device whose icon name carries that marker skips the tool's switch and goes to the
        // device manager.
        if (curDeviceDB_->deviceIconName().contains(QLatin1String("DNC_iPod_iPhone")))
            return deviceMgrRoute();
        if (attempt == 1 || !access_->makeDeviceSupportManuallyManage(id))
            return deviceMgrRoute();
    }
    return deviceMgrRoute();
}

// ---- transfer ----

void TransferAndConvertWndCtl::startTransfer(const QVariantList& requests) {
    access_->activeiTunes();
    // The engine keeps the transfer record itself; the window keeps the count of what is left.
    releaseOffMainThread(std::exchange(arrRemember_, requests));
    // arrRemember_ is now the transfer list; transferResult removes one item per result, so its
    // size is what is left.
    setStartTransferView();
    // A single file cannot be cancelled, since only later files can be.
    view_.cancelEnabled = requests.size() > 1;
    // The superseded record ids go to the manager and are cleared here, and the intake record
    // counts as taken over.
    mgrTransfer_->setSupersededRecords(std::exchange(supersede_, {}));
    intake_.clear();
    mgrTransfer_->setTransferArray(requests);
    mgrTransfer_->startTransfer();
    ctlDockPI_.setHiddenProgress(false);
    // The badge starts at the full count, and the bar is green for a transfer (red for a
    // conversion).
    ctlDockPI_.setNumber(int(requests.size()));
    ctlDockPI_.updateNumber();
    ctlDockPI_.setPiColor(Qt::green);
    ctlDockPI_.setDoubleValue(0);
    changed();
}

void TransferAndConvertWndCtl::setStartTransferView() {
    setState("TransferWindow", "transfering");
    // The run's counters and its set of sent indexes start from zero.
    failedInRun_ = toConvertInRun_ = handledInRun_ = 0;
    sentInRun_.clear();
    view_.pauseHidden = true;
    view_.statusText = tr("开始传输");
    view_.unplugHint.clear();
    if (host_)
        host_->hideMainWindow();
    view_.visible = true;
    view_.title = tr("Transfer");
    view_.progressHidden = false;
    view_.progressIndeterminate = false;
    view_.progressValue = 0;
    view_.composition = QStringLiteral("iponeToMac.qtz");
    view_.flyEnable.reset();
    view_.percent.clear();
    placePictures(true);
}

void TransferAndConvertWndCtl::transferResult(const QVariantMap& userInfo, Outcome outcome) {
    const int i = userInfo.value(key(kTransferIndex)).toInt();
    const int n = userInfo.value(key(kTotalNumber)).toInt();
    // A file told sent whose device then did not keep it (its database write failed, its
    // volume went) fails later under its own index: no further file is handled.
    const bool lateFailure = outcome != Outcome::sent && sentInRun_.remove(i);
    // A late failure does not shorten the list a second time: if index 3 is first reported sent
    // and then failed, 3 leaves sentInRun_ and arrRemember_ keeps its size.
    if (!lateFailure && !arrRemember_.isEmpty())
        arrRemember_.removeFirst();
    // Once only the last file is left, cancel is disabled.
    if (arrRemember_.size() == 1)
        view_.cancelEnabled = false;
    if (outcome == Outcome::sent)
        sentInRun_.insert(i);
    failedInRun_ += outcome == Outcome::failed;
    toConvertInRun_ += outcome == Outcome::toConvert;
    // The maximum keeps a late, lower index from moving the bar back: index 4 of 10 gives 40% and
    // a badge of 6.
    handledInRun_ = std::max(handledInRun_, i);
    const double percent = n > 0 ? double(handledInRun_) / n * 100 : 0;
    view_.progressValue = percent;
    // The bar counts the files handled; the words count only those that arrived.
    const QString sent = QString::number(sentInRun_.size());
    // The words count the indexes still in sentInRun_, so a late failure lowers the sent count.
    view_.statusText =
        failedInRun_ == 0
            ? localizedFormat("已传输%d / %d个文件", {sent, QString::number(n)})
            : localizedFormat("已传输%d / %d个文件，%d个失败",
                              {sent, QString::number(n), QString::number(failedInRun_)});
    ctlDockPI_.setDoubleValue(percent);
    ctlDockPI_.setNumber(n - handledInRun_);
    ctlDockPI_.updateNumber();
    changed();
}

void TransferAndConvertWndCtl::handleTransferSuccessNotification(const QVariantMap& userInfo) {
    foundation::logMessage(QStringLiteral("handleTransferSuccessNotification"));
    transferResult(userInfo, Outcome::sent);
}

void TransferAndConvertWndCtl::handleTransferFailedNotification(const QVariantMap& userInfo) {
    foundation::logMessage(QStringLiteral("handleTransferFailedNotification"));
    const QString error = userInfo.value(key(kTransferError)).toString();
    // A file that needs converting is not counted as failed; it comes back in the finish
    // notification's "Data" list and is converted afterwards.
    transferResult(userInfo,
                   error == QLatin1String(kNeedToConvert) ? Outcome::toConvert : Outcome::failed);
    if (error == QLatin1String(kUserCanceled)) {
        // A cancel by the user stops both the conversion and the transfer.
        if (mgrConvert_)
            mgrConvert_->cancelConvert();
        mgrTransfer_->cancelTransfer();
    } else if (error == QLatin1String(kNeedToConvert)) {
        foundation::logMessage(QStringLiteral("发现需要进行转换的文件。"));
    } else if (error == QLatin1String(kDeviceLose)) {
        // The run can find the device gone before the volume watcher reports it: the record
        // of what the device did not get stays either way.
        unplugCancel_ = true;
        foundation::logMessage(QStringLiteral("失败原因可能是：") + error);
    } else {
        foundation::logMessage(QStringLiteral("失败原因可能是：") + error);
    }
    if (error == QLatin1String(kProved))
        provedFailures_ = true;
    // Only a notification that names a file adds it to the failed list.
    if (userInfo.contains(key(kFailedFile)))
        arrFailedFiles_.append(
            {userInfo.value(key(kFailedFile)).toString(),
             failureWords(error, userInfo.value(key(kFailureReason)).toString())});
}

void TransferAndConvertWndCtl::handleTransferFinishNotification(const QVariantMap& userInfo) {
    foundation::logMessage(QStringLiteral("handleTransferFinishNotification"));
    ctlDockPI_.setHiddenProgress(true);
    ctlDockPI_.setHiddenNumberLabel(true);
    // After an unplug the record stays: it lists what the device did not get.
    if (!unplugCancel_)
        mgrTransfer_->record().remove();
    // The rest runs a second later from a timer, after this handler has returned, with its own
    // copy of userInfo.
    later(1.0, [this, userInfo] { continueAfterTransfer(userInfo); });
}

void TransferAndConvertWndCtl::continueAfterTransfer(const QVariantMap& userInfo) {
    // The state returns to "none" first, so startConvert is not refused.
    wndState_ = QStringLiteral("none");
    // Files the transfer found in need of conversion join those set aside before it.
    arrToConvert_.append(userInfo.value(key(kData)).toList());
    dropUnplayable(arrToConvert_);
    if (!arrToConvert_.isEmpty()) {
        arrConvertedFiles_.clear();
        startConvert(arrToConvert_, false);
        return;
    }
    // With nothing of this run to convert, a conversion recorded by an earlier run may resume; if
    // it really starts converting, this run's ending waits for its end.
    if (resumeRecordedConversion())
        return;
    // Otherwise the current device's conversion record goes and the run is wrapped up.
    removeConvertRecord();
    awakeMainWindow();
    // Asked only of what the device took: a file it refused is of no use in the library.
    dropRefusedConvertedFiles(userInfo.value(key(kNotArrived)).toList());
    const QVariantList sent = userInfo.value(key(kDelete)).toList();
    if (!sent.isEmpty())
        transferConvertedFileClueOn(sent);
    runEnded();
}

void TransferAndConvertWndCtl::awakeMainWindow() {
    hideWindow();
    // Waits for the main window to come to the front before the failed files and the refresh are
    // shown.
    postMainWindowShouldOrderFront(true);
    showFailedFiles();
    postNotificationOnMainThreadWithName(center(), key(kTransferOverNotification), this,
                                         {{key(kRefreshData), arrNeedToRefresh_}}, true);
}

void TransferAndConvertWndCtl::noteConvertedFiles(const QVariantList& requests) {
    QVariantList paths;
    for (const QVariant& request : requests)
        paths.append(srcPath(request));
    // Writes to the shared defaults are made under the plist lock.
    foundation::Synchronized lock(key(kPlistLock));
    defaults_.setObject(paths, key(kAskedConvertedFiles));
    defaults_.synchronize();
}

void TransferAndConvertWndCtl::transferConvertedFileClueOn(const QVariantList& requests) {
    // The paths are written down before the modal question, so a kill or quit during it leaves
    // them for dropUnansweredConvertedFiles at the next start.
    noteConvertedFiles(requests);
    // A question left at a quit stays recorded, as after a kill.
    if (!askConvertedFiles(requests))
        return;
    // Either button answered the question, so the note is removed.
    foundation::Synchronized lock(key(kPlistLock));
    defaults_.removeObjectForKey(key(kAskedConvertedFiles));
    defaults_.synchronize();
}

void TransferAndConvertWndCtl::dropUnansweredConvertedFiles() {
    QVariantList asked;
    {
        foundation::Synchronized lock(key(kPlistLock));
        asked = defaults_.arrayForKey(key(kAskedConvertedFiles));
    }
    if (asked.isEmpty())
        return;
    // Files still named by a transfer or conversion record are kept; the other asked-about files
    // are trashed.
    const QStringList pending = pathsOnRecord();
    for (const QVariant& value : std::as_const(asked))
        if (const QString path = value.toString(); !pending.contains(path))
            trashConvertedFile(*access_, path);
    foundation::Synchronized lock(key(kPlistLock));
    defaults_.removeObjectForKey(key(kAskedConvertedFiles));
    defaults_.synchronize();
}

QStringList TransferAndConvertWndCtl::pathsOnRecord() {
    QStringList pending;
    const auto name = [&](const QVariantList& requests) {
        for (const QVariant& request : requests)
            pending.append(srcPath(request));
    };
    // Collected from the transfer record's data and, for each conversion record, its pending list,
    // its converted list and the output that was being written.
    name(TransferRecord(defaults_).read().value(key(kData)).toList());
    for (const QVariant& entry : ConvertRecord(defaults_).records()) {
        const QVariantMap convert = entry.toMap();
        name(convert.value(key(kData)).toList());
        name(convert.value(key(kConvertedFiles)).toList());
        pending.append(convert.value(key(kConvertingOutput)).toString());
    }
    return pending;
}

void TransferAndConvertWndCtl::dropRefusedConvertedFiles(const QVariantList& requests) {
    if (requests.isEmpty())
        return;
    // After an unplug the record owes them to the device: they wait for it.
    const QStringList pending = pathsOnRecord();
    for (const QVariant& request : requests)
        if (const QString path = srcPath(request); !pending.contains(path))
            trashConvertedFile(*access_, path);
}

bool TransferAndConvertWndCtl::askConvertedFiles(const QVariantList& requests) {
    foundation::Alert alert;
    alert.messageText = tr("是否需要将转换完的文件添加到iTunes，供以后使用？");
    alert.defaultButton = tr("Add to iTunes");
    alert.alternateButton = tr("Move to Trash");
    const int answer = foundation::runModalAlert(alert);
    if (answer == foundation::AlertDefaultReturn) {
        foundation::logMessage(QStringLiteral("add to iTunes"));
        bool added = false;
        for (const QVariant& request : requests) {
            const QString path = srcPath(request);
            const auto answer = access_->addItemInLibrary(path, lastComponent(path));
            // Only a file the library took goes to the Trash; the others stay and are named.
            if (answer && answer->contains(QStringLiteral("fileid"))) {
                // Only an answer carrying a "fileid" counts as added.
                added = true;
                trashConvertedFile(*access_, path);
            } else {
                foundation::logMessage(QStringLiteral("warning：添加到iTunes失败！！！"));
                arrFailedFiles_.append(
                    {lastComponent(path), failureWords(key(kFailureLibraryRefused))});
            }
        }
        showFailedFiles();
        // The library refresh is posted a second later, and only when some file was added.
        if (added)
            later(1.0, [this] {
                postNotificationOnMainThreadWithName(
                    center(), key(kTransferOverNotification), this,
                    {{key(kRefreshData),
                      QVariantList{QVariantMap{{key(kType), key(kTypeITunes)}}}}},
                    true);
            });
        return true;
    }
    // Only an answer moves files now: those of a question left at a quit go at the next start.
    if (answer != foundation::AlertAlternateReturn)
        return false;
    // "Move to Trash" trashes every converted file of the list, whether or not a record names it.
    for (const QVariant& request : requests)
        trashConvertedFile(*access_, srcPath(request));
    return true;
}

// ---- conversion ----

void TransferAndConvertWndCtl::startConvert(const QVariantList& requests, bool isDVD) {
    // Already converting, or no engine: the request is ignored.
    if (wndState_ == QLatin1String("converting") || !mgrConvert_)
        return;
    // An empty file has nothing to convert: it is named as failed and not counted.
    QVariantList list;
    for (const QVariant& request : requests) {
        const QFileInfo source(srcPath(request));
        // Only an existing regular file of size 0 is set aside; a missing file still goes to the
        // converter.
        if (source.isFile() && source.size() == 0)
            arrFailedFiles_.append({source.fileName(), failureWords(key(kFailureEmptyFile))});
        else
            list.append(request);
    }
    // When every file was empty, the all-finished path runs at once and shows the failures.
    if (list.isEmpty()) {
        handleConvertAllFinishNotification();
        return;
    }
    allConvertFilesCount_ = int(list.size());
    ctlDockPI_.setHiddenProgress(false);
    ctlDockPI_.setNumber(allConvertFilesCount_);
    ctlDockPI_.updateNumber();
    ctlDockPI_.setDoubleValue(0);
    ctlDockPI_.setPiColor(Qt::red);
    // The record is on disk before the first converter starts.
    releaseOffMainThread(std::exchange(arrRemember_, list));
    // Written before the start with the engine's next output path, and written again after
    // startConvert so that the record names the running job's output.
    setConvertUserDefaults();
    // Resumed transfer requests that go to the converter are on that record now.
    if (!supersede_.isEmpty())
        TransferRecord(defaults_).removePieces(std::exchange(supersede_, {}));
    // The superseded ids are removed from the transfer record here, because the conversion record
    // now names those requests.
    intake_.clear();
    setStartConvertView(isDVD);
    // Reads as file 1 of the total.
    view_.statusText = localizedFormat("有%d个文件需要转换，正在转换第%d个。",
                                       {QStringLiteral("1"), QString::number(list.size())});
    // Without a device, the encoding settings get an empty icon name.
    mgrConvert_->setEncodeParam(curDeviceDB_ ? curDeviceDB_->deviceIconName() : QString());
    mgrConvert_->setConvertArray(list);
    mgrConvert_->startConvert();
    arrToConvert_.clear();
    setConvertUserDefaults();
    changed();
}

void TransferAndConvertWndCtl::setStartConvertView(bool isDVD) {
    setState("ConvertWindow", "converting");
    view_.pauseHidden = false;
    view_.pauseTitle = tr("Pause");
    view_.cancelEnabled = true;
    view_.statusText.clear();
    view_.unplugHint = tr("转换过程中可以拔掉设备。");
    view_.srcImage = macImage_;
    if (host_)
        host_->hideMainWindow();
    view_.visible = true;
    view_.title = tr("Convert");
    view_.progressHidden = true;
    view_.composition =
        isDVD ? QStringLiteral("transfrom.qtz") : QStringLiteral("transfromMacToIphone.qtz");
    // The source is placed by its width as in placePictures; the destination offset is left
    // unchanged.
    view_.srcOffset = QPointF(view_.srcImage.width() / -2000.0 - 0.5, -0.04);
    view_.flyEnable.reset();
    view_.percent = QStringLiteral("0%");
}

void TransferAndConvertWndCtl::setConvertUserDefaults() {
    // A run without a device writes no conversion record.
    if (!curDeviceDB_)
        return;
    ConvertRecord(defaults_).write(arrRemember_, arrConvertedFiles_, curDeviceDB_->deviceID(),
                                   curDeviceDB_->deviceName(), curDeviceDB_->deviceIconName(),
                                   mgrConvert_ ? mgrConvert_->currentOutputPath() : QString());
}

void TransferAndConvertWndCtl::removeConvertRecord() {
    // Another device's conversion stays recorded for it; a run without a device wrote none.
    if (curDeviceDB_)
        ConvertRecord(defaults_).remove(curDeviceDB_->deviceID());
}

bool TransferAndConvertWndCtl::resumeRecordedConversion() {
    const QVariantMap recorded = ConvertRecord(defaults_).read();
    // Resuming needs both a pending list and a device ID.
    if (recorded.value(key(kData)).toList().isEmpty() ||
        textOf(recorded, kRecordDeviceID).isEmpty())
        return false;
    QVariantMap info = recorded;
    // The icon is copied to the key under which continueConversion reads it.
    info.insert(key(kDeviceIcns), recorded.value(key(kRecordDeviceIcon)));
    continueConversion(info);
    // True only if the conversion really started; startConvert can return early, for example when
    // every file is empty.
    return wndState_ == QLatin1String("converting");
}

void TransferAndConvertWndCtl::handleConvertingNotification(const QVariantMap& userInfo) {
    view_.percent = userInfo.value(key(kPercent)).toString();
    QString number = view_.percent;
    // "37%" becomes 37 for the bar.
    number.remove(QLatin1Char('%'));
    ctlDockPI_.setDoubleValue(number.toDouble());
    changed();
}

void TransferAndConvertWndCtl::handleConvertFinishOneNotification(const QVariantMap& userInfo) {
    foundation::logMessage(QStringLiteral("handleConvertFinishOneNotification"));
    if (userInfo.contains(key(kConvertedFile)))
        arrConvertedFiles_.append(userInfo.value(key(kConvertedFile)));
    if (userInfo.contains(key(kFailedFile)))
        arrFailedFiles_.append(
            {userInfo.contains(key(kDVDTitleName))
                 ? userInfo.value(key(kDVDTitleName)).toString()
                 : lastComponent(userInfo.value(key(kFailedFile)).toString()),
             failureWords(key(kFailureConvert), userInfo.value(key(kFailureReason)).toString())});
    // r counts the jobs before the finished one is removed: with 5 files, the first finish gives a
    // badge of 4 and the text "file 2 of 5" (5 - 5 + 2); when r is 1 the text is cleared.
    const int r = int(arrRemember_.size());
    ctlDockPI_.setNumber(r - 1);
    ctlDockPI_.updateNumber();
    view_.statusText = r == 1 ? QString()
                              : localizedFormat("有%d个文件需要转换，正在转换第%d个。",
                                                {QString::number(allConvertFilesCount_ - r + 2),
                                                 QString::number(allConvertFilesCount_)});
    if (!arrRemember_.isEmpty()) {
        // The record is rewritten so that the finished job is no longer pending and its converted
        // file is on it.
        arrRemember_.removeFirst();
        setConvertUserDefaults();
    }
    view_.pauseTitle = tr("Pause");
    changed();
}

void TransferAndConvertWndCtl::handleConvertAllFinishNotification() {
    foundation::logMessage(QStringLiteral("handleConvertAllFinishNotification"));
    ctlDockPI_.setHiddenProgress(true);
    ctlDockPI_.setHiddenNumberLabel(true);
    view_.statusText.clear();
    hideWindow();
    wndState_ = QStringLiteral("none");
    // Nothing was converted, so no transfer follows.
    if (arrConvertedFiles_.isEmpty()) {
        removeConvertRecord();
        postMainWindowShouldOrderFront(false);
        showFailedFiles();
        runEnded();
        return;
    }
    // The device is gone, so the converted files wait for it to return.
    if (!curDeviceDB_ || !access_->isDeviceExist(curDeviceDB_)) {
        foundation::logMessage(QStringLiteral("转换完成，请插上设备接续传输。"));
        setCurrentWindowState(QStringLiteral("WaitForTransferWindow"));
        // The converted files wait for their device under a transfer record of their own,
        // written before the conversion record goes; the wait window takes it over.
        TransferRecord waiting(defaults_);
        if (curDeviceDB_)
            waiting.write(arrConvertedFiles_, curDeviceDB_->deviceID(), curDeviceDB_->deviceName(),
                          curDeviceDB_->deviceIconName());
        removeConvertRecord();
        QVariantMap info{{key(kData), arrConvertedFiles_}};
        if (curDeviceDB_)
            info.insert(key(kDeviceDBKey), QVariant::fromValue(curDeviceDB_));
        // The record id is passed on only when it is non-empty.
        if (!waiting.id().isEmpty())
            info.insert(key(kRecordID), waiting.id());
        center().postNotificationName(key(kConvertOverWaitForTransferNotification), this, info);
        showFailedFiles();
        runEnded();
        return;
    }
    // If the converted files' requests name no connected device, the device the conversion served
    // is kept.
    const DeviceDBPtr converting = curDeviceDB_;
    setTransferImagesAndDeviceDB(arrConvertedFiles_.first().toMap());
    if (!curDeviceDB_)
        curDeviceDB_ = converting;
    // The run's device becomes the application's current device only when none is set.
    if (curDeviceDB_ && access_->isDeviceExist(curDeviceDB_) && !access_->curDeviceDB())
        access_->setCurDeviceDB(curDeviceDB_);
    // The converted files are on a transfer record of their own before the conversion record
    // goes, and the engine's record of the run replaces it: a kill at any moment leaves them
    // named exactly once, and no conversion record outlives the run that sends them.
    TransferRecord handed(defaults_);
    // The new record's id goes to supersede_, so startTransfer hands it to the manager for
    // replacement.
    if (curDeviceDB_ && handed.write(arrConvertedFiles_, curDeviceDB_->deviceID(),
                                     curDeviceDB_->deviceName(), curDeviceDB_->deviceIconName()))
        supersede_.append(handed.id());
    // The files are noted as asked-about before the transfer, so an interruption leaves them to be
    // dealt with at the next start.
    noteConvertedFiles(arrConvertedFiles_);
    removeConvertRecord();
    startTransfer(arrConvertedFiles_);
}

void TransferAndConvertWndCtl::handleConvertNotCompletedNotification(const QVariantMap& userInfo) {
    // Only an idle window continues a conversion; otherwise the notification is ignored, not
    // queued.
    if (wndState_ != QLatin1String("none"))
        return;
    arrFailedFiles_.clear();
    continueConversion(userInfo);
}

void TransferAndConvertWndCtl::continueConversion(const QVariantMap& userInfo) {
    // The recorded device, whichever the last run served: its clips are encoded for it and
    // stay recorded under it until it takes them.
    const QString deviceID = textOf(userInfo, kRecordDeviceID);
    // A connected device is preferred; otherwise a device is built from the recorded ID, name and
    // icon whenever an ID is recorded or no current device is set.
    if (DeviceDBPtr connected = recordedDevice(access_->deviceDBArray(), userInfo))
        curDeviceDB_ = connected;
    else if (!deviceID.isEmpty() || !curDeviceDB_)
        curDeviceDB_ = access::DeviceDB::create(deviceID, textOf(userInfo, kRecordDeviceName),
                                                textOf(userInfo, kDeviceIcns));
    // The output a kill interrupted is converted afresh.
    const QString partial = userInfo.value(key(kConvertingOutput)).toString();
    if (!partial.isEmpty() && foundation::fileExists(partial))
        foundation::removeItem(partial);
    // Called even when no partial output was recorded.
    transfer::removeOwnFolder(partial);
    arrConvertedFiles_ = userInfo.value(key(kConvertedFiles)).toList();
    view_.srcImage = macImage_;
    view_.dstImage = devicePicture(curDeviceDB_);
    startConvert(userInfo.value(key(kData)).toList(), false);
}

void TransferAndConvertWndCtl::handleDeviceUnmountNotification() {
    // Cancels only while transferring and while the current device no longer exists.
    if (currentWindowState() == QLatin1String("TransferWindow") &&
        wndState_ == QLatin1String("transfering") && curDeviceDB_ &&
        !access_->isDeviceExist(curDeviceDB_)) {
        hideWindow();
        // The flag keeps the transfer record, which lists what the device did not get.
        unplugCancel_ = true;
        mgrTransfer_->cancelTransfer();
    }
}

// ---- buttons ----

void TransferAndConvertWndCtl::btn_cancel_clicked() {
    foundation::Alert alert;
    alert.defaultButton = tr("YES");
    alert.alternateButton = tr("NO");
    if (wndState_ == QLatin1String("transfering")) {
        alert.messageText = tr("Only can cancel next files. Do you really want to cancel ?");
        // Any answer but YES leaves the transfer running.
        if (foundation::runModalAlert(alert) != foundation::AlertDefaultReturn)
            return;
        foundation::logMessage(QStringLiteral("cancel....................."));
        removeConvertRecord();
        // Both records are removed; the manager's finish notification still follows the cancel.
        mgrTransfer_->record().remove();
        view_.cancelEnabled = false;
        mgrTransfer_->cancelTransfer();
        // Conversions planned for after the transfer are dropped.
        arrToConvert_.clear();
        changed();
    } else if (wndState_ == QLatin1String("converting")) {
        alert.messageText = tr("Do you really want to cancel convert?");
        if (foundation::runModalAlert(alert) != foundation::AlertDefaultReturn)
            return;
        foundation::logMessage(QStringLiteral("cancel convert"));
        // Files an earlier unplug left unsent keep their own record.
        removeConvertRecord();
        mgrConvert_->cancelConvert();
        // This run's converted files were never sent, so they are trashed.
        for (const QVariant& request : arrConvertedFiles_)
            trashConvertedFile(*access_, srcPath(request));
        arrConvertedFiles_.clear();
        hideWindow();
        wndState_ = QStringLiteral("none");
        ctlDockPI_.setHiddenProgress(true);
        ctlDockPI_.setHiddenNumberLabel(true);
        // If the device is still here, the main window is woken with a refresh; otherwise the
        // cancel is announced as happening with the device lost.
        if (curDeviceDB_ && access_->isDeviceExist(curDeviceDB_))
            awakeMainWindow();
        else
            postNotificationOnMainThreadWithName(
                center(), key(kConvertCanceledWhenDeviceLosedNotification), this, {}, false);
        runEnded();
    }
}

void TransferAndConvertWndCtl::btn_pause_clicked() {
    if (!mgrConvert_)
        return;
    const int r = mgrConvert_->pauseOrResumeConvert();
    // The title flips only when the engine's answer agrees with the current title; -1 leaves it
    // unchanged.
    if (r == 0 && view_.pauseTitle == tr("Pause"))
        view_.pauseTitle = tr("Resume");
    else if (r == 1 && view_.pauseTitle == tr("Resume"))
        view_.pauseTitle = tr("Pause");
    changed();
}

void TransferAndConvertWndCtl::runEnded() {
    // The protected-files alert shows at most once per run, and never after the user chose not to
    // see it again; the choice is stored.
    if (provedFailures_ && !defaults_.boolForKey(key(kDRMFileAlertDisplayState))) {
        provedFailures_ = false;
        const bool never = access_->showProtectedFilesAlert(
            tr("Some files are protected and could not be transferred."), tr("Continue"),
            tr("Do not show this message again"));
        defaults_.setObject(never, key(kDRMFileAlertDisplayState));
        defaults_.synchronize();
    }
    provedFailures_ = false;
    // Nothing is queued, so there is nothing to take in.
    if (held_.empty())
        return;
    // Taken in from the main loop, once the handler that ended the run has returned.
    later(0, [this] {
        // Idle is checked again, because another list may have started a run meanwhile; one queued
        // list is taken per run, and the next waits for that run's end.
        if (held_.empty() || wndState_ != QLatin1String("none"))
            return;
        const QVariantMap next = held_.front();
        held_.pop_front();
        handleTransferDataNotification(next);
    });
}

} // namespace velmora::transfer_windows
