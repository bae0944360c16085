#pragma once
// One subtitle stream of a video decoder: pictures (DVD sub-pictures, PGS) are blended into
// frames, text (SubRip, ASS and their kin) is handed on as plain lines.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct AVPacket;
struct AVStream;
struct AVCodecContext;

namespace velmora::media {

class SubtitleTrack {
public:
    // Null when FFmpeg has no decoder for the stream. `dvdPalette` is a DVD title's colour
    // table (DvdTitleInput::subtitlePalette), without which the decoder guesses the colours.
    static std::unique_ptr<SubtitleTrack> open(const AVStream* stream,
                                               const std::string& dvdPalette = {});
    ~SubtitleTrack();

    // `origin` is the media's start in seconds, subtracted from every time.
    void decode(const AVPacket* packet, double origin);
    // Forgets every event (after a seek).
    void reset();

    std::string textAt(double seconds) const;
    // Whether blend has pictures to put into a frame shown at that time.
    bool hasPicturesAt(double seconds) const;
    // Blends the pictures shown at that time into a BGRA frame of the given size. Pictures
    // without a canvas of their own are placed on the video's, its source size when the
    // frame was scaled (else the frame's).
    void blend(std::uint8_t* pixels, int width, int height, int stride, double seconds,
               int sourceWidth = 0, int sourceHeight = 0) const;

private:
    struct Picture {
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<std::uint32_t> argb; // 0xAARRGGBB per pixel, row by row
    };
    struct Event {
        double start = 0;
        double end = std::numeric_limits<double>::infinity(); // until the next one
        std::string text;
        std::vector<Picture> pictures;
        int canvasWidth = 0, canvasHeight = 0;
    };

    explicit SubtitleTrack(AVCodecContext* codec) : codec_(codec) {}
    void add(Event event);

    AVCodecContext* codec_;
    std::vector<Event> events_; // in start order
};

// The spoken text of an ASS dialogue line as FFmpeg's decoders give it ("ReadOrder, Layer,
// Style, Name, MarginL, MarginR, MarginV, Effect, Text"): styling dropped, breaks as '\n'.
std::string plainTextOfAssLine(const std::string& line);

} // namespace velmora::media
