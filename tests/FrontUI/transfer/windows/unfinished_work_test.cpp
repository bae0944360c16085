// Work left over from an earlier run: the start-up step, the resume window and the
// wait-for-device window's buttons.

#include "window_fixture.h"

namespace velmora::testing {
namespace {

// Adds helpers that write the second kind of leftover record, a conversion record, beside the
// transfer record the resume code reads.
class UnfinishedTest : public WindowTest {
protected:
    // Built from the base class's defaults, which already exist because base members are
    // initialized first.
    TransferRecord records{defaults};
    // Writes the conversion record with the pod's ID, name and icon. ConvertingOutput is stored
    // only when output is non-empty, so a test can model a run that had no job in progress.
    void writeConvertRecord(const QVariantList& data, const QVariantList& converted,
                            const QString& output = {}) {
        QVariantMap rec{{"Data", data},
                        {"ConvertedFiles", converted},
                        {"DeviceID", kPodID},
                        {"DeviceName", "Pod"},
                        {"DeviceIcon", "DNC_iPod_Classic"}};
        if (!output.isEmpty())
            rec.insert("ConvertingOutput", output);
        defaults.setObject(rec, "Convert_Remained_files");
    }
    QVariantMap converted(const QString& name) {
        QVariantMap r = macToDevice(name);
        r.insert("converted", "converted");
        return r;
    }
};

// No record gives None, while a transfer record with a device name gives Resume and switches the
// window state.
TEST_F(UnfinishedTest, TheStartUpStepOpensTheResumeWindowOnlyForAUsableRecord) {
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::None);

    records.write({macToDevice("a.mp3")}, kPodID, "Pod", "DNC_iPod_Classic");
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    EXPECT_EQ(currentWindowState(), QStringLiteral("TransferNotCompleteWindow"));

    // Without the device's name the record cannot be resumed: it goes, and the usual window
    // shows instead of none. (A piece of the same device recorded before would lend its name.)
    records.remove();
    // The same device ID and icon, but an empty device name.
    records.write({macToDevice("a.mp3")}, kPodID, QString(), "DNC_iPod_Classic");
    // Reset so the check below shows the start-up step left the state at MainWindow.
    getGlobalDictionary().setObject(QStringLiteral("MainWindow"), "CurrentWindowState");
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::DeviceConnect);
    EXPECT_TRUE(records.read().isEmpty());
    EXPECT_EQ(currentWindowState(), QStringLiteral("MainWindow"));

    // A conversion record alone, with no converted files and no output path, is enough for Resume.
    // The transfer record was already removed above.
    writeConvertRecord({macToDevice("b.avi")}, {});
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
}

TEST_F(UnfinishedTest, TheTransferRecordIsShownFirstAndGivingUpTrashesOnlyRecordedFiles) {
    // song.mp3 has no converted marker, so it is a user file that must survive giving up.
    const QVariantMap leftover = converted("done.mp4");
    records.write({leftover, macToDevice("song.mp3")}, kPodID, "Pod", "DNC_iPod_Classic");
    // film.mp4 shares its base name with film.avi's usual output and must not be trashed. The
    // recorded partial output is film_1.mp4 instead.
    const QString userFile = file("film.mp4"); // the user's own file of the same name
    writeConvertRecord({macToDevice("film.avi")}, {converted("clip.mp4")},
                       folder.file("film_1.mp4"));
    // Puts the partial output on disk so the give-up step has a real file to trash.
    file("film_1.mp4");

    // Registered before the window exists, so the notification posted on Cancel is counted.
    Collector gaveUp{kUserGiveUpRemainedFilesNotification};
    setCurrentWindowState("TransferNotCompleteWindow");
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    // Both records exist, and the transfer record is the one shown.
    EXPECT_EQ(resume.remainedType(), QStringLiteral("Transfer"));
    EXPECT_EQ(resume.view().rows,
              (QVariantList{tableRow("done.mp4", "Video"), tableRow("song.mp3", "Audio")}));
    EXPECT_FALSE(resume.view().deviceToMacLayout);
    EXPECT_EQ(resume.view().titleField, QStringLiteral("Pod"));

    resume.CancelBtnClicked();
    EXPECT_EQ(gaveUp.count(kUserGiveUpRemainedFilesNotification), 1);
    EXPECT_TRUE(records.read().isEmpty());
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
    // The order is the transfer record's converted entry, then the conversion record's converted
    // files, then its ConvertingOutput.
    EXPECT_EQ(win->trashed, (QStringList{"done.mp4", "clip.mp4", "film_1.mp4"}));
    EXPECT_TRUE(QFile::exists(userFile));
    EXPECT_TRUE(QFile::exists(folder.file("song.mp3")));
}

