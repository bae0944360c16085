#pragma once
// A child whose end is held back, as one stuck in a read of a slow drive ends only when the
// read returns: a tracer process attached to it keeps its parent from reaping it once killed,
// until released or until its limit has passed.

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

class HeldExit {
public:
    HeldExit(pid_t child, int limitMs) {
        int ready[2];
        int hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        tracer_ = ::fork();
        if (tracer_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char attached = ::ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0 ? 1 : 0;
            (void)!::write(ready[1], &attached, 1);
            pollfd wait{hold[0], POLLIN, 0};
            ::poll(&wait, 1, limitMs);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release_ = hold[1];
        char attached = 0;
        if (tracer_ > 0 && ::read(ready[0], &attached, 1) == 1)
            attached_ = attached == 1;
        ::close(ready[0]);
    }
    ~HeldExit() { release(); }
    HeldExit(const HeldExit&) = delete;
    HeldExit& operator=(const HeldExit&) = delete;

    bool attached() const { return attached_; }
    // Lets the child end; its parent may reap it from now on.
    void release() {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        if (tracer_ > 0) {
            int status = 0;
            ::waitpid(tracer_, &status, 0);
        }
        tracer_ = -1;
    }

private:
    pid_t tracer_ = -1;
    int release_ = -1;
    bool attached_ = false;
};

} // namespace velmora::testing
