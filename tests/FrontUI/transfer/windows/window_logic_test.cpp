// The transfer window's logic on the real transfer manager: analysis outcomes, the states of
// a run, progress and the taskbar, cancel and pause, the conversion record, the device gone at
// the end of a conversion, and a request held while a run is under way.

#include "platform/foundation/localization.h"
#include "window_fixture.h"

namespace velmora::testing {
namespace {

const char* kOrderFront = kMainWindowShouldOrderFrontNotification;

TEST_F(WindowTest, ManualManagementDecidesWhetherTheDeviceMayBeWritten) {
    ctl->setTransferImagesAndDeviceDB(macToDevice(QStringLiteral("a.mp3")));
    ASSERT_EQ(ctl->curDeviceDB(), pod);
    EXPECT_EQ(ctl->processTransformCase(), 1);
    win->manual = false; // matched: the tool switches it
    EXPECT_EQ(ctl->processTransformCase(), 1);
    EXPECT_EQ(win->toolCalls, 1);
    win->toolSwitches = false; // ... or the device manager asks
    win->deviceMgrSays = false;
    EXPECT_EQ(ctl->processTransformCase(), 0);
    EXPECT_EQ(win->deviceMgrCalls, 1);
    win->manual = true;
    win->match = false;
    EXPECT_EQ(ctl->processTransformCase(), -1);

    // Neither: the tool's word is checked once more, then the device manager decides.
    win->manual = false;
    win->toolSwitches = true;
    win->toolCalls = win->deviceMgrCalls = 0;
    win->deviceMgrSays = true;
    EXPECT_EQ(ctl->processTransformCase(), 1);
    EXPECT_EQ(win->toolCalls, 1);
    EXPECT_EQ(win->deviceMgrCalls, 1);

    // A phone goes straight to the device manager.
    auto phone = access::DeviceDB::create(kPodID, QStringLiteral("Phone"),
                                          QStringLiteral("DNC_iPod_iPhone_3G"));
    win->devices = {phone};
    ctl->setTransferImagesAndDeviceDB(macToDevice(QStringLiteral("b.mp3")));
    win->toolCalls = win->deviceMgrCalls = 0;
    win->deviceMgrSays = false;
    EXPECT_EQ(ctl->processTransformCase(), 0);
    EXPECT_EQ(win->toolCalls, 0);
    EXPECT_EQ(win->deviceMgrCalls, 1);
}

TEST_F(WindowTest, ARefusedDeviceSendsTheUserBackWithNothingTransferred) {
    Collector seen{kOrderFront};
    win->match = win->manual = win->toolSwitches = win->deviceMgrSays = false;
    post({macToDevice(QStringLiteral("a.mp3"))});
    EXPECT_EQ(seen.count(kOrderFront), 1);
    EXPECT_EQ(ctl->wndState(), QStringLiteral("none"));
    EXPECT_FALSE(ctl->view().visible);
    EXPECT_FALSE(mgr->isRunning());
    EXPECT_TRUE(engineAccess->added.isEmpty());
    EXPECT_EQ(win->playerStops, 1);
    EXPECT_GE(host.hides, 1);
}

TEST_F(WindowTest, CopiesRunFirstThenConversionsThenTheConvertedFilesAreSent) {
    Collector seen{kOrderFront, "TransferAndConvertWndCtl_TransferOver_Notification"};
    const QVariantMap mp3 = macToDevice(QStringLiteral("song.mp3"));
    const QVariantMap avi = macToDevice(QStringLiteral("film.avi"));
    QVariantList recordAtStart;
    conv->onStart = [&] {
        recordAtStart = record("Convert_Remained_files").value("Data").toList();
    };
    alerts->respondWith(foundation::AlertAlternateReturn); // "Move to Trash" at the end

    post({mp3, avi});
    EXPECT_EQ(ctl->arrToTransfer(), QVariantList{mp3});
    EXPECT_EQ(ctl->arrToConvert(), QVariantList{avi});
    // The waiting conversion is on record while the copy runs.
    EXPECT_EQ(record("Convert_Remained_files").value("Data").toList(), QVariantList{avi});
    ASSERT_TRUE(finishTransfer());
    ASSERT_TRUE(conv->running());
    EXPECT_EQ(recordAtStart, QVariantList{avi});
    EXPECT_EQ(ctl->view().composition, QStringLiteral("transfromMacToIphone.qtz"));
    EXPECT_FALSE(ctl->view().pauseHidden);
    conv->progress(40);
    EXPECT_EQ(ctl->view().percent, QStringLiteral("40%"));
    conv->step();
    // Converted, then sent to the device.
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(stateChanges(),
              (QStringList{"AnalysisWindow", "TransferWindow", "ConvertWindow", "TransferWindow"}));
    EXPECT_EQ(engineAccess->added.size(), 2);
    EXPECT_TRUE(engineAccess->added.last().endsWith(QLatin1String("film.mp4")));
    EXPECT_EQ(ctl->wndState(), QStringLiteral("none"));
    // The user chose the Trash for the converted file; no record is left.
    EXPECT_EQ(win->trashed, QStringList{QStringLiteral("film.mp4")});
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
    EXPECT_TRUE(record("Transfer_Remained_files").isEmpty());
    // The list's end, after the converted file went: one refresh.
    EXPECT_EQ(seen.count("TransferAndConvertWndCtl_TransferOver_Notification"), 1);
    EXPECT_EQ(alerts->shown().back().defaultButton, foundation::localizedString("Add to iTunes"));
}

TEST_F(WindowTest, WithoutMoviesVideosFailAndAudioIsConverted) {
    setMovies(false);
    const QVariantMap wma = macToDevice(QStringLiteral("voice.wma"));
    post({macToDevice(QStringLiteral("film.avi")), wma});
    ASSERT_TRUE(conv->running());
    EXPECT_EQ(conv->jobs, QVariantList{wma});
    conv->step();
    ASSERT_TRUE(finishTransfer());
    ASSERT_EQ(failedShown.size(), 1u);
    EXPECT_EQ(failedShown[0], QStringList{QStringLiteral("film.avi")});
}

TEST_F(WindowTest, ADVDNeedsAMoviesCategory) {
    const QVariantList titles{macToDevice(QStringLiteral("VTS_01_0.IFO")),
                              macToDevice(QStringLiteral("VTS_02_0.IFO"))};
    post(titles);
    EXPECT_TRUE(conv->running());
    EXPECT_EQ(ctl->view().composition, QStringLiteral("transfrom.qtz"));
    alerts->respondWith(foundation::AlertDefaultReturn);
    ctl->btn_cancel_clicked();
    EXPECT_FALSE(conv->running());

    setMovies(false);
    post(titles);
    EXPECT_EQ(conv->starts, 1);
    ASSERT_EQ(failedShown.size(), 1u);
    EXPECT_EQ(failedShown[0], (QStringList{"VTS_01_0.IFO", "VTS_02_0.IFO"}));
}

TEST_F(WindowTest, ProgressShowsInTheWindowAndOnTheTaskbar) {
    ctl->setTransferImagesAndDeviceDB(macToDevice(QStringLiteral("a.mp3")));
    // One file cannot be cancelled; of two the last cannot.
    ctl->startTransfer({macToDevice(QStringLiteral("a.mp3"))});
    EXPECT_FALSE(ctl->view().cancelEnabled);
    ASSERT_TRUE(finishTransfer());
    std::vector<bool> cancelStates;
    ctl->viewChanged = [&] { cancelStates.push_back(ctl->view().cancelEnabled); };
    ctl->startTransfer(
        {macToDevice(QStringLiteral("b.mp3")), macToDevice(QStringLiteral("c.mp3"))});
    ASSERT_TRUE(finishTransfer());
    ASSERT_GE(cancelStates.size(), 3u);
    EXPECT_TRUE(cancelStates[0]);
    EXPECT_FALSE(cancelStates[1]);

    clock.advance(1);
    ctl->handleTransferSuccessNotification({{"transferIndex", 3}, {"totalNumber", 4}});
    // The count says what it counts.
    EXPECT_EQ(ctl->view().statusText, localizedFormat("已传输%d / %d个文件", {"3", "4"}));
    EXPECT_NE(ctl->view().statusText.trimmed(), QStringLiteral("3 / 4"));
    EXPECT_DOUBLE_EQ(ctl->view().progressValue, 75);
    const auto& calls = taskbar.calls();
    const auto badge = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) {
        return c.kind == appkit::RecordingTaskbarProgress::Call::Badge;
    });
    ASSERT_NE(badge, calls.rend());
    EXPECT_EQ(badge->badge, std::optional<int>(1));
    const auto bar = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) {
        return c.kind == appkit::RecordingTaskbarProgress::Call::Progress;
    });
    EXPECT_DOUBLE_EQ(bar->value, 0.75);
    EXPECT_EQ(bar->colour, QColor(Qt::green));
}

