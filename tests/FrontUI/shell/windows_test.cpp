// The device-connect window's automatic pick, the preferences window and the capacity
// results, offscreen with the manual clock.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/shell/app_state.h"
#include "FrontUI/shell/close_key.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/preferences.h"
#include "FrontUI/shell/single_instance.h"
#include "FrontUI/shell/window_flow.h"
#include "platform/appkit/image_browser.h"
#include "platform/foundation/manual_clock.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <QAnimationDriver>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_env.h"
#include "support/shown_text.h"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

access::DeviceDBPtr device(const char* id) {
    return access::DeviceDB::create(QString::fromLatin1(id), QStringLiteral("Pod"),
                                    QStringLiteral("DNC_iPod_Nano_4_Black"));
}

class AutoPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<DeviceConnectWndCtl>([this] { return devices; });
        window->setAnimationScale(0);
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(kDeviceConnectWndAnimationStopedNotification), nullptr,
            [this](const foundation::Notification& n) {
                picked.push_back(
                    n.userInfo.value(QStringLiteral("DeviceDB")).value<access::DeviceDBPtr>());
            });
    }
    void TearDown() override {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
    }
    void mount(access::DeviceDBList now) {
        devices = std::move(now);
        window->handleDeviceMount();
    }

    foundation::ManualClock clock;
    access::DeviceDBList devices;
    std::unique_ptr<DeviceConnectWndCtl> window;
    std::vector<access::DeviceDBPtr> picked;
};

TEST_F(AutoPickTest, OneDeviceIsPickedAfterTwoSecondsAndHandedOverOnce) {
    const auto pod = device("a");
    devices = {pod};
    window->frontAndReloadDeviceImages(); // launch: the first list may pick by itself
    window->handleDeviceMount();
    clock.advance(1.9);
    EXPECT_TRUE(picked.empty());
    clock.advance(0.2);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked.front(), pod);
    EXPECT_EQ(
        getGlobalDictionary().objectForKey(QString::fromLatin1(kCurrentWindowState)).toString(),
        QLatin1String(kMainWindow));
    // A second pick while the first is under way, or a late timer, hands nothing over.
    window->pick(0);
    clock.advance(5);
    EXPECT_EQ(picked.size(), 1u);
}

TEST_F(AutoPickTest, NoAutomaticPickAfterAnUnmountAManualPickOrASecondDevice) {
    const auto a = device("a"), b = device("b");
    window->frontAndReloadDeviceImages();
    mount({a, b});
    devices = {a};
    window->handleDeviceUnmount(); // one device left by an unmount
    clock.advance(3);
    EXPECT_TRUE(picked.empty());

    mount({a});
    clock.advance(1);
    mount({a, b}); // a second device within the two seconds
    clock.advance(3);
    EXPECT_TRUE(picked.empty());
    EXPECT_FALSE(window->autoPick().pending());

    mount({b});
    window->btnContinuClicked(); // Continue with one device picks it at once
    clock.advance(3);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked.front(), b);
}

TEST_F(AutoPickTest, GivingUpConvertedFilesOrLosingTheDeviceBringsTheWindowBack) {
    for (const char* name :
         {"ConvertOverWaitForTransfer_GiveUpTransfer_Notification",
          "TransferAndConvertWndCtl_ConvertCanceledWhenDeviceLosed_Notification"}) {
        window->hide();
        getGlobalDictionary().setObject(QStringLiteral("WaitForTransferWindow"),
                                        QString::fromLatin1(kCurrentWindowState));
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(name), nullptr);
        EXPECT_TRUE(window->isVisible()) << name;
        EXPECT_EQ(
            getGlobalDictionary().objectForKey(QString::fromLatin1(kCurrentWindowState)).toString(),
            QLatin1String(kDeviceConnectWindow));
    }
}

// While the one device is about to be picked by itself there is nothing to continue; once it
// is not (one left by an unmount) Continue is there and picks it.
TEST_F(AutoPickTest, ContinueIsOfferedOnlyWhenTheOneDeviceIsNotPickedByItself) {
    const auto a = device("a"), b = device("b");
    window->frontAndReloadDeviceImages();
    window->show();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("btnContinu_"));
    ASSERT_TRUE(button);
    mount({a});
    ASSERT_TRUE(window->autoPick().pending());
    EXPECT_FALSE(button->isVisible());

    mount({a, b});
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    devices = {a};
    window->handleDeviceUnmount();
    ASSERT_FALSE(window->autoPick().pending());
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked.front(), a);
}

