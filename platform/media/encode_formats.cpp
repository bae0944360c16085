/*
 * Builds the list of containers and their encoders, keeping only encoders FFmpeg has, and finds an
 * encoder by codec FourCC. The list is built on first use and kept after that.
 */
#include "platform/media/encode_formats.h"

#include "platform/media/encode_param.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velmora::media {

namespace {

// Keeps the entries whose ffmpegName FFmpeg finds, in their given order, so a format can end up
// with no encoders.
std::vector<EncoderInfo> available(std::vector<EncoderInfo> wanted) {
    std::vector<EncoderInfo> found;
    for (EncoderInfo& encoder : wanted)
        if (avcodec_find_encoder_by_name(encoder.ffmpegName.c_str()))
            found.push_back(std::move(encoder));
    return found;
}

std::vector<FileFormatInfo> makeCatalogue() {
    std::vector<FileFormatInfo> formats;
    formats.push_back(
        {fourCC("mp4 "), available({{fourCC("mp4a"), L"AAC", "aac"}}),
         available({{fourCC("avc1"), L"H.264", "libx264"}, {fourCC("mp4v"), L"MPEG-4", "mpeg4"}})});
    formats.push_back({fourCC("mp3 "), available({{fourCC("mp3 "), L"MP3", "libmp3lame"}}), {}});
    return formats;
}

} // namespace

const std::vector<FileFormatInfo>& FCGetFileFormatInfos() {
    // The static is built once, on the first call, even across threads.
    static const std::vector<FileFormatInfo> formats = makeCatalogue();
    return formats;
}

const EncoderInfo* encoderForFourCC(std::uint32_t code) {
    for (const FileFormatInfo& format : FCGetFileFormatInfos()) {
        // Searches video before audio, and the first match wins. The returned pointer stays valid
        // because the catalogue never changes.
        for (const auto* list : {&format.video, &format.audio})
            for (const EncoderInfo& encoder : *list)
                if (encoder.fourCC == code)
                    return &encoder;
    }
    return nullptr;
}

} // namespace velmora::media