TEST_F(WindowTest, CancelAndPauseFollowTheState) {
    // Nothing running: no alert, no change.
    ctl->btn_cancel_clicked();
    ctl->btn_pause_clicked();
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(ctl->view().pauseTitle, foundation::localizedString("Pause"));

    // Converting: NO keeps going; pause and resume flip the title; YES trashes the outputs.
    conv->onStart = nullptr;
    post({macToDevice(QStringLiteral("a.avi")), macToDevice(QStringLiteral("b.avi"))});
    ASSERT_TRUE(conv->running());
    conv->step();
    alerts->respondWith(foundation::AlertAlternateReturn);
    ctl->btn_cancel_clicked();
    EXPECT_TRUE(conv->running());
    ctl->btn_pause_clicked();
    EXPECT_EQ(ctl->view().pauseTitle, foundation::localizedString("Resume"));
    ctl->btn_pause_clicked();
    EXPECT_EQ(ctl->view().pauseTitle, foundation::localizedString("Pause"));
    EXPECT_FALSE(record("Convert_Remained_files").isEmpty());

    Collector lost{kConvertCanceledWhenDeviceLosedNotification};
    win->devices.clear();
    alerts->respondWith(foundation::AlertDefaultReturn);
    ctl->btn_cancel_clicked();
    EXPECT_FALSE(conv->running());
    EXPECT_EQ(win->trashed, QStringList{QStringLiteral("a.mp4")});
    EXPECT_EQ(ctl->wndState(), QStringLiteral("none"));
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] { return lost.count(kConvertCanceledWhenDeviceLosedNotification) == 1; }, 2000));
    EXPECT_EQ(alerts->shown().back().messageText,
              foundation::localizedString("Do you really want to cancel convert?"));
}

