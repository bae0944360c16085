#pragma once
// Still pictures of a file or a DVD title: the first frame at or after a time, as a JPEG
// file at the display aspect or as BGRA pixels in memory.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora::media {

struct CaptureSource {
    std::string path;               // a media file, or a title set's IFO file
    int titleNumber = 0;            // for an IFO file: the disc's title number
    std::uint32_t videoStreamId = 0; // 0: the first video stream
};

struct BgraImage {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
    std::vector<std::uint8_t> pixels;
};

struct PCVideo;

// Null when the source has no video stream that decodes. `flags` is reserved; a start time
// of 0 or more seeks at once.
PCVideo* PCVideoCreate(const CaptureSource& source, int flags, double startTime);
// Makes the first frame at or after the time the current one; 0 on success.
int PCVideoSeek(PCVideo* video, double seconds, int flags);
// Writes the current frame (the first frame when none was sought) as a JPEG at the display
// aspect; `quality` runs from 1 (smallest) to 31 (best). 0 on success.
int PCCaptureImage(PCVideo* video, const wchar_t* jpegPath, int quality, int flags);
// The current frame as BGRA at the display aspect, scaled down to fit the box (0: no limit).
std::optional<BgraImage> PCCaptureBGRA(PCVideo* video, int maxWidth, int maxHeight);
// Null is accepted.
void PCVideoDestroy(PCVideo* video);

// One picture: the first frame at or after `seconds` (none for a negative time).
std::optional<BgraImage> captureFrame(const CaptureSource& source, double seconds, int maxWidth,
                                      int maxHeight);

struct CaptureRequest {
    CaptureSource source;
    double seconds = 0.0;
    int maxWidth = 0;
    int maxHeight = 0;
};

// A few worker threads taking pictures in request order. Callbacks run on a worker; one
// whose request was cancelled before it finished is not called.
class CapturePool {
public:
    using Callback = std::function<void(std::uint64_t ticket, std::optional<BgraImage> image)>;

    explicit CapturePool(int workers);
    // Drops what waits and joins the workers after the requests in hand.
    ~CapturePool();
    CapturePool(const CapturePool&) = delete;
    CapturePool& operator=(const CapturePool&) = delete;

    std::uint64_t submit(CaptureRequest request, Callback done);
    void cancel(std::uint64_t ticket);
    void cancelAll();

private:
    struct Job {
        std::uint64_t ticket;
        CaptureRequest request;
        Callback done;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    std::set<std::uint64_t> running_;
    std::set<std::uint64_t> cancelled_;
    std::uint64_t next_ = 1;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace velmora::media
