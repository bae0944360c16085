#pragma once
// A phone's video is stored sideways with a display matrix saying how to turn it. Every
// picture the program makes of a video (the player's, the converter's, thumbnails, posters
// and snapshots) is made upright and at its display aspect here.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct SwsContext;

namespace velmora::media {

// Degrees clockwise (0, 90, 180 or 270) that show the stream's pictures upright.
int uprightTurn(const AVStream* stream);

// A turn of 90 or 270 degrees swaps width and height.
inline bool swapsSides(int degrees) {
    return degrees == 90 || degrees == 270;
}

// Copies a `width` x `height` plane of `pixelBytes`-byte pixels into `to`, turned clockwise
// by `degrees`; `to` is height x width for a turn that swaps sides.
void turnPlane(const std::uint8_t* from, int fromStride, int width, int height, int pixelBytes,
               int degrees, std::uint8_t* to, int toStride);

// The pixel aspect a picture is shown at: the container's where it gives one, else the
// picture's own; 1:1 when neither does.
AVRational shownSampleAspect(const AVFormatContext* format, const AVStream* stream,
                             const AVFrame* frame);

// Width / height of a `width` x `height` picture shown upright at that pixel aspect.
double uprightAspect(int width, int height, AVRational sampleAspect, int degrees);

struct UprightSize {
    int width = 0;
    int height = 0;
};

// The picture's size shown upright at that pixel aspect: the aspect widens or narrows its
// stored width, its stored height is kept; both even (for 4:2:0 pictures) and at least 2.
UprightSize uprightSize(int width, int height, AVRational sampleAspect, int degrees);

// Scales decoded pictures to any size and pixel format, turned upright: a turned picture is
// scaled as stored, then turned into place. Keeps its conversion between pictures of one
// kind. One thread at a time.
class UprightScaler {
public:
    explicit UprightScaler(int swsFlags) : flags_(swsFlags) {}
    ~UprightScaler();
    UprightScaler(const UprightScaler&) = delete;
    UprightScaler& operator=(const UprightScaler&) = delete;

    void setTurn(int degrees) { turn_ = degrees; }
    int turn() const { return turn_; }

    // Writes the `width` x `height` picture of `format` upright as `outWidth` x `outHeight`
    // of `outFormat` into `planes`/`strides` (four entries each); false (nothing written) when it
    // cannot. An unturned row may be written on past `outWidth` where its stride leaves room.
    bool scale(const std::uint8_t* const data[], const int linesize[], int width, int height,
               AVPixelFormat format, std::uint8_t* const planes[], const int strides[],
               int outWidth, int outHeight, AVPixelFormat outFormat);
    bool scale(const AVFrame* picture, std::uint8_t* const planes[], const int strides[],
               int outWidth, int outHeight, AVPixelFormat outFormat);

private:
    int flags_;
    int turn_ = 0;
    SwsContext* context_ = nullptr;
    std::uint8_t* stored_ = nullptr; // a turned picture scaled, before its turn
    std::size_t storedBytes_ = 0;
};

} // namespace velmora::media