TEST_F(UnfinishedTest, TheStartButtonFollowsTheDevice) {
    // A device-to-Mac request: track fileID "1" on the pod, to be copied into the temporary
    // folder.
    const QVariantMap track{{"type", "Device"},  {"deviceID", kPodID},
                            {"categoryID", "1"}, {"categoryKind", "Music"},
                            {"fileID", "1"},     {"fileMsg", QVariantMap{{"filename", "Track"}}}};
    records.write({item(track, toFolder(folder.path()))}, kPodID, "Pod", "DNC_iPod_Classic");
    // With no device connected, the window opens with Start disabled and names the missing device.
    win->devices.clear();
    setCurrentWindowState("TransferNotCompleteWindow");
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_TRUE(resume.view().deviceToMacLayout);
    EXPECT_EQ(resume.view().scrollOrigin, QPoint(25, 60));
    EXPECT_FALSE(resume.view().startEnabled);
    EXPECT_TRUE(resume.view().deviceLoseText.contains(QLatin1String("Pod")));

    auto& center = foundation::NotificationCenter::defaultCenter();
    win->devices = {pod};
    // Start and the lost-device text follow win->devices as it stands when each mount or unmount
    // notification arrives.
    center.postNotificationName("DeviceMgr_DeviceMount_Notification");
    EXPECT_TRUE(resume.view().startEnabled);
    EXPECT_FALSE(resume.view().deviceLoseText.contains(QLatin1String("Pod")));
    win->devices.clear();
    center.postNotificationName("DeviceMgr_DeviceUnmount_Notification");
    EXPECT_FALSE(resume.view().startEnabled);

    // Started: the remaining list comes back to the transfer window, which sends it.
    win->devices = {pod};
    center.postNotificationName("DeviceMgr_DeviceMount_Notification");
    // The fake engine maps fileID "1" to a real file, so the copy has a source. It lands as
    // Track.mp3 after fileMsg's filename.
    engineAccess->devicePaths = {{"1", file("track.mp3")}};
    resume.StartBtnClicked();
    EXPECT_EQ(win->current, pod);
    // Accepts either the manager running or the list still queued in the transfer window.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return mgr->isRunning() || !ctl->arrToTransfer().isEmpty(); }, 5000));
    ASSERT_TRUE(finishTransfer());
    EXPECT_TRUE(QFile::exists(folder.file("Track.mp3")));
    EXPECT_TRUE(records.read().isEmpty());
}

// Two Starts and a Cancel clicked in a row still produce a single start notification.
TEST_F(UnfinishedTest, TheWorkIsHandedOverOnceHoweverTheButtonsAreClickedAfterStart) {
    records.write({macToDevice("a.mp3"), macToDevice("b.mp3")}, kPodID, "Pod", "DNC_iPod_Classic");
    setCurrentWindowState("TransferNotCompleteWindow");
    Collector posted{kUserStartTransferNotification, kUserGiveUpRemainedFilesNotification};
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    ASSERT_TRUE(resume.view().startEnabled);
    // Clicks queued before the window closed reach it after Start.
    resume.StartBtnClicked();
    resume.StartBtnClicked();
    resume.CancelBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return posted.count(kUserStartTransferNotification) > 0; }, 5000));
    // Spends 300 ms proving that no second start notification arrives.
    EXPECT_FALSE(foundation::runLoopUntil(
        [&] { return posted.count(kUserStartTransferNotification) > 1; }, 300));
    // The Cancel clicked after Start neither gives up nor trashes anything.
    EXPECT_EQ(posted.count(kUserGiveUpRemainedFilesNotification), 0);
    EXPECT_TRUE(win->trashed.isEmpty());
    EXPECT_FALSE(resume.view().visible);
}

