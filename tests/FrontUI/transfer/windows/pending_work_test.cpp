// Every piece of pending work keeps a record of its own: an unplugged run, converted files
// waiting for their device and a later run to another device never overwrite or remove each
// other's, and a resumed transfer goes on to the conversions recorded with it.

#include "FrontUI/transfer/windows/windows.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/localization.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <string_view>

namespace velmora::testing {
namespace {

class PendingWorkTest : public WindowTest {
protected:
    QVariantList pending() {
        return TransferRecord(defaults).read().value(QStringLiteral("Data")).toList();
    }
    static QStringList names(const QVariantList& requests) {
        QStringList out;
        for (const QVariant& r : requests)
            out.append(QFileInfo(textOf(mapOf(r.toMap(), kSrcDict), kPath)).fileName());
        return out;
    }
    void unplug() {
        win->devices.clear();
        engineAccess->connected = false;
        engineAccess->flushFailure = QStringLiteral("device gone");
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            "DeviceMgr_DeviceUnmount_Notification");
    }
};

TEST_F(PendingWorkTest, AClipConvertedAfterAnUnplugJoinsTheSongsNotSentAndGivingItUpKeepsThem) {
    ConvertOverWaitForTransfer wait(win, defaults);
    engineAccess->addDelayMs = 100;
    QVariantList list;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "x.avi"})
        list.append(macToDevice(QString::fromLatin1(name)));
    post(list);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() >= 1; }, 5000));
    unplug();
    ASSERT_TRUE(finishTransfer());
    // The clip is converted with its device away, and waits for it.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    conv->step();
    ASSERT_TRUE(wait.view().visible);

    const QStringList everything{"1.mp3", "2.mp3", "3.mp3", "4.mp3", "x.mp4"};
    EXPECT_EQ(names(pending()), everything);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_EQ(resume.view().rows.size(), 5);

    // Giving up the converted clip settles it alone.
    wait.GiveUpButtonClicked();
    EXPECT_EQ(names(pending()), everything.mid(0, 4));
}

TEST_F(PendingWorkTest, ConvertedFilesWaitingForTheirDeviceSurviveARunToAnotherDevice) {
    ConvertOverWaitForTransfer wait(win, defaults);
    post({macToDevice(QStringLiteral("a.avi"))});
    ASSERT_TRUE(conv->running());
    win->devices.clear();
    conv->step();
    ASSERT_TRUE(wait.view().visible);
    ASSERT_EQ(names(pending()), QStringList{"a.mp4"});

    // A song to another device, sent and finished meanwhile.
    const QString otherID = QStringLiteral("00000000000000bb");
    const DeviceDBPtr other =
        access::DeviceDB::create(otherID, QStringLiteral("Other"), QStringLiteral("DNC_iPod_Nano"));
    win->devices = {other};
    const QVariantMap toOther{{QStringLiteral("type"), QStringLiteral("Device")},
                              {QStringLiteral("deviceID"), otherID},
                              {QStringLiteral("categoryID"), QStringLiteral("1")}};
    post({item(mac(file(QStringLiteral("s.mp3"))), toOther)});
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(engineAccess->added.size(), 1);
    EXPECT_EQ(names(pending()), QStringList{"a.mp4"});

    // The awaited device comes: the clip is sent and nothing is left.
    alerts->respondWith(foundation::AlertAlternateReturn);
    win->devices = {other, pod};
    wait.convertOverHandleDeviceMount();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 2; }, 5000));
    ASSERT_TRUE(finishTransfer());
    EXPECT_TRUE(engineAccess->added.last().endsWith(QLatin1String("a.mp4")));
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(PendingWorkTest, TheResumeWindowOffersThePluggedInDevicesWorkTogether) {
    const QString otherID = QStringLiteral("00000000000000bb");
    const QVariantMap toOther{{QStringLiteral("type"), QStringLiteral("Device")},
                              {QStringLiteral("deviceID"), otherID},
                              {QStringLiteral("categoryID"), QStringLiteral("1")}};
    const QVariantMap first = macToDevice(QStringLiteral("first.mp3"));
    const QVariantMap away = item(mac(file(QStringLiteral("away.mp3"))), toOther);
    const QVariantMap second = macToDevice(QStringLiteral("second.mp3"));
    TransferRecord(defaults).write({first}, kPodID, "Pod", "DNC_iPod_Classic");
    TransferRecord(defaults).write({away}, otherID, "Other", "DNC_iPod_Nano");
    TransferRecord(defaults).write({second}, kPodID, "Pod", "DNC_iPod_Classic");

    // The Pod's two runs together; only the Pod is plugged in.
    setCurrentWindowState("TransferNotCompleteWindow");
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_EQ(names(resume.arrFileRemained()), (QStringList{"first.mp3", "second.mp3"}));
    EXPECT_TRUE(resume.view().startEnabled);
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 2; }, 5000));
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(names(pending()), QStringList{"away.mp3"});
}

