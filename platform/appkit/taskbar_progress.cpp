/*
 * Implements the taskbar progress interface twice. The launcher version sends each change as an
 * "Update" signal on the session bus, carrying the application's id and a map of properties, but
 * only if a bus was reachable when it was built. The tile and the plain icon go through the
 * application's window icon, and the constructor captures that icon as the plain one. The
 * recording version appends each call to a list as a Call entry, and scales the plain icon it was
 * given.
 */
#include "platform/appkit/taskbar_progress.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPixmap>

#include <algorithm>

namespace velmora::appkit {

namespace {

const QString kEntryPath = QStringLiteral("/com/canonical/unity/launcherentry/velmora");

} // namespace

// The window icon is copied here, so whatever icon is current at construction becomes the one that
// restorePlainIcon and plainIcon bring back.
LauncherTaskbarProgress::LauncherTaskbarProgress() : plainIcon_(QApplication::windowIcon()) {
    // Without an address the bus library would start a bus of its own on the display.
    busConnected_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
                    QDBusConnection::sessionBus().isConnected();
}

void LauncherTaskbarProgress::sendUpdate(const QVariantMap& properties) const {
    // With no bus, every property update is dropped, and only the window-icon changes in setTile
    // and restorePlainIcon take effect.
    if (!busConnected_) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(kEntryPath, LauncherEntryInterface, QStringLiteral("Update"));
    signal << LauncherEntryApplication << properties;
    QDBusConnection::sessionBus().send(signal);
}

void LauncherTaskbarProgress::setProgress(double value, const QColor&) {
    // Out-of-range values are clamped, so 1.4 is sent as 1.0 and -0.2 as 0.0. The colour is
    // ignored here, and each call also makes the bar visible.
    sendUpdate({{QStringLiteral("progress"), std::clamp(value, 0.0, 1.0)},
                {QStringLiteral("progress-visible"), true}});
}

void LauncherTaskbarProgress::setBadge(std::optional<int> count) {
    // An empty optional sends count 0 with count-visible false, which hides the badge; a count of
    // 5 sends 5 shown.
    sendUpdate({{QStringLiteral("count"), static_cast<qint64>(count.value_or(0))},
                {QStringLiteral("count-visible"), count.has_value()}});
}

void LauncherTaskbarProgress::setTile(const QImage& tile) {
    // A null tile leaves the current icon as it is.
    if (!tile.isNull()) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(tile)));
    }
}

void LauncherTaskbarProgress::restorePlainIcon() {
    QApplication::setWindowIcon(plainIcon_);
    // Only the bar is hidden; a badge already sent stays as it was.
    sendUpdate({{QStringLiteral("progress-visible"), false}});
}

QImage LauncherTaskbarProgress::plainIcon(int side) const {
    return plainIcon_.pixmap(side, side).toImage();
}

void RecordingTaskbarProgress::setProgress(double value, const QColor& colour) {
    // The fields are kind, value, colour, badge and tile, in that order; those that do not apply
    // are left zero or empty.
    calls_.push_back({Call::Progress, value, colour, std::nullopt, {}});
}

void RecordingTaskbarProgress::setBadge(std::optional<int> count) {
    calls_.push_back({Call::Badge, 0, {}, count, {}});
}

void RecordingTaskbarProgress::setTile(const QImage& tile) {
    calls_.push_back({Call::Tile, 0, {}, std::nullopt, tile});
}

void RecordingTaskbarProgress::restorePlainIcon() {
    calls_.push_back({Call::Plain, 0, {}, std::nullopt, {}});
}

QImage RecordingTaskbarProgress::plainIcon(int side) const {
    // scaled() here ignores the aspect ratio, so the result is always exactly side by side pixels
    // unless no icon was set.
    return plainIcon_.isNull() ? QImage() : plainIcon_.scaled(side, side);
}

} // namespace velmora::appkit
