/*
 * Unmounts a volume by running an external tool with an argument vector and turning the outcome
 * into an UnmountResult. unmountVolume looks the path up in the process mount table. A mount whose
 * source lies under /dev/ goes to udisksctl when it is on the PATH; any other case goes to umount
 * with the path. run limits each tool to one minute and chooses the message.
 */
#include "platform/volumes/eject.h"

#include "platform/foundation/process.h"
#include "platform/volumes/mounts.h"

#include <QStandardPaths>

namespace velmora::volumes {

namespace {

constexpr int kUnmountTimeLimitMs = 60 * 1000;

UnmountResult run(const QString& program, const QStringList& arguments) {
    foundation::ProcessOptions options;
    options.timeLimitMs = kUnmountTimeLimitMs;
    const foundation::ProcessResult result = foundation::runProcess(program, arguments, options);
    UnmountResult answer;
    answer.succeeded = result.succeeded();
    if (!result.started) {
        answer.message = program + QStringLiteral(" could not be started");
    } else if (result.timedOut) {
        answer.message = program + QStringLiteral(" did not finish in time");
    } else {
        // The tool finished: its error output comes before its standard output, so a refusal's
        // reason leads the message.
        answer.message =
            QString::fromLocal8Bit(result.standardError + result.standardOutput).trimmed();
    }
    return answer;
}

} // namespace

UnmountResult unmountVolume(const QString& volumePath) {
    const std::vector<MountEntry> table = readMountTable();
    const MountEntry* mount = mountAt(table, volumePath);
    const QString udisks = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    // udisksctl is given the device node, not the path, so a mount from any other source falls
    // through to umount.
    if (mount && mount->source.startsWith(QStringLiteral("/dev/")) && !udisks.isEmpty()) {
        return run(udisks, {QStringLiteral("unmount"), QStringLiteral("--block-device"),
                            mount->source, QStringLiteral("--no-user-interaction")});
    }
    const QString umount = QStandardPaths::findExecutable(QStringLiteral("umount"));
    if (umount.isEmpty()) {
        return {false, QStringLiteral("no unmount tool found")};
    }
    return run(umount, {volumePath});
}

} // namespace velmora::volumes
