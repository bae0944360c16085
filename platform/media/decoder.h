#pragma once
// Video and audio decoders over a media file or a DVD title, as the player engine and the
// capture use them, with the entry points the application calls.

#include "platform/media/audio_sink.h"
#include "platform/media/video_sink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace velmora::media {

class DvdTitleInput;

// The largest size with that display aspect (width / height; 0: the picture's own) inside
// the bounds, at least one pixel each way; the picture's size when the bounds are empty.
FrameSize fitFrameSize(FrameSize bounds, int width, int height, double displayAspect);

// A parameter block is nine 32-bit words, zero-filled; these are the words read.
inline constexpr int kDecoderParamWords = 9;
inline constexpr int kParamProgramID = 1;  // the program's ID (a DVD's title number)
inline constexpr int kParamStreamID = 2;   // the video or audio stream's ID; 0: the first
inline constexpr int kParamSubtitleID = 3; // video only: the subtitle stream's ID; 0: none

// Pictures up to this many pixels (720p) are decoded on the caller's thread alone when
// played: one core decodes them in real time with room to spare, and helper threads woken
// for each picture would cost more than they save.
inline constexpr int kOneThreadPixels = 1280 * 720;

struct DecoderOptions {
    int threads = 0; // decoding threads; 0 lets FFmpeg choose
    // For playback, paced at the picture rate: one thread up to kOneThreadPixels, else
    // `threads`.
    bool paced = false;
};

// The options of the decoders the entry points make for the player.
inline constexpr DecoderOptions kPlaybackOptions{0, true};

// The decoding threads for a picture of that size under those options.
int decodingThreads(const DecoderOptions& options, int width, int height);

struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A decoded picture, still in the codec's own pixel format, and when it is shown.
struct DecodedPicture {
    FramePtr frame;
    double seconds = 0;
};

// The memory a decoded picture's pixels hold, whatever their format.
std::size_t pictureBytes(const DecodedPicture& picture);

// Converts decoded pictures to BGRA at any size into storage the caller owns, keeping its
// conversion set up between pictures of one kind. One thread at a time.
class UprightScaler;

class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // The converter writes rows in groups of this many pixels where the stride leaves room.
    static constexpr int kRowGroup = 8;

    // Fills width x height pixels, `stride` bytes a row, with the picture scaled to that size;
    // false (nothing written) when it cannot be converted. A row longer than `width` may be
    // written on up to the end of its last group of kRowGroup pixels.
    bool convert(const AVFrame* picture, std::uint8_t* pixels, int stride, int width, int height);

private:
    std::unique_ptr<UprightScaler> scaler_; // never turns: shared pictures are upright
};

class VideoDecoder {
public:
    // A stream ID that names no video stream of the program gives its first one; a
    // subtitle ID that names no subtitle stream gives none. Null when nothing decodable.
    static std::unique_ptr<VideoDecoder> open(const std::string& path, const std::uint32_t* params,
                                              const DecoderOptions& options = {});
    static std::unique_ptr<VideoDecoder> open(std::unique_ptr<DvdTitleInput> title,
                                              const std::uint32_t* params,
                                              const DecoderOptions& options = {});
    ~VideoDecoder();

    // The next picture in presentation order; false at the end of the stream.
    bool decode(DecodedPicture& out);
    // Positions on the picture shown at that time: the next decode answers it.
    bool seek(double seconds);
    // The picture in BGRA, with the bitmap subtitles shown at its time blended in: at its own
    // size, or scaled to the largest size with its display aspect inside `bounds`. `reuse`
    // lends its storage to the frame's pixels, sparing an allocation per picture.
    VideoFrame convert(const DecodedPicture& picture, FrameSize bounds = {},
                       std::vector<std::uint8_t> reuse = {});
    // The picture shared unconverted, for a host that converts it itself; none when bitmap
    // subtitles are shown at its time, which only convert blends in.
    std::optional<PictureFrame> share(const DecodedPicture& picture);
    // Text subtitles shown at that time, lines split by '\n'; empty when none.
    std::string subtitleText(double seconds);

    int width() const; // upright, as shown
    int height() const;
    double frameSeconds() const; // one frame's duration
    double duration() const;     // 0 when unknown

    struct Impl;
    explicit VideoDecoder(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Interleaved 16-bit samples in the format asked for, and when the first is heard.
struct DecodedSound {
    std::vector<std::uint8_t> bytes;
    double seconds = 0;
};

class AudioDecoder {
public:
    static std::unique_ptr<AudioDecoder> open(const std::string& path, const std::uint32_t* params,
                                              const DecoderOptions& options = {});
    static std::unique_ptr<AudioDecoder> open(std::unique_ptr<DvdTitleInput> title,
                                              const std::uint32_t* params,
                                              const DecoderOptions& options = {});
    ~AudioDecoder();

    // The stream's own rate and channels (two at most), what a sink is first asked for.
    AudioFormat nativeFormat() const;
    // Sound in the given format; false at the end of the stream.
    bool decode(const AudioFormat& format, DecodedSound& out);
    // The next decode starts at that time exactly.
    bool seek(double seconds);
    double duration() const;

    struct Impl;
    explicit AudioDecoder(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// A DVD title's decoders, each reading the title on its own.
class DvdDecoder {
public:
    std::unique_ptr<VideoDecoder> video;
    std::unique_ptr<AudioDecoder> audio;
};

// The entry points. Paths are zero-terminated 32-bit wide strings of a 2047-unit buffer; a
// path without its terminator inside the buffer is refused. The two trailing integers are
// reserved (0). Every constructor answers null when it cannot decode.
VideoDecoder* WVDCreate(const wchar_t* path, const std::uint32_t* params, int reserved1,
                        int reserved2);
AudioDecoder* WADCreate(const wchar_t* path, const std::uint32_t* params, int reserved1,
                        int reserved2);
void WVDDestroy(VideoDecoder* decoder); // null accepted
void WADDestroy(AudioDecoder* decoder); // null accepted

// The title is the program ID of the blocks; a null block makes no decoder of that kind.
// `error` (may be null) gets 0, or 1 when no decoder could be made.
DvdDecoder* KYXCreateDVDDecoder(const wchar_t* ifoPath, const std::uint32_t* videoParams,
                                const std::uint32_t* audioParams, std::int32_t* error);
// Owned by the DVD decoder, which frees them with itself.
VideoDecoder* KYXGetVideoDecoder(DvdDecoder* decoder);
AudioDecoder* KYXGetAudioDecoder(DvdDecoder* decoder);
void KYXDVDDecoderDestroy(DvdDecoder* decoder); // null accepted

} // namespace velmora::media
