#include "platform/media/stream_facts.h"

#include "platform/media/av_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <string_view>
#include <vector>

namespace velmora::media {

namespace {

bool isPicture(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool isTimed(const AVStream* stream) {
    return isPicture(stream) || stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

CodedStream coded(const AVStream* stream) {
    CodedStream out;
    out.codec = avcodec_get_name(stream->codecpar->codec_id);
    if (const char* profile =
            avcodec_profile_name(stream->codecpar->codec_id, stream->codecpar->profile))
        out.profile = profile;
    out.bFrames = stream->codecpar->video_delay > 0;
    return out;
}

// Every packet's end, per stream, from its first start: what the decoder would play.
std::int64_t demuxedLengthMs(AVFormatContext* format) {
    std::vector<std::int64_t> first(format->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::int64_t> last(format->nb_streams, AV_NOPTS_VALUE);
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return -1;
    while (av_read_frame(format, packet) >= 0) {
        const unsigned i = unsigned(packet->stream_index);
        const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (i < format->nb_streams && at != AV_NOPTS_VALUE && isTimed(format->streams[i])) {
            if (first[i] == AV_NOPTS_VALUE || at < first[i])
                first[i] = at;
            const std::int64_t end = at + std::max<std::int64_t>(packet->duration, 0);
            if (last[i] == AV_NOPTS_VALUE || end > last[i])
                last[i] = end;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    std::int64_t longest = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (first[i] != AV_NOPTS_VALUE)
            longest = std::max(longest, av_rescale_q(last[i] - first[i],
                                                     format->streams[i]->time_base, {1, 1000}));
    return longest;
}

} // namespace

std::optional<StreamFacts> readStreamFacts(const std::string& utf8Path) {
    FormatHandle format = openMediaFile(utf8Path);
    if (!format)
        return std::nullopt;
    StreamFacts facts;
    facts.container = format->iformat->name;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!facts.sound && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            facts.sound = coded(stream);
        else if (!facts.picture && isPicture(stream))
            facts.picture = coded(stream);
    }
    return facts;
}

std::int64_t decodedLengthMs(const std::string& utf8Path) {
    FormatHandle format = openMediaFile(utf8Path);
    if (!format)
        return -1;
    // A length from the bit rate is the first frame's rate times the file's size: a VBR file
    // without its frame count is misjudged by far.
    // An MP3's frame count is a header that outlives a cut: its frames, cheap to walk, are
    // counted instead.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE ||
        format->duration == AV_NOPTS_VALUE || format->duration <= 0 ||
        std::string_view(format->iformat->name) == "mp3")
        return demuxedLengthMs(format.get());
    std::int64_t longest = av_rescale(format->duration, 1000, AV_TIME_BASE);
    // The container's own length may leave out a track that runs longer.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (isTimed(stream) && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest =
                std::max(longest, av_rescale_q(stream->duration, stream->time_base, {1, 1000}));
    }
    return longest;
}

} // namespace velmora::media
