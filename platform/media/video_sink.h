#pragma once
// What a host gives the engine to show video: it receives BGRA frames with their
// presentation time, or decoded pictures it converts itself, and the text of subtitles. The
// calls come on the engine's thread; a host that draws on its main thread hands the frame
// over there itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace velmora::media {

struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;                   // bytes per row
    std::vector<std::uint8_t> pixels; // B, G, R, A per pixel, rows top to bottom
    double seconds = 0;               // presentation time from the start of the media
    double displayAspect = 0;         // width / height to show it at; 0 when unknown
};

// A decoded picture still in its codec's pixel format, for a host that converts it straight
// into what it draws on (PictureScaler). The picture is shared and never changes.
struct PictureFrame {
    std::shared_ptr<const AVFrame> frame;
    int width = 0; // the decoded size
    int height = 0;
    double seconds = 0;       // presentation time from the start of the media
    double displayAspect = 0; // width / height to show it at
};

struct FrameSize {
    int width = 0;
    int height = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Yours to keep: the engine does not use the frame again.
    virtual void presentFrame(VideoFrame frame) = 0;
    // A host answering true is handed each picture that needs nothing blended into it by
    // presentPicture instead of a converted frame, and converts it when it draws it.
    virtual bool convertsPictures() { return false; }
    // Yours to keep, as presentFrame's frames. Engine thread.
    virtual void presentPicture(PictureFrame /*picture*/) {}
    // The subtitle text shown from now on, lines split by '\n'; empty clears it.
    virtual void presentSubtitle(const std::string& text) = 0;
    // The area in pixels the host shows pictures in; the engine converts each picture to
    // the largest size with its display aspect that fits, so the host draws it unscaled.
    // (0, 0) keeps the picture's own size. Engine thread.
    virtual FrameSize frameBounds() { return {}; }
    // Storage of a frame the host is done with, for the next frame's pixels; empty when
    // none. Engine thread.
    virtual std::vector<std::uint8_t> spareBuffer() { return {}; }
};

} // namespace velmora::media
