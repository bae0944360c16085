// Two players written by GNUpod, alike in every field but their volume (library ID 0, one name,
// tracks numbered from 1): the device-connect window and the main window's pop-up list them
// apart, and the one the user picks is the one shown.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/catalogue/file_stub.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/transfer/transfer_record.h"
#include "FrontUI/transfer/transfer_request.h"
#include "FrontUI/transfer/windows/unfinished_work.h"
#include "FrontUI/transfer/windows/window_access.h"
#include "operations_fixture.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/user_defaults.h"
#include "platform/volumes/workspace.h"
#include "support/gnupod_device.h"
#include "support/gpod_device.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace velmora::testing {
namespace {

class AlikePlayersTest : public OperationsTest {
protected:
    // A GNUpod player holding one song of the given title, managed by hand.
    QString mountGnupod(const QString& name, const char* title) {
        const QString song = mp3(name + QStringLiteral(".mp3"), tagged(title));
        const auto made =
            gnupod::makeDevice(QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(),
                               name.toStdString(), {QFile::encodeName(song).toStdString()});
        if (!made) {
            ADD_FAILURE() << "GNUpod wrote no player";
            return {};
        }
        const QString volume = QString::fromStdString(made->volume);
        mounted.append(volume);
        setManual(volume);
        return volume;
    }

    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        delegate.reset();
        mainWindow.reset();
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        OperationsTest::TearDown();
        access::DeviceMgr::defaultDeviceMgr().reload();
    }

    // Launches the window flow up to the device-connect window; its list of devices.
    appkit::ImageBrowserView* launchToDeviceConnect() {
        mainWindow = std::make_unique<shell::MainWndCtl>();
        delegate = std::make_unique<shell::KorvathAppDelegate>(*mainWindow, defaults);
        delegate->setShowFirstStartHint(false);
        delegate->setAnimationScale(0);
        delegate->applicationDidFinishLaunching();
        shell::DeviceConnectWndCtl* connect = delegate->deviceConnectWindow();
        return connect
                   ? connect->findChild<appkit::ImageBrowserView*>(QStringLiteral("imageBrowser_"))
                   : nullptr;
    }

    // Records a song left to send to the device of that ID, as a run cut short leaves it.
    bool recordSongLeftFor(transfer::TransferRecord& record, const QString& deviceID,
                           const char* deviceName) {
        const QString song = mp3(QStringLiteral("left.mp3"), tagged("Left over"));
        const QVariantMap request{
            {QString::fromLatin1(transfer::kSrcDict),
             QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                         {QStringLiteral("path"), song}}},
            {QString::fromLatin1(transfer::kDstDict),
             QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                         {QStringLiteral("deviceID"), deviceID},
                         {QStringLiteral("categoryID"), QStringLiteral("1")}}}};
        const bool written = record.write({request}, deviceID, QString::fromUtf8(deviceName),
                                          QStringLiteral("DNC_iPod_Classic"));
        record.detach();
        return written;
    }

    // The titles the shown device's catalogue holds, which its pane lists.
    QStringList shownTitles() const {
        QStringList out;
        if (const access::DeviceDBPtr shown = mainWindow->curDeviceDB())
            for (const auto& item : shown->allFileBackup())
                out.append(item->name());
        out.removeDuplicates();
        return out;
    }

    bool shows(const char* title) const { return shownTitles().contains(QString::fromUtf8(title)); }

    TempFolder work;
    foundation::UserDefaults defaults{work.file(QStringLiteral("defaults.plist"))};
    std::unique_ptr<shell::MainWndCtl> mainWindow;
    std::unique_ptr<shell::KorvathAppDelegate> delegate;
};

