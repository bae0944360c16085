/*
 * Unmounts a disc row's volume and, for a drive row naming a "/dev/srN" node, then runs "eject" on
 * that node with a one-minute limit. On failure it logs the tool's error text and returns it.
 */
#include "FrontUI/folders/dvd_eject.h"

#include "FrontUI/folders/dvd_list_datasource.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/volumes/eject.h"

#include <QRegularExpression>

namespace velmora::folders {

namespace {

constexpr int kEjectTimeLimitMs = 60 * 1000;

} // namespace

DVDEjectResult ejectDVDVolume(const QString& kind, const QString& mountPoint,
                              const QString& bsdPath) {
    // Refused before any tool runs.
    if (mountPoint.isEmpty())
        return {false, QStringLiteral("no volume to eject")};
    const volumes::UnmountResult unmounted = volumes::unmountVolume(mountPoint);
    // A failed unmount returns its own message, and no eject is tried.
    if (!unmounted.succeeded)
        return {false, unmounted.message};
    // The pattern is anchored, so only a whole "/dev/sr" plus digits path reaches eject. Any other
    // row ends with success after the unmount.
    static const QRegularExpression driveNode(QStringLiteral("^/dev/sr[0-9]+$"));
    if (kind != kDVDVolumeKind || !driveNode.match(bsdPath).hasMatch())
        return {true, {}};
    foundation::ProcessOptions options;
    options.timeLimitMs = kEjectTimeLimitMs;
    const foundation::ProcessResult result =
        foundation::runProcess(QStringLiteral("eject"), {bsdPath}, options);
    if (result.succeeded())
        return {true, {}};
    // A tool that started reports its trimmed standard error; one that never started reports a
    // fixed text.
    const QString message = result.started ? QString::fromLocal8Bit(result.standardError).trimmed()
                                           : QStringLiteral("eject could not be started");
    foundation::logMessage(QStringLiteral("eject %1: %2").arg(bsdPath, message));
    return {false, message};
}

} // namespace velmora::folders