TEST_F(WindowTest, CancellingATransferDropsTheWaitingConversions) {
    engineAccess->addDelayMs = 100;
    QVariantList list;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "x.avi"})
        list.append(macToDevice(QString::fromLatin1(name)));
    post(list);
    ASSERT_EQ(ctl->wndState(), QStringLiteral("transfering"));
    // The engine's worker writes the record before its first file.
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] { return !record("Transfer_Remained_files").isEmpty(); }, 2000));
    alerts->respondWith(foundation::AlertDefaultReturn);
    ctl->btn_cancel_clicked();
    EXPECT_FALSE(ctl->view().cancelEnabled);
    ASSERT_TRUE(finishTransfer());
    EXPECT_LT(engineAccess->added.size(), 4);
    EXPECT_EQ(conv->starts, 0);
    EXPECT_TRUE(record("Transfer_Remained_files").isEmpty());
    EXPECT_EQ(ctl->wndState(), QStringLiteral("none"));
}

TEST_F(WindowTest, TheConversionRecordFollowsEachFinishedJob) {
    QVariantList list;
    for (const char* name : {"1.avi", "2.avi", "3.avi", "4.avi"})
        list.append(macToDevice(QString::fromLatin1(name)));
    post(list);
    conv->step();
    conv->step(false); // a failure is named at the end
    const QVariantMap rec = record("Convert_Remained_files");
    EXPECT_EQ(rec.value("Data").toList(), list.mid(2));
    EXPECT_EQ(rec.value("ConvertedFiles").toList().size(), 1);
    EXPECT_EQ(rec.value("DeviceIcon").toString(), QStringLiteral("DNC_iPod_Classic"));
    EXPECT_TRUE(rec.value("ConvertingOutput").toString().endsWith(QLatin1String("3.mp4")));
    conv->step();
    conv->step();
    ASSERT_TRUE(finishTransfer());
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
    ASSERT_EQ(failedShown.size(), 1u);
    EXPECT_EQ(failedShown[0], QStringList{QStringLiteral("2.avi")});
}

