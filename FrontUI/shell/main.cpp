// Velmora: wires the layers together and runs the application.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/shell/app_delegate.h"
#include "FrontUI/shell/app_transfer_windows.h"
#include "FrontUI/shell/close_key.h"
#include "FrontUI/shell/latency_probe.h"
#include "FrontUI/shell/main_wnd_ctl.h"
#include "FrontUI/shell/single_instance.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "platform/appkit/alert_presenter.h"
#include "platform/appkit/quit_key.h"
#include "platform/appkit/tooltip_style.h"
#include "platform/appkit/ui_map.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/threads.h"
#include "platform/foundation/user_defaults.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"
#include "platform/volumes/workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the run through the normal quit, so the view state is saved.
void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        velmora::appkit::requestQuit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace velmora;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaway"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    const QString icon =
        foundation::pathForResource(QStringLiteral("velmora"), QStringLiteral("svg"));
    if (!icon.isEmpty())
        QApplication::setWindowIcon(QIcon(icon));
    QApplication::setQuitOnLastWindowClosed(false);
    // A second launch brings the running one forward and ends before touching its files. The
    // lock lies beside the defaults it guards, so launches from sessions with different
    // runtime folders (or none) still meet.
    const QString defaultsFile = foundation::UserDefaults::standardFilePath();
    const QString beside = QFileInfo(defaultsFile).absolutePath();
    QDir().mkpath(beside);
    shell::SingleInstance instance(beside, defaultsFile);
    std::function<void()> reopen;
    switch (instance.claim([&reopen] {
        if (reopen)
            reopen();
        shell::bringWindowsForward();
    })) {
    case shell::SingleInstance::Claim::Mine:
        break;
    case shell::SingleInstance::Claim::Raised:
        return 0;
    case shell::SingleInstance::Claim::Unanswered: {
        // Launched from the desktop, nobody reads stderr: the user is told in a window too.
        const QString text = foundation::localizedString(
            QStringLiteral("Tessaway is already running but does not answer, so its window could "
                           "not be brought forward. Wait for it, or end it and start Tessaway "
                           "again."));
        std::fprintf(stderr, "velmora: %s\n", text.toLocal8Bit().constData());
        QMessageBox::warning(nullptr, QStringLiteral("Tessaway"), text);
        return 1;
    }
    }
    foundation::setAlertPresenter(std::make_shared<appkit::MessageBoxAlerts>());
    appkit::installToolTipDelay(app);
    appkit::installQuitKey(app);
    shell::installCloseKey(app);
    appkit::installUiMapFromEnvironment(app);
    quitOnSignals(app);
    shell::installLatencyProbeFromEnvironment(app);

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    shell::setDefaultPreferences(defaults);
    // Scripts reach the media library service and the system-events object through this.
    medialibrary::registerScriptApplications(medialibrary::MediaLibrary::shared());
    // The device managers follow the volumes folder from the start.
    volumes::workspaceNotificationCenter();
    access::DeviceDBManager::defaultDeviceDBManager();
    access::DeviceMgr::defaultDeviceMgr();

    shell::MainWndCtl mainWindow;
    // Before the delegate: its start-up may offer unfinished work in the resume window.
    shell::AppTransferWindows transferWindows(mainWindow, defaults);
    widgets::setTransferWindows(&transferWindows);
    shell::KorvathAppDelegate delegate(mainWindow, defaults);
    reopen = [&delegate] { delegate.reopenWindows(); };
    const bool fast = qEnvironmentVariableIsSet("VELMORA_NO_ANIMATION");
    delegate.setAnimationScale(fast ? 0.0 : 1.0);
    QObject::connect(&app, &QApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &app, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = app.exec();
    // A worker still reading posts to the application object: let it end first.
    foundation::Thread::waitForDetached(5000);
    return status;
}