// Songs pending for PodA, which is away, recorded before songs pending for the Pod, which is
// plugged in: the window names the Pod and lists its songs, and Start and Give Up touch only
// them. PodA's work stays recorded, and once it is all that is left the window asks for PodA.
TEST_F(PendingWorkTest, TheResumeWindowNamesTheDeviceItsButtonsActOn) {
    using appkit::findOutlet;
    const QString awayID = QStringLiteral("00000000000000bb");
    const QVariantMap toAway{{QStringLiteral("type"), QStringLiteral("Device")},
                             {QStringLiteral("deviceID"), awayID},
                             {QStringLiteral("categoryID"), QStringLiteral("1")}};
    const QVariantList forAway{item(mac(file(QStringLiteral("1.mp3"))), toAway),
                               item(mac(file(QStringLiteral("2.mp3"))), toAway)};
    const QVariantList forPod{macToDevice(QStringLiteral("3.mp3")),
                              macToDevice(QStringLiteral("4.mp3"))};
    QVariantMap clipDone = item(mac(file(QStringLiteral("clip.mp4"))), toAway);
    clipDone.insert(QStringLiteral("converted"), QStringLiteral("converted"));
    const QVariantMap clip = item(mac(file(QStringLiteral("next.avi"))), toAway);
    ASSERT_TRUE(TransferRecord(defaults).write(forAway, awayID, "PodA", "DNC_iPod_Nano_5_Blue"));
    ASSERT_TRUE(
        ConvertRecord(defaults).write({clip}, {clipDone}, awayID, "PodA", "DNC_iPod_Nano_5_Blue"));
    engineAccess->absent.insert(awayID);
    const auto slice = [](const char* icon) {
        return widgets::IMSliceManager::defaultSliceManager().slice(QString::fromLatin1(icon),
                                                                    "alldevice.png");
    };
    ASSERT_FALSE(slice("DNC_iPod_Nano_3_Red").isNull());
    ASSERT_NE(slice("DNC_iPod_Nano_3_Red"), slice("DNC_iPod_Nano_5_Blue"));
    const auto label = [](QWidget& w, const char* name) {
        return findOutlet<QLabel>(&w, QString::fromLatin1(name))->text();
    };
    const auto listed = [](QWidget& w) {
        auto* table = findOutlet<QTableWidget>(&w, QStringLiteral("tableView_"));
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row)
            out.append(table->item(row, 0)->text());
        return out;
    };
    const auto click = [](QWidget& w, const char* button) {
        auto* b = findOutlet<QPushButton>(&w, QString::fromLatin1(button));
        QTest::mouseClick(b, Qt::LeftButton);
    };
    const QString plainWarning =
        foundation::localizedString("\n传输前，请确保这些内容没被改变过，否则请放弃。");
    const auto expectThePodOffered = [&](TransferNotCompletedWinCrl& logic, QWidget& window) {
        EXPECT_EQ(label(window, "titleField_"), QStringLiteral("Pod"));
        EXPECT_EQ(logic.view().image, slice("DNC_iPod_Nano_3_Red"));
        EXPECT_EQ(listed(window), (QStringList{"3.mp3", "4.mp3"}));
        EXPECT_TRUE(findOutlet<QPushButton>(&window, QStringLiteral("btnStart_"))->isEnabled());
        EXPECT_EQ(label(window, "deviceLoseText_"), plainWarning);
    };
    const auto awayStillRecorded = [&] {
        const QVariantList left = TransferRecord(defaults).pieces();
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(textOf(left.first().toMap(), kRecordDeviceID), awayID);
        EXPECT_EQ(textOf(left.first().toMap(), kRecordDeviceName), QStringLiteral("PodA"));
        EXPECT_EQ(names(left.first().toMap().value("Data").toList()),
                  (QStringList{"1.mp3", "2.mp3"}));
        EXPECT_EQ(textOf(ConvertRecord(defaults).read(), kRecordDeviceID), awayID);
        EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("clip.mp4"))));
    };

    // Given up, the Pod's songs go and PodA's work and converted clip stay; started, only the
    // Pod's songs are sent.
    for (const char* button : {"btnCancel_", "btnStart_"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(TransferRecord(defaults).write(forPod, kPodID, "Pod", "DNC_iPod_Nano_3_Red"));
        ASSERT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
        TransferNotCompletedWinCrl logic(win, defaults);
        IncompleteTransferWindow window(logic);
        ASSERT_TRUE(logic.awakeFromNib());
        expectThePodOffered(logic, window);
        click(window, button);
        EXPECT_FALSE(window.isVisible());
        const bool started = button == std::string_view("btnStart_");
        if (started) {
            EXPECT_EQ(win->current, pod);
            ASSERT_TRUE(
                foundation::runLoopUntil([&] { return engineAccess->added.size() == 2; }, 5000));
            ASSERT_TRUE(finishTransfer());
        }
        QStringList sent;
        for (const QString& path : engineAccess->added)
            sent.append(QFileInfo(path).fileName());
        EXPECT_EQ(sent, started ? (QStringList{"3.mp3", "4.mp3"}) : QStringList());
        EXPECT_TRUE(win->trashed.isEmpty()) << win->trashed.join(' ').toStdString();
        awayStillRecorded();
    }

    // Only PodA's work is left and PodA is away: the window asks for it and cannot start.
    ASSERT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    TransferNotCompletedWinCrl logic(win, defaults);
    IncompleteTransferWindow window(logic);
    ASSERT_TRUE(logic.awakeFromNib());
    EXPECT_EQ(label(window, "titleField_"), QStringLiteral("PodA"));
    EXPECT_EQ(logic.view().image, slice("DNC_iPod_Nano_5_Blue"));
    EXPECT_EQ(listed(window), (QStringList{"1.mp3", "2.mp3"}));
    EXPECT_FALSE(findOutlet<QPushButton>(&window, QStringLiteral("btnStart_"))->isEnabled());
    EXPECT_EQ(
        label(window, "deviceLoseText_"),
        localizedFormat("请连接“%@”到这台Mac。\n传输前，请确保这些内容没被改变过，否则请放弃。",
                        {"PodA"}));
}