TEST_F(AlikePlayersTest, TwoGnupodPlayersAreListedApartAndTheOneChosenIsShown) {
    const QString first = mountGnupod(QStringLiteral("PodA"), "On the first");
    const QString second = mountGnupod(QStringLiteral("PodB"), "On the second");
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const QString firstID = sourceOfVolume(first), secondID = sourceOfVolume(second);
    volumes::workspaceNotificationCenter();
    access::DeviceMgr::defaultDeviceMgr().reload();
    ASSERT_EQ(access::DeviceMgr::defaultDeviceMgr().deviceDBArray().size(), 2u);

    auto* browser = launchToDeviceConnect();
    ASSERT_NE(browser, nullptr);
    shell::DeviceConnectWndCtl* connect = delegate->deviceConnectWindow();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return browser->numberOfItems() == 2; }, 5000));

    // Two cells, one name: each tells its volume.
    int cellOfSecond = -1;
    QStringList cells;
    for (int i = 0; i < 2; ++i) {
        cells.append(browser->browserModel()->index(i).data(Qt::DisplayRole).toString());
        EXPECT_TRUE(cells[i].contains(QStringLiteral("GNUpod 0.99.8"))) << cells[i].toStdString();
        if (cells[i].contains(QStringLiteral("PodB")))
            cellOfSecond = i;
    }
    EXPECT_NE(cells[0].toStdString(), cells[1].toStdString());
    ASSERT_GE(cellOfSecond, 0) << "no cell names PodB: " << cells.join(u'|').toStdString();

    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                      browser->itemFrameAtIndex(cellOfSecond).center());
    auto* continueButton = connect->findChild<QPushButton*>(QStringLiteral("btnContinu_"));
    ASSERT_NE(continueButton, nullptr);
    ASSERT_TRUE(continueButton->isEnabled());
    QTest::mouseClick(continueButton, Qt::LeftButton);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            return mainWindow->isVisible() && mainWindow->curDeviceDB() && !mainWindow->isLoading();
        },
        15000));
    EXPECT_EQ(mainWindow->curDeviceDB()->deviceID(), secondID);
    EXPECT_TRUE(foundation::runLoopUntil([&] { return shows("On the second"); }, 10000))
        << shownTitles().join(u'|').toStdString();
    EXPECT_FALSE(shows("On the first"));
    // Outside the lists too the name tells which: the eject button's tip.
    auto* eject = mainWindow->findChild<QPushButton*>(QStringLiteral("ejectDeviceBtn_"));
    ASSERT_NE(eject, nullptr);
    EXPECT_TRUE(eject->toolTip().contains(QStringLiteral("GNUpod 0.99.8 (PodB)")))
        << eject->toolTip().toStdString();

    // The first is unplugged and plugged back while the second is shown: the second stays,
    // and the pop-up lists both apart again.
    TempFolder away;
    ASSERT_TRUE(QDir().rename(first, away.file(QStringLiteral("PodA"))));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return access::DeviceMgr::defaultDeviceMgr().deviceDBArray().size() == 1; }, 10000));
    ASSERT_TRUE(QDir().rename(away.file(QStringLiteral("PodA")), first));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return access::DeviceMgr::defaultDeviceMgr().deviceDBArray().size() == 2; }, 10000));
    mainWindow->reloadDeviceCombox();
    QComboBox* popup = mainWindow->devicePopup();
    ASSERT_EQ(popup->count(), 2);
    EXPECT_NE(popup->itemText(0).toStdString(), popup->itemText(1).toStdString());
    EXPECT_EQ(mainWindow->curDeviceDB()->deviceID(), secondID);

    // The user picks the first in the pop-up: its song, not the second's.
    const int firstRow = popup->itemText(0).contains(QStringLiteral("PodA")) ? 0 : 1;
    ASSERT_TRUE(popup->itemText(firstRow).contains(QStringLiteral("PodA")))
        << popup->itemText(firstRow).toStdString();
    popup->setCurrentIndex(1 - firstRow);
    QTest::keyClick(popup, firstRow == 0 ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            return mainWindow->curDeviceDB() && mainWindow->curDeviceDB()->deviceID() == firstID &&
                   !mainWindow->isLoading();
        },
        15000));
    EXPECT_TRUE(foundation::runLoopUntil([&] { return shows("On the first"); }, 10000))
        << shownTitles().join(u'|').toStdString();
    EXPECT_FALSE(shows("On the second"));
}

// Work left for the second player is recorded under its own ID, and the resume window starts
// it on the second, not on the first that shares its name.
TEST_F(AlikePlayersTest, WorkLeftForTheSecondPlayerResumesOnTheSecond) {
    const QString first = mountGnupod(QStringLiteral("PodA"), "On the first");
    const QString second = mountGnupod(QStringLiteral("PodB"), "On the second");
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const QString firstID = sourceOfVolume(first), secondID = sourceOfVolume(second);
    access::DeviceMgr::defaultDeviceMgr().reload();
    EXPECT_NE(firstID.toStdString(), secondID.toStdString());

    transfer::TransferRecord record(defaults);
    ASSERT_TRUE(recordSongLeftFor(record, secondID, "GNUpod 0.99.8"));

    getGlobalDictionary().setObject(QStringLiteral("TransferNotCompleteWindow"),
                                    QString::fromLatin1(shell::kCurrentWindowState));
    transfer_windows::TransferNotCompletedWinCrl resume(transfer_windows::liveWindowAccess(),
                                                        defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    ASSERT_TRUE(resume.view().startEnabled);
    resume.StartBtnClicked();
    const access::DeviceDBPtr started = access::DeviceMgr::defaultDeviceMgr().curDeviceDB();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->volumeName().toStdString(), "PodB");
    EXPECT_EQ(started->deviceID(), secondID);
    record.remove();
}