TEST_F(UnfinishedTest, AResumedConversionStartsAfreshWithoutItsPartialOutput) {
    // A file at the recorded ConvertingOutput path stands for the half-written output.
    const QString partial = file("a.mp4");
    writeConvertRecord({macToDevice("a.avi"), macToDevice("b.avi")}, {converted("z.mp4")}, partial);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_EQ(resume.remainedType(), QStringLiteral("Convert"));
    EXPECT_TRUE(resume.view().startEnabled); // no device needed to convert
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    EXPECT_FALSE(QFile::exists(partial));
    // z.mp4 from the earlier run is carried into the converted list.
    EXPECT_EQ(ctl->arrConvertedFiles().size(), 1);
    // Both sources are queued again, including a.avi, whose partial output was deleted.
    EXPECT_EQ(conv->jobs.size(), 2);
    EXPECT_EQ(ctl->curDeviceDB()->deviceID(), kPodID);
}

TEST_F(UnfinishedTest, TheWaitWindowsButtonsSettleTheWaitingFiles) {
    // Created first, so it is already observing when the notification is posted.
    ConvertOverWaitForTransfer wait(win, defaults);
    const QVariantList waiting{converted("a.mp4"), converted("b.mp3"), converted("notes.txt")};
    records.write(waiting, kPodID, "Pod", "DNC_iPod_Classic");
    auto& center = foundation::NotificationCenter::defaultCenter();
    const QVariantMap info{
        {"Data", waiting}, {"DeviceDB", QVariant::fromValue(pod)}, {"RecordID", records.id()}};
    center.postNotificationName(kConvertOverWaitForTransferNotification, nullptr, info);
    EXPECT_EQ(wait.view().rows.size(), 2); // the text file has no row but stays in the list

    // Adding: a file the library refused stays and is named.
    win->refusedByLibrary = {"b.mp3"};
    Collector over{"TransferAndConvertWndCtl_TransferOver_Notification"};
    wait.AddToiTunesButtonClicked();
    // All three files are offered, refused or not, the text file included.
    EXPECT_EQ(win->addedToLibrary.size(), 3);
    // Trashing follows the library's answer file by file. The refused b.mp3 is kept on disk.
    EXPECT_EQ(win->trashed, (QStringList{"a.mp4", "notes.txt"}));
    EXPECT_TRUE(QFile::exists(folder.file("b.mp3")));
    ASSERT_EQ(wait.failedFilesWindow().rows().size(), 1);
    EXPECT_EQ(wait.failedFilesWindow().objectValue("fileName", 0), QStringLiteral("b.mp3"));
    EXPECT_EQ(wait.failedFilesWindow().objectValue("fileKind", 0), QStringLiteral("Audio"));
    EXPECT_EQ(wait.failedFilesWindow().objectValue("failureReason", 0),
              failureWords(kFailureLibraryRefused));
    EXPECT_EQ(over.count("TransferAndConvertWndCtl_TransferOver_Notification"), 1);
    // The record is cleared even though one file failed.
    EXPECT_TRUE(records.read().isEmpty());

    // Giving up trashes what exists, and only that.
    win->trashed.clear();
    // Reposts the same list. Of its three files, only b.mp3 is still on disk.
    center.postNotificationName(kConvertOverWaitForTransferNotification, nullptr, info);
    wait.GiveUpButtonClicked();
    EXPECT_EQ(win->trashed, QStringList{"b.mp3"});
    EXPECT_FALSE(wait.view().visible);
}

} // namespace
} // namespace velmora::testing