TEST_F(PendingWorkTest, AResumedTransferGoesOnToTheConversionsRecordedWithIt) {
    // As a kill during the copy of a song and a clip posted together leaves them.
    const QVariantMap song = macToDevice(QStringLiteral("song.mp3"));
    const QVariantMap clip = macToDevice(QStringLiteral("clip.avi"));
    TransferRecord(defaults).write({song}, kPodID, "Pod", "DNC_iPod_Classic");
    defaults.setObject(QVariantMap{{"Data", QVariantList{clip}},
                                   {"ConvertedFiles", QVariantList()},
                                   {"DeviceID", kPodID},
                                   {"DeviceName", "Pod"},
                                   {"DeviceIcon", "DNC_iPod_Classic"}},
                       "Convert_Remained_files");
    ASSERT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 1; }, 5000));
    ASSERT_TRUE(finishTransfer());

    // The clip is converted, then sent.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    EXPECT_EQ(conv->jobs, QVariantList{clip});
    alerts->respondWith(foundation::AlertAlternateReturn);
    conv->step();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 2; }, 5000));
    ASSERT_TRUE(finishTransfer());
    EXPECT_TRUE(engineAccess->added.last().endsWith(QLatin1String("clip.mp4")));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
}

// The records as a kill leaves them just after the last conversion: the next start offers the
// converted file to its device, and no conversion record stays behind.
TEST_F(PendingWorkTest, AConvertedFileNotYetHandedToItsTransferIsOfferedAtTheNextStart) {
    const QString killed = folder.file(QStringLiteral("killed.plist"));
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(kConvertFinishOneNotification), conv.get(),
        [&](const foundation::Notification&) {
            QFile::copy(folder.file(QStringLiteral("defaults.plist")), killed);
        });
    post({macToDevice(QStringLiteral("a.avi"))});
    ASSERT_TRUE(conv->running());
    conv->step();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(QFileInfo::exists(killed));

    foundation::UserDefaults next(killed);
    EXPECT_EQ(unfinishedWorkAtStartup(next), StartupWindow::Resume);
    EXPECT_EQ(names(TransferRecord(next).read().value(QStringLiteral("Data")).toList()),
              QStringList{"a.mp4"});
    EXPECT_TRUE(next.dictionaryForKey(QString::fromLatin1(kConvertRemainedFiles)).isEmpty());
}

