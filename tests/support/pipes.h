#pragma once
// Runs work that must not wait on a pipe: when it has not ended within a few seconds the test
// fails, and the pipes get a writer that lets the work go, so that the run still ends.

#include <QFile>
#include <QStringList>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::testing {

template <class Op> void promptly(Op op, const QStringList& pipes, const char* why) {
    using namespace std::chrono_literals;
    auto done = std::async(std::launch::async, op);
    if (done.wait_for(5s) == std::future_status::ready)
        return done.get();
    ADD_FAILURE() << why << ": blocked on a pipe";
    while (done.wait_for(100ms) != std::future_status::ready)
        for (const QString& pipe : pipes)
            if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
                fd >= 0)
                ::close(fd);
}

} // namespace velmora::testing
