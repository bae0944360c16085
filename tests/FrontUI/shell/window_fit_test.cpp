// Every window opens inside the screen's available area, so none of its controls is out of
// reach: on a 1280x800 screen at the desktop scale the run is given (QT_SCALE_FACTOR 1, 1.25,
// 1.5, 2), offscreen. Where the screen is smaller than the main window's controls, they
// scroll into reach.

#include "FrontUI/shell/app_transfer_windows.h"
#include "FrontUI/shell/device_connect.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/preferences.h"
#include "FrontUI/transfer/windows/failed_files.h"
#include "FrontUI/transfer/windows/windows.h"
#include "platform/appkit/taskbar_progress.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::shell {
namespace {

// Each window the application can open is shown offscreen and its frame is checked against the
// primary screen's available area, at whatever scale the run was started with. A shared helper
// shows a window, lets the event loop run briefly, then compares the frame geometry, title bar
// included, with the available geometry. The main window is checked twice, before and after
// loading its data, and its named controls are scrolled into its scroll area one by one. kScreen
// is the physical screen size set for the build.
const QSize kScreen = VELMORA_TEST_SCREEN;

// Formats a rectangle as "x,y WxH", for example "0,0 1024x640", for the failure messages.
std::string describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// Shown as the application shows it, the whole window lies on the screen.
void expectOnScreen(QWidget* window, const char* name) {
    if (!window->isVisible())
        window->show();
    // A predicate that is never true runs the loop for the full 20 ms, so the show and any layout
    // or placement it triggers are handled before the geometry is read.
    foundation::runLoopUntil([] { return false; }, 20);
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << name << ": " << describe(window->frameGeometry()) << " on " << describe(available);
}

TEST(WindowFit, EveryWindowOpensInsideTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Available width is in logical pixels, so it is the physical width divided by the scale: 1280
    // / 1.25 = 1024, 1280 / 1.5 = 853.3, rounded to 853, and 1280 / 2 = 640. This check fails if
    // the offscreen screen was not set up as expected.
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    ASSERT_EQ(available.width(), qRound(kScreen.width() / scale));

    QTemporaryDir work;
    // A fresh defaults file in the temporary folder, handed to the transfer windows below.
    foundation::UserDefaults defaults(work.filePath(QStringLiteral("defaults.plist")));
    auto mainWindow = std::make_unique<MainWndCtl>();
    expectOnScreen(mainWindow.get(), "main window");
    // Loading data shows the window again and may resize it, so it is checked a second time.
    mainWindow->frontAndLoadData();
    expectOnScreen(mainWindow.get(), "main window shown again");
    // Every control of the window can be brought into sight.
    auto* scroller = mainWindow->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    for (const char* name : {"toMacBtn_", "toDriveBtn_", "ejectDeviceBtn_", "dvdViewBtn_",
                             "iTunesListIconSegCtl_", "capacityView_"}) {
        auto* control = mainWindow->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        // Zero margins ask for no spare room, so the control's whole rectangle, mapped into
        // viewport coordinates, must fit.
        scroller->ensureWidgetVisible(control, 0, 0);
        const QRect inView(control->mapTo(scroller->viewport(), QPoint()), control->size());
        EXPECT_TRUE(scroller->viewport()->rect().contains(inView)) << name;
    }
    mainWindow->hide();

    // The device lister returns an empty list, so the window opens with no devices.
    DeviceConnectWndCtl connect([] { return access::DeviceDBList(); });
    connect.frontAndReloadDeviceImages();
    expectOnScreen(&connect, "device-connect window");
    connect.hide();

    PreferencesWndCtl preferences;
    expectOnScreen(&preferences, "preferences");
    preferences.hide();

    appkit::RecordingTaskbarProgress taskbar;
    {
        // Only the fourth slot, the taskbar progress recorder, is given. The block destroys the
        // transfer windows before the failed-files window is built.
        AppTransferWindows windows(*mainWindow, defaults, {nullptr, nullptr, nullptr, &taskbar});
        expectOnScreen(windows.transferWidget(), "transfer window");
        windows.transferWidget()->hide();
    }

    transfer_windows::TransferFailedClueOnWnd failures;
    // Three file names give the failed-files window a list to lay out.
    failures.orderOutWithAllTransferFailedFile(
        {QStringLiteral("One.mp3"), QStringLiteral("Two.m4v"), QStringLiteral("Three.mp3")});
    std::unique_ptr<QDialog> failed(transfer_windows::buildTransferFailedWindow(failures, nullptr));
    expectOnScreen(failed.get(), "failed-files window");

    // Pool work started by the windows is waited for, and queued events are run, before the
    // windows are destroyed at the end of the test.
    QThreadPool::globalInstance()->waitForDone();
    foundation::runLoopUntil([] { return false; }, 20);
}

} // namespace
} // namespace velmora::shell
