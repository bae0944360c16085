#pragma once
// Starts a helper program that the tests kill at random moments, and waits until it says that
// it has begun (one byte on its standard output); 0 when it never does.

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora::testing {

inline pid_t spawnWhenReady(const char* program, const QStringList& args) {
    std::vector<QByteArray> items{QByteArray(program)};
    for (const QString& a : args)
        items.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        if (::dup2(out[1], 1) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    pollfd ready{out[0], POLLIN, 0};
    char byte = 0;
    const bool started =
        child > 0 && ::poll(&ready, 1, 30000) == 1 && ::read(out[0], &byte, 1) == 1;
    ::close(out[0]);
    if (!started && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return started ? child : 0;
}

} // namespace velmora::testing
