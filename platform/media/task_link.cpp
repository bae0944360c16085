/*
 * Frames messages as a little-endian type and length, then the payload, and carries them over
 * Unix-domain sockets named Conv01 to Conv99 in the private runtime folder. The manager listens on
 * the first free name, and the converter connects by name; the converter's connect checks that the
 * peer runs as the same user. sendFrame writes a frame within a deadline. receiveFrame fills a
 * FrameReader, which holds bytes until a whole frame is there and stops for good at a malformed
 * header.
 */
#include "platform/media/task_link.h"

#include "platform/foundation/runtime_folder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::media {

namespace {

// Least significant byte first: 0x00000102 is written as 02 01 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

std::uint32_t get32(const std::uint8_t* data) {
    return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
           std::uint32_t(data[3]) << 24;
}

bool knownType(std::uint32_t type) {
    // The frame types run 1 to 9 without gaps, so a range check covers them.
    return type >= std::uint32_t(FrameType::Hello) && type <= std::uint32_t(FrameType::Error);
}

bool fillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // sun_path must keep a byte for the terminator the memset left; an empty path means there is
    // no runtime folder.
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped at 0 because poll waits without end on a negative time-out; a passed deadline polls
    // once and returns.
    return left.count() < 0 ? 0 : int(left.count());
}

// Someone listens there (a full queue also means a live listener).
bool socketAnswers(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // When the test cannot be made, the socket counts as live, so it is never unlinked.
    if (fd < 0)
        return true;
    const int connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // On a nonblocking Unix socket, EAGAIN means the listener's queue is full; a refused
    // connection means nobody listens.
    const bool answers = connected == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

} // namespace

std::vector<std::uint8_t> encodeFrame(FrameType type, const void* payload, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(kFrameHeaderSize + size);
    put32(out, std::uint32_t(type));
    put32(out, std::uint32_t(size));
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    // Skipped for an empty payload, so a null pointer with size 0 is never read.
    if (size)
        out.insert(out.end(), bytes, bytes + size);
    return out;
}

void FrameReader::append(const std::uint8_t* data, std::size_t size) {
    // Once bad, incoming bytes are dropped and the reader never yields a frame again.
    if (!bad_)
        buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<Frame> FrameReader::next() {
    if (bad_ || buffer_.size() < kFrameHeaderSize)
        return std::nullopt;
    const std::uint32_t type = get32(buffer_.data());
    const std::uint32_t length = get32(buffer_.data() + 4);
    // The header is judged before its payload arrives, so a bad length never makes the buffer grow
    // toward it.
    if (!knownType(type) || length > kMaxFramePayload) {
        bad_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // Waits for the whole payload: a Task frame needs 8 + 6484 = 6492 bytes buffered.
    if (buffer_.size() - kFrameHeaderSize < length)
        return std::nullopt;
    Frame frame;
    frame.type = FrameType(type);
    frame.payload.assign(buffer_.begin() + kFrameHeaderSize,
                         buffer_.begin() + kFrameHeaderSize + length);
    // Consumed bytes are removed; bytes of a following frame stay for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + kFrameHeaderSize + length);
    return frame;
}

std::string linkFolder() {
    return foundation::privateRuntimeFolder();
}

std::string linkPath(const std::string& name) {
    const std::string folder = linkFolder();
    return folder.empty() ? std::string() : folder + "/" + name;
}

int listenOnFreeLinkName(std::string* name) {
    for (int n = 1; n <= 99; ++n) {
        char candidate[8];
        std::snprintf(candidate, sizeof candidate, "Conv%02d", n);
        sockaddr_un address;
        if (!fillAddress(linkPath(candidate), &address))
            return -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (bound != 0 && errno == EADDRINUSE) {
            // A socket left by a process that is gone: nobody answers it, so take it over.
            if (!socketAnswers(address)) {
                struct stat info {};
                // Only a socket is unlinked; a file of another kind under that name stays, and the
                // next name is tried.
                if (::lstat(address.sun_path, &info) == 0 && S_ISSOCK(info.st_mode)) {
                    ::unlink(address.sun_path);
                    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                }
            }
        }
        // A backlog of 8 pending connections; a bind that still failed moves on to the next name.
        if (bound == 0 && ::listen(fd, 8) == 0) {
            *name = candidate;
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

int connectToLink(const std::string& name) {
    sockaddr_un address;
    // A slash would let the name reach outside the runtime folder.
    if (name.find('/') != std::string::npos || !fillAddress(linkPath(name), &address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Unlike the listener, this socket blocks; sendFrame and receiveFrame bound each wait
    // themselves.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !peerIsSameUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED reports the peer process's credentials as they were when the connection was
    // made.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == getuid();
}

bool sendFrame(int fd, FrameType type, const void* payload, std::size_t size, int timeoutMs) {
    if (fd < 0 || size > kMaxFramePayload)
        return false;
    const std::vector<std::uint8_t> bytes = encodeFrame(type, payload, size);
    // One deadline covers the whole frame, however many partial sends it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waiting{fd, POLLOUT, 0};
            if (::poll(&waiting, 1, remainingMs(deadline)) <= 0)
                return false;
            continue;
        }
        // Any other error, or a send of zero bytes, ends the attempt, possibly after part of the
        // frame went out.
        return false;
    }
    return true;
}

std::optional<Frame> receiveFrame(int fd, FrameReader& reader, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Frames already buffered by an earlier read are handed out before any wait.
        if (auto frame = reader.next())
            return frame;
        if (reader.bad() || fd < 0)
            return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        std::uint8_t buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero bytes means the peer closed the link.
        if (n <= 0)
            return std::nullopt;
        reader.append(buffer, std::size_t(n));
    }
}

std::vector<std::uint8_t> helloPayload(std::int32_t job, const std::string& name) {
    // Sized at once: growing an empty vector here trips GCC 12's overflow warning at -O3.
    std::vector<std::uint8_t> out(4 + name.size());
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = std::uint8_t(std::uint32_t(job) >> (8 * i));
    std::copy(name.begin(), name.end(), out.begin() + 4);
    return out;
}

bool parseHello(const Frame& frame, std::int32_t* job, std::string* name) {
    // Four bytes of job plus at most 64 bytes of name; the name carries no terminator.
    if (frame.type != FrameType::Hello || frame.payload.size() < 4 || frame.payload.size() > 4 + 64)
        return false;
    *job = std::int32_t(get32(frame.payload.data()));
    name->assign(frame.payload.begin() + 4, frame.payload.end());
    return true;
}

} // namespace velmora::media