// Two volumes restored from one image carry one library ID. Work left for the first is not
// offered to the second plugged alone, though the second now goes by that ID: Start stays off
// and the window asks for the first.
TEST_F(AlikePlayersTest, WorkLeftForOneCopyOfAnImageIsNotStartedOnTheOther) {
    gpod::Device image;
    image.name = "Twin Pod";
    image.preferenceFiles = true;
    const auto made = gpod::makeDevice(
        QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), "ImgA", image);
    ASSERT_TRUE(made.has_value());
    const QString first = QString::fromStdString(made->volume);
    mounted.append(first);
    setManual(first);
    const QString firstID = sourceOfVolume(first);
    access::DeviceMgr& devices = access::DeviceMgr::defaultDeviceMgr();
    devices.reload();

    transfer::TransferRecord record(defaults);
    ASSERT_TRUE(recordSongLeftFor(record, firstID, "Twin Pod"));

    // The first is unplugged; its copy is plugged alone and takes the database's ID.
    TempFolder away;
    const QString unplugged = away.file(QStringLiteral("ImgA"));
    ASSERT_TRUE(QDir().rename(first, unplugged));
    const QString second = sharedEnvironment->volumes.file(QStringLiteral("ImgB"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), unplugged, second}),
              0);
    mounted.append(second);
    ASSERT_EQ(sourceOfVolume(second).toStdString(), firstID.toStdString());
    devices.reload();
    ASSERT_EQ(devices.deviceDBArray().size(), 1u);
    devices.setCurDeviceDB(nullptr);

    getGlobalDictionary().setObject(QStringLiteral("TransferNotCompleteWindow"),
                                    QString::fromLatin1(shell::kCurrentWindowState));
    transfer_windows::TransferNotCompletedWinCrl resume(transfer_windows::liveWindowAccess(),
                                                        defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_FALSE(resume.view().startEnabled);
    // Named apart from the copy plugged under the same name.
    EXPECT_EQ(resume.view().titleField.toStdString(), "Twin Pod (ImgA)");
    EXPECT_TRUE(resume.view().deviceLoseText.contains(QStringLiteral("Twin Pod (ImgA)")))
        << resume.view().deviceLoseText.toStdString();
    resume.StartBtnClicked();
    EXPECT_EQ(devices.curDeviceDB(), nullptr);
    record.remove();
}

// A name of 600 characters (1,200 bytes as the database stores it) does not hide the player:
// it is listed, under the start of its name, cut between characters.
TEST_F(AlikePlayersTest, APlayerWithAVeryLongNameIsListed) {
    gpod::Device player;
    // Two-byte characters after the first 60, so that a cut can fall inside one.
    player.name = "Long Pod " + std::string(51, 'x');
    for (int i = 0; i < 540; ++i)
        player.name += "\u00e9";
    player.preferenceFiles = true;
    ASSERT_EQ(QString::fromStdString(player.name).size(), 600);
    const auto made = gpod::makeDevice(
        QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), "Long", player);
    ASSERT_TRUE(made.has_value());
    mounted.append(QString::fromStdString(made->volume));
    setManual(QString::fromStdString(made->volume));
    sourceOfVolume(QString::fromStdString(made->volume));
    access::DeviceMgr::defaultDeviceMgr().reload();
    const access::DeviceDBList listed = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    ASSERT_EQ(listed.size(), 1u);
    const QString name = listed.front()->deviceName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Long Pod xx"))) << name.toStdString();
    EXPECT_TRUE(QString::fromStdString(player.name).startsWith(name)) << name.toStdString();

    auto* browser = launchToDeviceConnect();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return browser->numberOfItems() == 1; }, 5000));
    EXPECT_EQ(browser->browserModel()->index(0).data(Qt::DisplayRole).toString(), name);
}

} // namespace
} // namespace velmora::testing