// Each stage of the closing effect ends at its own length, not at whichever animation frame
// comes after it: here no frame ever comes, and the hand-over still happens.
TEST_F(AutoPickTest, TheClosingEffectEndsOnTimeWhateverTheFrameRate) {
    struct FrozenFrames : QAnimationDriver {
        void advance() override {}
        qint64 elapsed() const override { return 0; }
    } frozen;
    frozen.install();
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 800, 500);
    window->setMainWindow(&mainWindow);
    window->setAnimationScale(0.1);
    devices = {device("a")};
    window->frontAndReloadDeviceImages();
    window->handleDeviceUnmount(); // one device left: Continue, no automatic pick
    auto* button = window->findChild<QPushButton*>(QStringLiteral("btnContinu_"));
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    const bool handedOver = foundation::runLoopUntil([&] { return !picked.empty(); }, 5000);
    frozen.uninstall();
    EXPECT_TRUE(handedOver);
    EXPECT_FALSE(window->isVisible());
}

// The one device's name sits under its picture, not behind it; the window is saved as
// screenshots/device_connect_one_device.png.
TEST_F(AutoPickTest, TheNameOfTheOneDeviceClearsItsPicture) {
    devices = {device("a")};
    window->frontAndReloadDeviceImages();
    auto* picture = window->findChild<QLabel*>(QStringLiteral("deviceImage_"));
    auto* name = window->findChild<QLabel*>(QStringLiteral("textField_"));
    ASSERT_TRUE(picture && name);
    ASSERT_TRUE(picture->isVisible() && name->isVisible());
    const QSize shown = picture->pixmap().size();
    ASSERT_FALSE(shown.isEmpty());
    const QRect drawn(picture->geometry().center() - QPoint(shown.width(), shown.height()) / 2,
                      shown);
    EXPECT_FALSE(drawn.intersects(name->geometry()))
        << "picture " << drawn.x() << "-" << drawn.right() << ", name from " << name->x();
    EXPECT_TRUE(window->rect().contains(name->geometry()));
    EXPECT_EQ(name->text(), QStringLiteral("Pod"));
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    EXPECT_TRUE(window->grab().save(
        QStringLiteral(VELMORA_SCREENSHOT_DIR "/device_connect_one_device.png")));
}

// A device's name is data: one named like markup is shown as named, under its picture and in
// the tips of the list of several.
TEST_F(AutoPickTest, ANameLikeMarkupIsShownAsWritten) {
    const QString bold = QStringLiteral("R&B <b>Bold</b> Pod");
    const QString picture = QStringLiteral("<img src=/dev/zero>");
    auto* name = window->findChild<QLabel*>(QStringLiteral("textField_"));
    ASSERT_NE(name, nullptr);
    for (const QString& named : {bold, picture}) {
        devices = {access::DeviceDB::create(QStringLiteral("a"), named,
                                            QStringLiteral("DNC_iPod_Nano_4_Black"))};
        window->frontAndReloadDeviceImages();
        EXPECT_EQ(testing::shownText(name), named);
        EXPECT_GT(name->sizeHint().width(),
                  QFontMetrics(name->font()).horizontalAdvance(named) - 4);
    }
    devices = {device("a"), access::DeviceDB::create(QStringLiteral("b"), bold,
                                                     QStringLiteral("DNC_iPod_Nano_4_Black"))};
    window->frontAndReloadDeviceImages();
    auto* browser = window->findChild<appkit::ImageBrowserView*>(QStringLiteral("imageBrowser_"));
    ASSERT_NE(browser, nullptr);
    const QModelIndex second = browser->browserModel()->index(1, 0);
    EXPECT_EQ(testing::shownToolTip(second.data(Qt::ToolTipRole).toString()), bold);
}

