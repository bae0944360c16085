#pragma once
// Small pieces every FFmpeg user of this layer shares.

#include <memory>
#include <string>

struct AVFormatContext;

namespace velmora::media {

struct MediaFileInfo;

struct FormatCloser {
    void operator()(AVFormatContext* format) const;
};
using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens a regular file (never a folder, pipe or device, never through another protocol)
// and finds its streams; null when it is no media file FFmpeg reads.
FormatHandle openMediaFile(const std::string& utf8Path);

// The programs and streams of an opened demuxer.
std::unique_ptr<MediaFileInfo> describeFormat(const AVFormatContext* format);

} // namespace velmora::media
