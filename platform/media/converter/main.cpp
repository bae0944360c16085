// Farconvoy: converts one task for the conversion manager that started it. It connects to
// the manager's link, says hello with its job identifier, takes the task and, once told to
// start, converts while its link thread answers progress, pause, resume and abort.
// The codec libraries come with the engine module, loaded after the hello: loading them
// takes far longer than the rest of the start-up, and the manager waits for the hello.

#include "platform/media/converter/transcoder.h"
#include "platform/media/task_link.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

struct Options {
    std::int32_t job = 0;
    std::string manager;
    bool valid = false;
};

Options parse(int argc, char** argv) {
    Options options;
    bool haveJob = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "-groupIndex") {
            char* end = nullptr;
            const long long value = std::strtoll(argv[i + 1], &end, 10);
            haveJob = end && *end == 0 && value >= INT32_MIN && value <= INT32_MAX;
            options.job = std::int32_t(value);
        } else if (key == "-mgr") {
            options.manager = argv[i + 1];
        } else if (key != "-Corewick") {
            return options;
        }
    }
    options.valid = haveJob && !options.manager.empty();
    return options;
}

// What the link thread and the converting thread share.
struct Session {
    std::mutex mutex;
    std::condition_variable changed;
    bool haveTask = false;
    bool started = false;
    bool closed = false;
    media::TaskItem task{};
    converter::Control control;
};

// The engine module beside the executable, or nothing with the reason in `error`.
converter::EngineEntry loadEngine(std::string* error) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *error = "cannot find the converter's own folder";
        return nullptr;
    }
    std::string path(self, std::size_t(n));
    path = path.substr(0, path.rfind('/') + 1) + converter::kEngineModule;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        *error = why ? why : "cannot load " + path;
        return nullptr;
    }
    auto entry = reinterpret_cast<converter::EngineEntry>(::dlsym(module, converter::kEngineEntry));
    if (!entry)
        *error = "no entry in " + path;
    return entry;
}

// The link thread answers while the converting one may tell why its job failed: one frame
// at a time on the link.
std::mutex sending;

void reply(int fd, media::FrameType type, const void* data = nullptr, std::size_t size = 0) {
    std::lock_guard lock(sending);
    media::sendFrame(fd, type, data, size, media::kLinkTimeoutMs);
}

void replyError(int fd, const char* why) {
    reply(fd, media::FrameType::Error, why, std::strlen(why));
}

// Answers the manager until the link closes; a closed link aborts the job.
void serveLink(int fd, Session& session) {
    media::FrameReader reader;
    for (;;) {
        // The manager polls twice a second; a day of silence means it is gone.
        std::optional<media::Frame> frame = media::receiveFrame(fd, reader, 24 * 3600 * 1000);
        if (!frame)
            break;
        switch (frame->type) {
        case media::FrameType::Task:
            if (frame->payload.size() != sizeof(media::TaskItem)) {
                replyError(fd, "bad task");
                break;
            }
            {
                std::lock_guard lock(session.mutex);
                std::memcpy(&session.task, frame->payload.data(), sizeof session.task);
                session.haveTask = true;
            }
            reply(fd, media::FrameType::Done);
            break;
        case media::FrameType::Start: {
            std::unique_lock lock(session.mutex);
            if (!session.haveTask) {
                lock.unlock();
                replyError(fd, "no task");
                break;
            }
            session.started = true;
            lock.unlock();
            session.changed.notify_all();
            reply(fd, media::FrameType::Done);
            break;
        }
        case media::FrameType::Progress: {
            media::tagConvertProgressInfo info{};
            info.nPercent = session.control.percent();
            info.dwSecondsLeft = session.control.secondsLeft();
            reply(fd, media::FrameType::Progress, &info, sizeof info);
            break;
        }
        case media::FrameType::Pause:
            session.control.pause();
            reply(fd, media::FrameType::Done);
            break;
        case media::FrameType::Resume:
            session.control.resume();
            reply(fd, media::FrameType::Done);
            break;
        case media::FrameType::Abort:
            session.control.abort();
            reply(fd, media::FrameType::Done);
            break;
        default:
            replyError(fd, "unexpected message");
            break;
        }
    }
    session.control.abort();
    {
        std::lock_guard lock(session.mutex);
        session.closed = true;
    }
    session.changed.notify_all();
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!options.valid) {
        std::fprintf(stderr, "usage: Farconvoy -groupIndex <job> -mgr <name>\n");
        return 2;
    }
    const int fd = media::connectToLink(options.manager);
    if (fd < 0) {
        std::fprintf(stderr, "Farconvoy: cannot reach %s\n", options.manager.c_str());
        return 3;
    }
    const std::string name = options.manager + "-" + std::to_string(getpid());
    const std::vector<std::uint8_t> hello = media::helloPayload(options.job, name);
    if (!media::sendFrame(fd, media::FrameType::Hello, hello.data(), hello.size(),
                          media::kLinkTimeoutMs))
        return 3;

    Session session;
    std::thread link(serveLink, fd, std::ref(session));
    // The link thread answers while the engine loads (progress stays at 0 meanwhile).
    std::string error;
    const converter::EngineEntry convert = loadEngine(&error);
    {
        std::unique_lock lock(session.mutex);
        session.changed.wait(lock, [&] { return session.started || session.closed; });
    }
    int status = 0;
    if (!convert) {
        std::fprintf(stderr, "Farconvoy: %s\n", error.c_str());
        status = 1;
        replyError(fd, "the converter is incomplete: its codec module cannot be loaded");
    } else if (session.started && !session.control.aborted()) {
        char why[512] = "";
        if (!convert(&session.task, &session.control, why, sizeof why)) {
            std::fprintf(stderr, "Farconvoy: %s\n", why);
            status = session.control.aborted() ? 0 : 1;
            if (status != 0)
                replyError(fd, why); // the manager shows it as the job's reason
        }
    }
    if (session.control.aborted() || status != 0) {
        // A failed job must not look finished: close the link at once.
        ::shutdown(fd, SHUT_RDWR);
        link.join();
        ::close(fd);
        return status;
    }
    // Done: wait until the manager has read the 100 % and lets go of the link.
    link.join();
    ::close(fd);
    return status;
}