// The device takes none of the converted films: no question about adding them to the library,
// and the failed-files window names each. When it takes one of three, the question is about
// that one alone.
TEST_F(WindowTest, OnlyConvertedFilesThatArrivedAreOfferedToTheLibrary) {
    engineAccess->answer = [](const QString& path) {
        return path.endsWith(QLatin1String(".mp4")) ? AddOutcome{}
                                                    : AddOutcome{QStringLiteral("1"), {}, false};
    };
    QVariantList films;
    for (int i = 1; i <= 7; ++i)
        films.append(macToDevice(QStringLiteral("film%1.avi").arg(i)));
    alerts->respondWith(foundation::AlertDefaultReturn);
    post(films);
    for (int i = 0; i < 7; ++i)
        conv->step();
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(engineAccess->added.size(), 7);
    EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().messageText.toStdString();
    EXPECT_TRUE(win->addedToLibrary.isEmpty());
    ASSERT_FALSE(failedShown.empty());
    EXPECT_EQ(failedShown.back().size(), 7);
    // Of no use once refused, and owed by no record: the converted copies go to the Trash.
    EXPECT_EQ(win->trashed.size(), 7);

    engineAccess->answer = [](const QString& path) {
        return path.endsWith(QLatin1String("b.mp4")) ? AddOutcome{QStringLiteral("2"), {}, false}
                                                     : AddOutcome{};
    };
    post({macToDevice(QStringLiteral("a.avi")), macToDevice(QStringLiteral("b.avi")),
          macToDevice(QStringLiteral("c.avi"))});
    for (int i = 0; i < 3; ++i)
        conv->step();
    ASSERT_TRUE(finishTransfer());
    ASSERT_EQ(alerts->shown().size(), 1u);
    ASSERT_EQ(win->addedToLibrary.size(), 1);
    EXPECT_EQ(QFileInfo(win->addedToLibrary.front()).fileName(), QStringLiteral("b.mp4"));
    EXPECT_EQ(win->trashed.mid(7), (QStringList{"a.mp4", "c.mp4", "b.mp4"}));
}

TEST_F(WindowTest, ConvertedFilesWaitForTheirDevice) {
    ConvertOverWaitForTransfer wait(win, defaults);
    post({macToDevice(QStringLiteral("a.avi")), macToDevice(QStringLiteral("b.avi"))});
    conv->step();
    win->devices.clear(); // unplugged during the conversion
    conv->step();
    EXPECT_EQ(currentWindowState(), QStringLiteral("WaitForTransferWindow"));
    EXPECT_FALSE(mgr->isRunning());
    // The converted files are recorded as a transfer for their device.
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
    const QVariantList waiting = mgr->record().read().value("Data").toList();
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_TRUE(waiting[0].toMap().contains("converted"));
    ASSERT_TRUE(wait.view().visible);
    EXPECT_EQ(wait.view().rows.size(), 2);
    EXPECT_EQ(wait.view().titleField, QStringLiteral("Pod"));

    // Another device: nothing happens.
    Collector data{"TransferDataNotification"};
    win->devices = {access::DeviceDB::create("bb", "Other", "DNC_iPod_Nano")};
    wait.convertOverHandleDeviceMount();
    EXPECT_EQ(data.count("TransferDataNotification"), 0);

    // The awaited device: one list in order, made current, and sent.
    win->devices = {pod};
    wait.convertOverHandleDeviceMount();
    ASSERT_EQ(data.count("TransferDataNotification"), 1);
    EXPECT_EQ(data.posted[0].info.value("Data").toList(), waiting);
    EXPECT_EQ(win->current, pod);
    EXPECT_FALSE(wait.view().visible);
    alerts->respondWith(foundation::AlertAlternateReturn);
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(engineAccess->added.size(), 2);
    EXPECT_TRUE(mgr->record().read().isEmpty());
}

