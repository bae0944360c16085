/*
 * Tests for running outside programs and for debug logging. runProcess runs a program to its end
 * and returns whether it started, its exit status, a time-out flag and its captured output, with
 * options for working folder, standard input and time limit. startProcess launches without
 * waiting. ChildProcess::kill returns before a slow child has ended, and killedProcessesPending
 * counts children killed but not yet reaped. logMessage writes to standard error only while
 * VELMORA_DEBUG is set.
 */
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"

#include "support/held_exit.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QThread>
#include <csignal>

#include <gtest/gtest.h>

using namespace velmora::foundation;

TEST(Process, ArgumentsReachTheProgramLiterally) {
    // The text holds shell quotes, command substitution and separators; a shell would have run
    // `touch pwned` in the working folder, which the last check looks for.
    const QString hostile = QStringLiteral("it's \"a\" $(touch pwned) `id` ; | & * name");
    velmora::testing::TempFolder t;
    ProcessOptions options;
    options.workingFolder = t.path();
    // printf's "%s\n" prints each later argument on its own line, so the output is the hostile
    // text, a newline, "two" and a newline.
    const auto r = runProcess("/usr/bin/printf", {"%s\\n", hostile, "two"}, options);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(QString::fromUtf8(r.standardOutput), hostile + "\ntwo\n");
    EXPECT_FALSE(QFile::exists(t.file("pwned")));
}

TEST(Process, ExitStatusOutputAndInput) {
    ProcessOptions options;
    options.standardInput = "in";
    // cat copies "in" with no newline added; exit 3 leaves started true but succeeded() false.
    const auto r = runProcess("/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, options);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "in");
    EXPECT_EQ(r.standardError, "err\n");
}

TEST(Process, TimeLimitKillsTheProgram) {
    ProcessOptions options;
    // 100 ms against a 30-second sleep, so only the time limit can end the run.
    options.timeLimitMs = 100;
    const auto r = runProcess("/bin/sleep", {"30"}, options);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
}

TEST(Process, MissingProgramIsAFailure) {
    const auto r = runProcess("/nonexistent/program", {});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.succeeded());
    // startProcess gives a value that converts to false when the program cannot be launched.
    EXPECT_FALSE(startProcess("/nonexistent/program", {}));
}

TEST(Process, StartWithoutWaiting) {
    velmora::testing::TempFolder t;
    // With sh -c, the first argument after the script becomes $0, so the mark path reaches the
    // script unquoted by any shell.
    const auto pid = startProcess("/bin/sh", {"-c", "echo done > \"$0\"", t.file("mark")});
    ASSERT_TRUE(pid);
    EXPECT_GT(*pid, 0);
    // Wait generously for the detached program; never assert how long it took.
    for (int i = 0; i < 1000 && !QFile::exists(t.file("mark")); ++i) {
        QThread::msleep(10);
    }
    EXPECT_TRUE(QFile::exists(t.file("mark")));
}

// A program stuck in a read of a slow drive ends only when the read returns; the kill does not
// wait for that, and the program is reaped once it has ended.
TEST(Process, KillLeavesAChildThatTakesItsTimeToEndToBeReapedLater) {
    ChildProcess child;
    ASSERT_TRUE(child.start("/bin/sleep", {"30"}));
    const pid_t pid = pid_t(child.pid());
    velmora::testing::HeldExit held(pid, 5000);
    ASSERT_TRUE(held.attached());
    child.kill();
    // kill(pid, 0) sends nothing and returns 0 while the pid exists, even as a zombie, so success
    // shows kill() returned before the end.
    EXPECT_EQ(::kill(pid, 0), 0) << "the kill waited for the end";
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(killedProcessesPending(), 1);
    held.release();
    for (int i = 0; i < 1000 && killedProcessesPending() > 0; ++i)
        QThread::msleep(10);
    EXPECT_EQ(killedProcessesPending(), 0);
    // A reaped pid no longer exists, so kill(pid, 0) fails; a zombie would still answer 0.
    EXPECT_NE(::kill(pid, 0), 0); // reaped, not left a zombie
}

TEST(Log, LinesGoToStandardErrorWhenDebugging) {
    {
        velmora::testing::ScopedEnv debug("VELMORA_DEBUG", "1");
        testing::internal::CaptureStderr();
        // The expected output is verbatim: the % sequences are not treated as a format and the
        // non-ASCII text survives.
        logMessage(QStringLiteral("device count %d 100% 设备"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "device count %d 100% 设备\n");
    }
    // Unset explicitly so that no value is left once ScopedEnv has gone.
    qunsetenv("VELMORA_DEBUG");
    testing::internal::CaptureStderr();
    logMessage(QStringLiteral("quiet"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