// Four songs whose group the unplug rolled back, sent again once the device is back: the later
// run ends (or shortens) the earlier piece, so the next start offers nothing twice.
TEST_F(PendingWorkTest, SongsSentAgainAfterAnUnplugAreNoLongerPending) {
    const QStringList four{"1.mp3", "2.mp3", "3.mp3", "4.mp3"};
    const auto unplugMidway = [&] {
        const QVariantList list = postFourAndWaitForTheFirst();
        unplug();
        EXPECT_TRUE(finishTransfer());
        EXPECT_EQ(names(pending()), four);
        return list;
    };
    const auto plugBack = [&] {
        win->devices = {pod};
        engineAccess->connected = true;
        engineAccess->flushFailure.reset();
        engineAccess->addDelayMs = 0;
        std::lock_guard lock(engineAccess->mutex);
        engineAccess->added.clear();
        engineAccess->flushed.clear();
    };

    // All four again: all arrive, once each, and a relaunch offers nothing.
    QVariantList list = unplugMidway();
    plugBack();
    post(list);
    ASSERT_TRUE(finishTransfer());
    QStringList sent;
    for (const QString& path : engineAccess->added)
        sent.append(QFileInfo(path).fileName());
    EXPECT_EQ(sent, four);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::None);

    // Only the last two again: the first two stay pending, once.
    list = unplugMidway();
    plugBack();
    post(list.mid(2));
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(engineAccess->added.size(), 2);
    EXPECT_EQ(names(pending()), four.mid(0, 2));
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_EQ(names(resume.arrFileRemained()), four.mid(0, 2));
}

// A transfer piece for the Pod and a conversion recorded for another device: the Pod's songs
// are sent, then the other device's clip is converted for that device and stays recorded
// under it while it is away.
TEST_F(PendingWorkTest, AResumedConversionKeepsItsOwnDevice) {
    const QString otherID = QStringLiteral("00000000000000bb");
    const QVariantMap toOther{{QStringLiteral("type"), QStringLiteral("Device")},
                              {QStringLiteral("deviceID"), otherID},
                              {QStringLiteral("categoryID"), QStringLiteral("1")}};
    const QVariantMap song = macToDevice(QStringLiteral("song.mp3"));
    const QVariantMap clip = item(mac(file(QStringLiteral("clip.avi"))), toOther);
    TransferRecord(defaults).write({song}, kPodID, "Pod", "DNC_iPod_Classic");
    ConvertRecord(defaults).write({clip}, {}, otherID, "Other", "DNC_iPod_iPhone_4");
    engineAccess->absent.insert(otherID);

    ConvertOverWaitForTransfer wait(win, defaults);
    ASSERT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 1; }, 5000));
    ASSERT_TRUE(finishTransfer());

    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    EXPECT_EQ(conv->jobs, QVariantList{clip});
    EXPECT_EQ(conv->iconName, QStringLiteral("DNC_iPod_iPhone_4"));
    EXPECT_EQ(record("Convert_Remained_files").value("DeviceID").toString(), otherID);

    // Converted with its device away: the clip waits for it, under its name.
    conv->step();
    ASSERT_TRUE(wait.view().visible);
    EXPECT_EQ(wait.view().titleField, QStringLiteral("Other"));
    EXPECT_EQ(engineAccess->added.size(), 1);
    const QVariantList left = TransferRecord(defaults).pieces();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(textOf(left.first().toMap(), kRecordDeviceID), otherID);
    EXPECT_EQ(names(left.first().toMap().value("Data").toList()), QStringList{"clip.mp4"});
}