TEST_F(WindowTest, AListArrivingDuringARunWaitsForItsEnd) {
    engineAccess->addDelayMs = 50;
    const QVariantMap second = macToDevice(QStringLiteral("later.mp3"));
    post({macToDevice(QStringLiteral("a.mp3")), macToDevice(QStringLiteral("b.mp3"))});
    post({second});
    EXPECT_EQ(ctl->heldRequests(), 1);
    ASSERT_TRUE(finishTransfer());
    clock.advance(0);
    EXPECT_EQ(ctl->heldRequests(), 0);
    EXPECT_TRUE(mgr->isRunning() || engineAccess->added.size() == 3);
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(engineAccess->added.size(), 3);
    EXPECT_TRUE(engineAccess->added.last().endsWith(QLatin1String("later.mp3")));
}

TEST_F(WindowTest, AnUnplugKeepsTheRecordOfEveryFileNotSent) {
    const QVariantList list = postFourAndWaitForTheFirst();
    win->devices.clear();
    engineAccess->connected = false;
    engineAccess->flushFailure = QStringLiteral("device gone");
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "DeviceMgr_DeviceUnmount_Notification");
    EXPECT_FALSE(ctl->view().visible);
    ASSERT_TRUE(finishTransfer());
    // Nothing reached the device's database: every request is still to do.
    EXPECT_EQ(mgr->record().read().value("Data").toList(), list);
    EXPECT_EQ(ctl->wndState(), QStringLiteral("none"));
}

// The volume watcher may report the unplug only after the run has noticed it and ended.
TEST_F(WindowTest, AnUnplugTheRunNoticesFirstStillKeepsTheRecord) {
    const QVariantList list = postFourAndWaitForTheFirst();
    engineAccess->connected = false;
    engineAccess->throwOnAdd = true;
    engineAccess->flushFailure = QStringLiteral("device gone");
    ASSERT_TRUE(finishTransfer());
    win->devices.clear();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "DeviceMgr_DeviceUnmount_Notification");
    EXPECT_EQ(mgr->record().read().value("Data").toList(), list);
    ASSERT_EQ(failedShown.size(), 1u);
    EXPECT_EQ(failedShown.back().size(), 4);

    // A later run that reaches its device ends its own record and leaves the earlier one.
    engineAccess->connected = true;
    engineAccess->throwOnAdd = false;
    engineAccess->flushFailure.reset();
    win->devices = {pod};
    post({macToDevice(QStringLiteral("5.mp3"))});
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(mgr->record().read().value("Data").toList(), list);
}

// Unplugged after the last copy, while the database is written, and the watcher slower than
// the run: the failed-files window says the device went, and the next start offers them all.
TEST_F(WindowTest, AnUnplugDuringTheCommitKeepsTheRecord) {
    const QVariantList list = postFourAndWaitForTheFirst();
    engineAccess->connected = false;
    engineAccess->flushFailure = QStringLiteral("cannot write the database");
    ASSERT_TRUE(finishTransfer());
    const auto recorded = [&] {
        QStringList paths;
        for (const QVariant& request : mgr->record().read().value("Data").toList())
            paths.append(request.toMap().value("srcDict").toMap().value("path").toString());
        return paths;
    };
    QStringList sent;
    for (const QVariant& request : list)
        sent.append(request.toMap().value("srcDict").toMap().value("path").toString());
    EXPECT_EQ(recorded(), sent);
    ASSERT_EQ(failedShown.size(), 1u);
    EXPECT_EQ(failedReasons.back(), QStringList(4, QStringLiteral("device disconnected")));
    win->devices.clear();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "DeviceMgr_DeviceUnmount_Notification");
    EXPECT_EQ(recorded(), sent);
}

TEST_F(WindowTest, ProtectedFilesAreExplainedOnceUnlessSilenced) {
    engineAccess->drm = {folder.file("p.m4a")};
    engineAccess->answer = [](const QString&) { return AddOutcome{}; };
    win->neverShowAgain = true;
    post({macToDevice("p.m4a")});
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(win->protectedAlerts, 1);
    EXPECT_TRUE(defaults.boolForKey("DRMFileAlertDisplayState"));
    post({macToDevice("p.m4a")});
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(win->protectedAlerts, 1);
}

} // namespace
} // namespace velmora::testing