// Its close box only hides it; a return to it (after an eject) shows it again.
TEST_F(AutoPickTest, AReturnAfterTheCloseBoxShowsTheWindowNormal) {
    window->frontAndReloadDeviceImages();
    EXPECT_TRUE(window->close() == false);
    EXPECT_FALSE(window->isVisible());
    window->frontAndReloadDeviceImages();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

// A second launch finds the first by its lock, asks it forward and is told to end; the first
// brings its minimised window back. Runs on other user defaults do not meet.
TEST(SingleInstance, ASecondLaunchRaisesTheFirstAndEnds) {
    QTemporaryDir runtime;
    const QString shared = runtime.filePath(QStringLiteral("Velmora.plist"));
    QWidget shown;
    shown.show();
    shown.showMinimized();
    ASSERT_TRUE(shown.isMinimized());
    int raised = 0;
    SingleInstance first(runtime.path(), shared);
    ASSERT_EQ(first.claim([&] {
        ++raised;
        bringWindowsForward();
    }),
              SingleInstance::Claim::Mine);
    SingleInstance other(runtime.path(), runtime.filePath(QStringLiteral("other.plist")));
    EXPECT_EQ(other.claim([] {}), SingleInstance::Claim::Mine);
    {
        SingleInstance second(runtime.path(), shared);
        EXPECT_EQ(second.claim([] {}), SingleInstance::Claim::Raised);
    }
    ASSERT_TRUE(foundation::runLoopUntil([&] { return raised == 1; }, 5000));
    EXPECT_FALSE(shown.isMinimized());
    EXPECT_TRUE(shown.isVisible());
}

// The lock lies beside the user defaults, whose folder may have a long path: the second
// launch still reaches the first at once and brings its window back.
TEST(SingleInstance, ASecondLaunchWithALongConfigurationPathRaisesTheFirst) {
    QTemporaryDir root;
    QString config = root.path() + QStringLiteral("/config");
    while (config.toUtf8().size() + int(sizeof("/Velmora")) - 1 < 90)
        config += QStringLiteral("/long-folder");
    velmora::testing::ScopedEnv env("XDG_CONFIG_HOME", config);
    const QString defaultsFile = foundation::UserDefaults::standardFilePath();
    const QString folder = QFileInfo(defaultsFile).absolutePath();
    ASSERT_GE(folder.toUtf8().size(), 90);
    ASSERT_TRUE(QDir().mkpath(folder));
    QWidget shown;
    shown.show();
    shown.showMinimized();
    int raised = 0;
    SingleInstance first(folder, defaultsFile);
    ASSERT_EQ(first.claim([&] {
        ++raised;
        bringWindowsForward();
    }),
              SingleInstance::Claim::Mine);
    {
        SingleInstance second(folder, defaultsFile);
        EXPECT_EQ(second.claim([] {}), SingleInstance::Claim::Raised);
    }
    ASSERT_TRUE(foundation::runLoopUntil([&] { return raised == 1; }, 2000));
    EXPECT_FALSE(shown.isMinimized());
}

// A running one that cannot answer (stopped, or its thread busy, as here) still takes the
// connection: the second launch must not take that for an answer and end in silence.
TEST(SingleInstance, ASecondLaunchKnowsWhenTheRunningOneDoesNotAnswer) {
    QTemporaryDir runtime;
    const QString shared = runtime.filePath(QStringLiteral("Velmora.plist"));
    int raised = 0;
    SingleInstance first(runtime.path(), shared);
    ASSERT_EQ(first.claim([&] { ++raised; }), SingleInstance::Claim::Mine);
    // This thread, the first one's, waits and turns no events meanwhile.
    const SingleInstance::Claim second = std::async(std::launch::async, [&] {
                                             SingleInstance late(runtime.path(), shared);
                                             return late.claim([] {});
                                         }).get();
    EXPECT_EQ(second, SingleInstance::Claim::Unanswered);
    EXPECT_EQ(raised, 0);
}

// Another user on the machine who makes the socket's name first (an abstract name anyone can
// compute, or the file in a shared folder) cannot stop a second launch from raising the first.
TEST(SingleInstance, AnotherUserHoldingTheNameFirstDoesNotStopASecondLaunch) {
    if (::getuid() != 0)
        GTEST_SKIP() << "running a process as another user needs root";
    QTemporaryDir runtime;
    const QString shared = runtime.filePath(QStringLiteral("Velmora.plist"));
    const QByteArray hash =
        QCryptographicHash::hash(shared.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QByteArray abstractName =
        "velmora-" + QByteArray::number(::getuid()) + "-instance-" + hash;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        // Another user binds the name and sits on it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, abstractName.constData(), size_t(abstractName.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 8) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool bound = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    int raised = 0;
    SingleInstance::Claim second = SingleInstance::Claim::Mine;
    {
        SingleInstance first(runtime.path(), shared);
        if (bound && first.claim([&] { ++raised; }) == SingleInstance::Claim::Mine) {
            SingleInstance late(runtime.path(), shared);
            second = late.claim([] {});
        }
    }
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    ASSERT_TRUE(bound) << "the other user could not bind the name";
    EXPECT_EQ(second, SingleInstance::Claim::Raised);
    EXPECT_EQ(raised, 1);
}

// Return picks as Continue does; Ctrl+W closes the window as its close box does.
TEST_F(AutoPickTest, ReturnPicksTheSelectedDeviceAndCtrlWClosesTheWindow) {
    const auto pod = device("a");
    const auto nano = device("b");
    devices = {pod, nano};
    window->frontAndReloadDeviceImages();
    auto* browser = window->findChild<appkit::ImageBrowserView*>(QStringLiteral("imageBrowser_"));
    ASSERT_NE(browser, nullptr);
    const QRect second = browser->itemFrameAtIndex(1);
    ASSERT_FALSE(second.isEmpty());
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(browser->selectionIndexes(), QList<int>{1});
    QTest::keyClick(browser, Qt::Key_Return);
    ASSERT_EQ(picked.size(), 1u) << "Return did not pick";
    EXPECT_EQ(picked.front(), nano);

    CloseKey closeKey;
    qApp->installEventFilter(&closeKey);
    window->frontAndReloadDeviceImages();
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    qApp->removeEventFilter(&closeKey);
    EXPECT_FALSE(window->isVisible()) << "Ctrl+W left the window up";
}

// Without a device the request to connect one stands on the white, not over the computer.
TEST_F(AutoPickTest, TheRequestToConnectADeviceLeavesThePicturesClear) {
    window->frontAndReloadDeviceImages();
    auto* text = window->findChild<QLabel*>(QStringLiteral("textField_"));
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_TRUE(window->rect().contains(text->geometry()));
    const QImage withText = window->grab().toImage();
    text->hide();
    const QImage without = window->grab().toImage();
    text->show();
    int ink = 0, overPicture = 0;
    for (int y = 0; y < withText.height(); ++y)
        for (int x = 0; x < withText.width(); ++x)
            if (withText.pixel(x, y) != without.pixel(x, y)) {
                ++ink;
                overPicture += without.pixelColor(x, y) != QColor(Qt::white);
            }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(overPicture, 0);
}

TEST(Preferences, SaveCancelResetAndTheAnnouncedPeriod) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    access::registerCataloguePreferences(defaults);
    PreferencesWndCtl prefs;
    double announced = -1;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &prefs, QString::fromLatin1(kPreferencesSaveConfigNotification), nullptr,
        [&](const foundation::Notification& n) {
            announced = n.userInfo.value(QStringLiteral("PFAudateTime")).toDouble();
        });
    prefs.autoUpdate()->setCurrentIndex(3);
    prefs.quality()->setValue(1);
    prefs.structManage()->setChecked(false);
    prefs.saveConfig();
    EXPECT_EQ(announced, 0.0);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("PFAutoUpdateEveryDayOrWeekOrMonth")), 3);
    EXPECT_EQ(defaults.floatForKey(QStringLiteral("PFConvertQulity")), 1.0f);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("PFBackupDeviceContentsUsesStructiveFolder")),
              0);

    // Cancel drops unsaved edits; a reset path is not stored until OK.
    const QString stored = defaults.stringForKey(QStringLiteral("PFTmpFilePath"));
    prefs.quality()->setValue(-1);
    prefs.tmpFilePath()->setText(QStringLiteral("/elsewhere"));
    prefs.cancel();
    EXPECT_EQ(prefs.quality()->value(), 1);
    EXPECT_EQ(prefs.tmpFilePath()->text(), stored);
    prefs.resetTmpFilePath();
    EXPECT_TRUE(prefs.tmpFilePath()->text().endsWith(QLatin1String("Temp Files")));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("PFTmpFilePath")), stored);

    defaults.setObject(false, QStringLiteral("isLoadWelcomeWindowAtStart"));
    defaults.setObject(true, QStringLiteral("alertDisplayState"));
    prefs.resetAllSets();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("isLoadWelcomeWindowAtStart")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("alertDisplayState")));
    foundation::NotificationCenter::defaultCenter().removeObserver(&prefs);
}

