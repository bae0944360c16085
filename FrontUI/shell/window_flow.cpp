/*
 * Keeps the name of the front window under "CurrentWindowState" in the application-wide dictionary
 * and moves between the device-connect, resume and main windows through the host. Each move
 * records the new state before asking the host to change windows. Mount and unmount events act
 * only while the state is the main window. unfinishedWork picks the record that start offers to
 * resume.
 */
#include "FrontUI/shell/window_flow.h"

#include "FrontUI/access/shared_data.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace velmora::shell {

QVariantMap unfinishedWork(const foundation::UserDefaults& defaults) {
    // The transfer record is tried before the convert record. A missing record, or one without
    // "Data", gives an empty list and is passed over.
    for (const char* key : {"Transfer_Remained_files", "Convert_Remained_files"}) {
        const QVariantMap record = defaults.dictionaryForKey(QString::fromLatin1(key));
        if (!record.value(QStringLiteral("Data")).toList().isEmpty())
            return record;
    }
    return {};
}

QString WindowFlow::state() const {
    return getGlobalDictionary().objectForKey(QString::fromLatin1(kCurrentWindowState)).toString();
}

void WindowFlow::setState(const QString& state) {
    foundation::logMessage(QStringLiteral("window state: %1").arg(state));
    getGlobalDictionary().setObject(state, QString::fromLatin1(kCurrentWindowState));
}

void WindowFlow::start(const QVariantMap& unfinished) {
    if (!unfinished.isEmpty()) {
        setState(QString::fromLatin1(kTransferNotCompleteWindow));
        // When no resume window opens, the state set above is overwritten and the device-connect
        // window comes up instead.
        if (host_.openResumeWindow(unfinished))
            return;
        // Without a resume window to answer, the user would face no window at all.
    }
    setState(QString::fromLatin1(kDeviceConnectWindow));
    host_.frontAndReloadDeviceImages();
}

void WindowFlow::deviceConnectAnimationStopped(const access::DeviceDBPtr& device) {
    // A null device, or one the host no longer knows, sends the user back to device connect.
    if (device && host_.isDeviceExist(device)) {
        host_.setCurDeviceDB(device);
        host_.activeiTunes();
        host_.frontAndLoadData();
    } else {
        returnToDeviceConnect();
    }
}

void WindowFlow::userGaveUpUnfinishedWork() {
    setState(QString::fromLatin1(kDeviceConnectWindow));
    host_.frontAndReloadDeviceImages();
}

void WindowFlow::transferWindowWantsMainWindow() {
    if (host_.hasCurrentDevice())
        host_.frontAndLoadData();
    else
        returnToDeviceConnect();
}

void WindowFlow::deviceMounted() {
    foundation::logMessage(QStringLiteral("AppDelegateHandleDeviceMount"));
    // A mount in any other state is only logged.
    if (state() == QLatin1String(kMainWindow))
        host_.frontAndLoadData();
}

void WindowFlow::deviceUnmounted() {
    foundation::logMessage(QStringLiteral("AppDelegateHandleDeviceUnMount"));
    if (state() != QLatin1String(kMainWindow))
        return;
    if (host_.hasCurrentDevice())
        host_.frontAndLoadData();
    else
        returnToDeviceConnect();
}

void WindowFlow::mainWindowLostDevice() {
    setState(QString::fromLatin1(kDeviceConnectWindow));
    host_.orderOutMainWindow();
    returnToDeviceConnect();
}

void WindowFlow::returnToDeviceConnect() {
    setState(QString::fromLatin1(kDeviceConnectWindow));
    // The current device is cleared before the windows change, so hasCurrentDevice answers false
    // once the device-connect window is in front.
    host_.setCurDeviceDB(nullptr);
    host_.nilLoadingMethod();
    host_.orderOutMainWindow();
    host_.frontAndReloadDeviceImages();
}

} // namespace velmora::shell
