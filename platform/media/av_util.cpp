#include "platform/media/av_util.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

namespace velmora::media {

void FormatCloser::operator()(AVFormatContext* format) const { avformat_close_input(&format); }

FormatHandle openMediaFile(const std::string& utf8Path) {
    struct stat info {};
    if (utf8Path.empty() || ::stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size == 0)
        return nullptr;
    // The "file:" prefix keeps a name such as "a:b.mkv" from being read as a protocol.
    const std::string url = "file:" + utf8Path;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    FormatHandle format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return nullptr;
    return format;
}

} // namespace velmora::media
