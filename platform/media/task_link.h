#pragma once
// The link between the conversion manager and one converter process: a Unix-domain
// stream socket in the user's private runtime folder carrying framed messages
// {type, length, payload}, little-endian, lengths capped at the task record's size.

#include "platform/media/task_item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::media {

enum class FrameType : std::uint32_t {
    Hello = 1, // converter -> manager: int32 job identifier, then its name in UTF-8
    Task = 2,  // the TaskItem
    Start = 3,
    Progress = 4, // request empty; the answer carries a tagConvertProgressInfo
    Pause = 5,
    Resume = 6,
    Abort = 7,
    Done = 8,  // answer to a request that carries nothing back
    Error = 9, // answer: what went wrong, UTF-8
};

inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::uint32_t kMaxFramePayload = sizeof(TaskItem);
inline constexpr int kLinkTimeoutMs = 2000;

struct Frame {
    FrameType type = FrameType::Error;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> encodeFrame(FrameType type, const void* payload, std::size_t size);

// Collects bytes as they arrive and hands out whole frames. An unknown type or a length
// above the cap makes the stream bad for good.
class FrameReader {
public:
    void append(const std::uint8_t* data, std::size_t size);
    // The next whole frame, if one has arrived.
    std::optional<Frame> next();
    bool bad() const { return bad_; }
    // Bytes of an unfinished frame are waiting (a link closing now truncated a frame).
    bool partial() const { return !buffer_.empty(); }

private:
    std::vector<std::uint8_t> buffer_;
    bool bad_ = false;
};

// The user's private runtime folder (foundation::privateRuntimeFolder); empty when there is
// none.
std::string linkFolder();
std::string linkPath(const std::string& name);

// Listens on the first free "Conv%02d" name of 1 to 99 (a name whose socket no longer
// answers is taken over). The descriptor, or -1; `name` receives the chosen name.
int listenOnFreeLinkName(std::string* name);
// Connects to a manager's name; -1 on failure.
int connectToLink(const std::string& name);
// The peer runs as this user.
bool peerIsSameUser(int fd);

// Blocking sends and receives with a time limit on a descriptor (used on both ends).
bool sendFrame(int fd, FrameType type, const void* payload, std::size_t size, int timeoutMs);
// Reads one frame through the reader; nothing on a time-out, a closed link or a bad frame.
std::optional<Frame> receiveFrame(int fd, FrameReader& reader, int timeoutMs);

// Hello payload.
std::vector<std::uint8_t> helloPayload(std::int32_t job, const std::string& name);
bool parseHello(const Frame& frame, std::int32_t* job, std::string* name);

} // namespace velmora::media
