/*
 * Wraps the FFmpeg calls the media layer repeats: opening a local file as a demuxer, naming and
 * picking streams, opening a stream's decoder and making a channel layout usable. FormatHandle and
 * CodecHandle own what openMediaFile and openStreamDecoder build, so each early return frees the
 * context made so far. findStream relies on streamIdOf for the IDs it matches and on isKind to
 * skip cover art and streams with no decoder.
 */
#include "platform/media/av_util.h"

#include "platform/media/media_info.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace velmora::media {

// avformat_close_input takes the address of a pointer, so the deleter hands over the address of
// its own copy.
void FormatCloser::operator()(AVFormatContext* format) const {
    avformat_close_input(&format);
}

FormatHandle openMediaFile(const std::string& utf8Path) {
    struct stat info {};
    // Empty paths, folders, pipes, devices and empty files are turned away before FFmpeg sees
    // them.
    if (utf8Path.empty() || ::stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size == 0)
        return nullptr;
    // The "file:" prefix keeps a name such as "a:b.mkv" from being read as a protocol.
    const std::string url = "file:" + utf8Path;
    AVDictionary* options = nullptr;
    // Limits every open FFmpeg makes for this input, including any the demuxer makes on its own,
    // to the file protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it is freed
    // whether or not the open succeeded.
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    // Owned from here, so the return below closes the input.
    FormatHandle format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return nullptr;
    return format;
}

std::uint32_t streamIdOf(const AVStream* stream) {
    // Example: a stream at index 2 whose container ID is 0 gets 3.
    return stream->id > 0 ? static_cast<std::uint32_t>(stream->id)
                          : static_cast<std::uint32_t>(stream->index) + 1;
}

namespace {

bool isKind(const AVStream* stream, AVMediaType kind) {
    return stream->codecpar->codec_type == kind &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
           avcodec_find_decoder(stream->codecpar->codec_id) != nullptr;
}

} // namespace

// Candidates are the indices of the program whose ID matches, or every stream when none matches.
// An exact ID match returns at once; otherwise the first usable candidate is remembered. A
// streamId of 0 never matches, so then only fallBack can give an answer.
int findStream(const AVFormatContext* format, AVMediaType kind, std::uint32_t programId,
               std::uint32_t streamId, bool fallBack) {
    std::vector<int> candidates;
    for (unsigned p = 0; p < format->nb_programs; ++p) {
        const AVProgram* program = format->programs[p];
        if (static_cast<std::uint32_t>(program->id) == programId) {
            candidates.assign(program->stream_index,
                              program->stream_index + program->nb_stream_indexes);
            break;
        }
    }
    if (candidates.empty())
        for (unsigned i = 0; i < format->nb_streams; ++i)
            candidates.push_back(static_cast<int>(i));
    int first = -1;
    for (int index : candidates) {
        // Program entries are checked against nb_streams before streams is indexed.
        if (index < 0 || static_cast<unsigned>(index) >= format->nb_streams ||
            !isKind(format->streams[index], kind))
            continue;
        if (streamId != 0 && streamIdOf(format->streams[index]) == streamId)
            return index;
        if (first < 0)
            first = index;
    }
    // -1 when no stream of the kind is usable, or when fallBack is off and no stream carries the
    // ID.
    return fallBack ? first : -1;
}

void CodecContextFree::operator()(AVCodecContext* codec) const {
    avcodec_free_context(&codec);
}

CodecHandle openStreamDecoder(const AVStream* stream, int threads, AVDictionary** options) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecHandle codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return nullptr;
    // The decoder reads packet timestamps in the stream's own units.
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = threads;
    if (avcodec_open2(codec.get(), decoder, options) < 0)
        return nullptr;
    return codec;
}

double programLength(const ProgramInfo& program) {
    // Only the first stream of each kind is looked at.
    const double video = program.video.empty() ? 0.0 : program.video.front().seconds;
    const double audio = program.audio.empty() ? 0.0 : program.audio.front().seconds;
    return std::max(video, audio);
}

AVChannelLayout usableLayout(const AVChannelLayout& layout) {
    AVChannelLayout usable{};
    // An unordered or invalid layout is replaced by the default layout for its channel count, with
    // at least one channel when the count is 0 or less.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0)
        av_channel_layout_default(&usable, std::max(layout.nb_channels, 1));
    else
        av_channel_layout_copy(&usable, &layout);
    return usable;
}

} // namespace velmora::media
