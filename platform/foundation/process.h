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

// A started program whose process ID is kept, so that it can be watched, killed and reaped.
// Spawned with posix_spawn and an argument vector; its output goes nowhere. Destruction
// kills a program still running.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // NO when it could not be started (missing or not executable).
    bool start(const QString& program, const QStringList& arguments);
    qint64 pid() const { return pid_; }
    // Reaps it when it has ended; YES while it runs.
    bool isRunning();
    // Kills it without waiting: a program stuck in a read of a slow disc may take its time to
    // end, and is reaped by a thread of its own then.
    void kill();
    // The exit status once reaped (-1 for a signal or while running).
    int exitStatus() const { return exitStatus_; }

private:
    qint64 pid_ = 0;
    bool reaped_ = true;
    int exitStatus_ = -1;
};

// How many killed programs have not yet ended and been reaped.
int killedProcessesPending();

} // namespace velmora::foundation
