#include "platform/foundation/process.h"

#include <QProcess>

namespace velmora::foundation {

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingFolder.isEmpty()) {
        process.setWorkingDirectory(options.workingFolder);
    }
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        return result;
    }
    result.started = true;
    if (!options.standardInput.isEmpty()) {
        process.write(options.standardInput);
    }
    process.closeWriteChannel();
    const int limit = options.timeLimitMs ? std::max(0, *options.timeLimitMs) : -1;
    if (!process.waitForFinished(limit)) {
        if (process.state() != QProcess::NotRunning) {
            result.timedOut = true;
            process.kill();
            process.waitForFinished(-1);
        }
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (result.timedOut) {
        return result;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        result.crashed = true;
    } else {
        result.exitStatus = process.exitCode();
    }
    return result;
}

std::optional<qint64> startProcess(const QString& program, const QStringList& arguments,
                                   const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        return std::nullopt;
    }
    return pid;
}

} // namespace velmora::foundation