// A clip recorded for another device while a clip for the Pod is converted: a kill then finds
// both on record, and once the Pod's is sent the other is converted for its own device.
TEST_F(PendingWorkTest, ANewConversionKeepsTheClipRecordedForAnotherDevice) {
    const QString otherID = QStringLiteral("00000000000000bb");
    const QVariantMap toOther{{QStringLiteral("type"), QStringLiteral("Device")},
                              {QStringLiteral("deviceID"), otherID},
                              {QStringLiteral("categoryID"), QStringLiteral("1")}};
    const QVariantMap away = item(mac(file(QStringLiteral("away.avi"))), toOther);
    ConvertRecord(defaults).write({away}, {}, otherID, "Other", "DNC_iPod_iPhone_4");

    post({macToDevice(QStringLiteral("here.avi"))});
    ASSERT_TRUE(conv->running());
    foundation::UserDefaults afterKill(folder.file(QStringLiteral("defaults.plist")));
    QStringList recorded;
    for (const QVariant& entry : ConvertRecord(afterKill).records())
        recorded += names(entry.toMap().value(QStringLiteral("Data")).toList());
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList{"away.avi", "here.avi"}));

    conv->step();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 1; }, 5000));
    ASSERT_TRUE(finishTransfer());
    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    EXPECT_EQ(conv->jobs, QVariantList{away});
    EXPECT_EQ(conv->iconName, QStringLiteral("DNC_iPod_iPhone_4"));
}

// Songs posted while another run is under way are on record from the moment they are taken
// in, the clip among them only once its conversion starts; once all is done nothing is left.
TEST_F(PendingWorkTest, SongsPostedDuringARunAreRecordedAsTheyAreTakenIn) {
    postFourAndWaitForTheFirst();
    post({macToDevice(QStringLiteral("5.mp3")), macToDevice(QStringLiteral("6.mp3")),
          macToDevice(QStringLiteral("clip.avi"))});
    ASSERT_EQ(ctl->heldRequests(), 1);
    // As a kill now leaves them.
    foundation::UserDefaults afterKill(folder.file(QStringLiteral("defaults.plist")));
    const QStringList recorded =
        names(TransferRecord(afterKill).read().value(QStringLiteral("Data")).toList());
    EXPECT_TRUE(recorded.contains("5.mp3") && recorded.contains("6.mp3"))
        << recorded.join(' ').toStdString();
    EXPECT_FALSE(recorded.contains("clip.avi"));

    ASSERT_TRUE(finishTransfer());
    clock.advance(0);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 6; }, 5000));
    ASSERT_TRUE(finishTransfer());
    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    alerts->respondWith(foundation::AlertAlternateReturn);
    conv->step();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() == 7; }, 5000));
    ASSERT_TRUE(finishTransfer());
    QStringList sent;
    for (const QString& path : engineAccess->added)
        sent.append(QFileInfo(path).fileName());
    EXPECT_EQ(sent,
              (QStringList{"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3", "6.mp3", "clip.mp4"}));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(record("Convert_Remained_files").isEmpty());
}

// A list held for a device that is gone when its turn comes is not sent in the name of the
// device before it: it stays recorded for its own.
TEST_F(PendingWorkTest, AListWhoseDeviceIsGoneWhenTakenInStaysRecordedForIt) {
    const QString otherID = QStringLiteral("00000000000000bb");
    win->devices = {pod, access::DeviceDB::create(otherID, QStringLiteral("Other"),
                                                  QStringLiteral("DNC_iPod_Nano"))};
    const QVariantMap toOther{{QStringLiteral("type"), QStringLiteral("Device")},
                              {QStringLiteral("deviceID"), otherID},
                              {QStringLiteral("categoryID"), QStringLiteral("1")}};
    postFourAndWaitForTheFirst();
    post({item(mac(file(QStringLiteral("away.mp3"))), toOther)});
    ASSERT_EQ(ctl->heldRequests(), 1);
    win->devices = {pod};
    engineAccess->absent.insert(otherID);
    ASSERT_TRUE(finishTransfer());
    clock.advance(0);
    ASSERT_EQ(ctl->heldRequests(), 0);
    ASSERT_TRUE(finishTransfer());
    EXPECT_EQ(engineAccess->added.size(), 4);
    EXPECT_EQ(names(pending()), QStringList{"away.mp3"});
}

} // namespace
} // namespace velmora::testing
