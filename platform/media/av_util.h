#pragma once
// Small pieces every FFmpeg user of this layer shares.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVStream;

namespace velmora::media {

struct MediaFileInfo;
struct ProgramInfo;

struct FormatCloser {
    void operator()(AVFormatContext* format) const;
};
using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens a regular file (never a folder, pipe or device, never through another protocol)
// and finds its streams; null when it is no media file FFmpeg reads.
FormatHandle openMediaFile(const std::string& utf8Path);

// The programs and streams of an opened demuxer.
std::unique_ptr<MediaFileInfo> describeFormat(const AVFormatContext* format);

// A stream's ID as the media information gives it: the container's, or its index + 1, so
// that 0 keeps meaning "none".
std::uint32_t streamIdOf(const AVStream* stream);

// The stream of that kind and ID among the program's streams (all streams when no program
// has that ID); cover art and streams FFmpeg cannot decode are skipped. With `fallBack`,
// the program's first stream of the kind when the ID names none.
int findStream(const AVFormatContext* format, AVMediaType kind, std::uint32_t programId,
               std::uint32_t streamId, bool fallBack);

struct CodecContextFree {
    void operator()(AVCodecContext* codec) const;
};
using CodecHandle = std::unique_ptr<AVCodecContext, CodecContextFree>;

// The stream's decoder, opened with the given thread count (0: FFmpeg's choice) and decoder
// options; null when FFmpeg has none or it cannot be opened.
CodecHandle openStreamDecoder(const AVStream* stream, int threads = 1,
                              AVDictionary** options = nullptr);

// A program's length: its first video stream's, its first audio stream's, or the longer of
// the two; 0 when it has neither.
double programLength(const ProgramInfo& program);

// A copy of the sound's channel layout a resampler takes: one without order is the usual one
// of its channel count. The caller uninitialises it.
AVChannelLayout usableLayout(const AVChannelLayout& layout);

} // namespace velmora::media