// Backups use a folder per category unless the user turned it off, whoever registers first.
TEST(Preferences, TheSubFolderPerCategoryIsOnByDefault) {
    testing::TempFolder folder;
    foundation::UserDefaults catalogueOnly(folder.file(QStringLiteral("a.plist")));
    access::registerCataloguePreferences(catalogueOnly);
    EXPECT_EQ(catalogueOnly.integerForKey(
                  QString::fromLatin1(access::kPFBackupDeviceContentsUsesStructiveFolder)),
              1);
    foundation::UserDefaults application(folder.file(QStringLiteral("b.plist")));
    setDefaultPreferences(application);
    EXPECT_EQ(application.integerForKey(
                  QString::fromLatin1(access::kPFBackupDeviceContentsUsesStructiveFolder)),
              1);
}

TEST(Capacity, AResultForAnotherDeviceOrOlderThanTheOneShownIsDropped) {
    CapacityGate gate;
    const auto a = device("a"), b = device("b");
    const auto first = gate.begin(a);
    const auto second = gate.begin(a);
    const auto other = gate.begin(b);
    EXPECT_TRUE(gate.accept(second, a));
    EXPECT_FALSE(gate.accept(first, a)); // older than the one shown
    EXPECT_FALSE(gate.accept(other, a)); // another device
    EXPECT_TRUE(gate.accept(other, b));
}

} // namespace
} // namespace velmora::shell
