#pragma once
// Running other programs with an argument vector; no shell ever sees the arguments.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::foundation {

struct ProcessOptions {
    // Milliseconds after which the program is killed; none waits for ever.
    std::optional<int> timeLimitMs;
    // Empty keeps the caller's working folder.
    QString workingFolder;
    // Bytes written to the program's standard input, which is then closed.
    QByteArray standardInput;
};

struct ProcessResult {
    bool started = false;  // NO when the program could not be started at all
    bool timedOut = false; // killed at the time limit
    bool crashed = false;  // ended by a signal
    int exitStatus = -1;   // the program's exit status; -1 unless it exited normally
    QByteArray standardOutput;
    QByteArray standardError;

    // Started, exited by itself, status 0.
    bool succeeded() const { return started && !timedOut && !crashed && exitStatus == 0; }
};

// Runs the program and waits for it to end (or for the time limit).
ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options = {});

// Starts the program without waiting and without keeping a link to it; its output goes
// nowhere. Answers its process ID, or nothing when it could not be started.
std::optional<qint64> startProcess(const QString& program, const QStringList& arguments,
                                   const QString& workingFolder = QString());

} // namespace velmora::foundation
