/*
 * Runs other programs in three ways: runProcess drives a QProcess to its end and collects its
 * output and how it ended, startProcess detaches one with all three streams on the null device,
 * and ChildProcess spawns one with posix_spawn and keeps its pid to poll and kill. A program that
 * ChildProcess::kill finds still alive after a few milliseconds is handed to the shared Reaper.
 * The Reaper's single thread polls it with waitpid every 20 ms until it is gone, and
 * killedProcessesPending counts the pids still waiting there.
 */
#include "platform/foundation/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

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
    // A wait of -1 has no limit; when starting fails, the result keeps every default, started
    // false included.
    if (!process.waitForStarted(-1)) {
        return result;
    }
    result.started = true;
    if (!options.standardInput.isEmpty()) {
        process.write(options.standardInput);
    }
    // Closing the write channel gives the program end of file, so one that reads its input to the
    // end can finish.
    process.closeWriteChannel();
    // A negative limit is clamped to 0, so -5 means "do not wait" rather than QProcess's -1, which
    // waits for ever.
    const int limit = options.timeLimitMs ? std::max(0, *options.timeLimitMs) : -1;
    if (!process.waitForFinished(limit)) {
        // waitForFinished also answers false when the program is no longer running, so only one
        // still running counts as timed out.
        if (process.state() != QProcess::NotRunning) {
            result.timedOut = true;
            process.kill();
            // Waiting after the kill lets the output be read whole and the program be reaped
            // before the QProcess is destroyed.
            process.waitForFinished(-1);
        }
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // A timed-out result keeps crashed false and exitStatus -1.
    if (result.timedOut) {
        return result;
    }
    // QProcess reports an end by signal as CrashExit; exitCode means something only for a normal
    // exit.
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

namespace {

// Reaps killed programs that did not end at once, off the caller's thread. Polling keeps it
// able to stop at exit even while one never ends.
class Reaper {
public:
    // Built on first use and destroyed at program exit, when its destructor stops and joins the
    // thread.
    static Reaper& shared() {
        static Reaper reaper;
        return reaper;
    }
    ~Reaper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // The thread is started lazily under the lock, so at most one exists; the notify wakes it when
    // it sleeps on an empty list.
    void add(pid_t pid) {
        {
            std::lock_guard lock(mutex_);
            pids_.push_back(pid);
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }
    int pending() {
        std::lock_guard lock(mutex_);
        return int(pids_.size());
    }

private:
    // Holds the lock except while waiting, so add and pending block only for one pass over the
    // list.
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            std::erase_if(pids_, [](pid_t pid) {
                int status = 0;
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                // ECHILD means the pid is no longer this process's child to reap, so keeping it
                // would poll it for ever.
                return done == pid || (done < 0 && errno == ECHILD);
            });
            if (pids_.empty())
                wake_.wait(lock, [this] { return stopping_ || !pids_.empty(); });
            else
                wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pid_t> pids_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

int killedProcessesPending() {
    return Reaper::shared().pending();
}

ChildProcess::~ChildProcess() {
    kill();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments) {
    // Killing first keeps a program from an earlier start from being left running once its pid is
    // overwritten.
    kill();
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    // Pointers are taken only after words is complete, so growing that vector cannot move the
    // strings they point into.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error is inherited from the caller only when VELMORA_DEBUG is set.
    if (!qEnvironmentVariableIsSet("VELMORA_DEBUG"))
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn uses argv[0] as a path and does not search PATH; the child gets the caller's
    // environment.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return false;
    // State changes only on success; a failed start leaves reaped_ true from kill, so isRunning
    // answers false.
    pid_ = pid;
    reaped_ = false;
    exitStatus_ = -1;
    return true;
}

bool ChildProcess::isRunning() {
    // Once reaped, the pid may belong to another process, so it is never waited on again.
    if (reaped_)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_t(pid_), &status, WNOHANG);
    if (done == 0)
        return true;
    reaped_ = true;
    // Any answer but 0 counts as ended, errors included; an end by signal leaves exitStatus_ at
    // -1.
    if (done == pid_t(pid_) && WIFEXITED(status))
        exitStatus_ = WEXITSTATUS(status);
    return false;
}

void ChildProcess::kill() {
    if (!isRunning())
        return;
    ::kill(pid_t(pid_), SIGKILL);
    // Marked reaped now because from here it is either reaped below or left to the Reaper, never
    // waited on by this object again.
    reaped_ = true;
    // Most end within a moment of the signal; only one that does not is left to the reaper.
    for (int i = 0; i < 5; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(pid_t(pid_), &status, WNOHANG);
        if (done == pid_t(pid_) || (done < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // About five 1 ms polls passed without the program ending.
    Reaper::shared().add(pid_t(pid_));
}

} // namespace velmora::foundation
