/*
 * Describes a media file through FFmpeg: its programs, each with the video, audio and subtitle
 * streams the demuxer reports, their lengths and display names. describeFormat builds the
 * description from an opened format context; KYXGetMediaFileInfo hands it out as a raw pointer
 * that KYXReleaseMediaFileInfo frees. isCompleteMediaFile uses the same description, then checks
 * the demuxer's index against the file's size.
 */
#include "platform/media/media_info.h"

#include "platform/media/av_util.h"
#include "platform/media/wide_path.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace velmora::media {

namespace {

std::wstring streamName(const AVStream* stream) {
    // Keys are tried in this order and the first usable value wins: a stream with no title,
    // handler_name "SoundHandler" and language "eng" is named "eng"; one with none usable gets an
    // empty name.
    for (const char* key : {"title", "handler_name", "language"}) {
        const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
        if (entry && entry->value && *entry->value) {
            // The muxers' default handler names say nothing to a user.
            const std::string value = entry->value;
            if (std::string(key) == "handler_name" &&
                (value == "SoundHandler" || value == "VideoHandler" || value == "SubtitleHandler"))
                continue;
            // "und" is the muxers' word for no language: no name says that better.
            if (std::string(key) == "language" && value == "und")
                continue;
            return utf8ToWide(value);
        }
    }
    return {};
}

double streamSeconds(const AVFormatContext* format, const AVStream* stream) {
    // The stream's duration is counted in its own time base: 900000 ticks at 1/90000 is 10 s. The
    // container's duration, used next, is in AV_TIME_BASE units (microseconds).
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    return 0.0;
}

void addStream(ProgramInfo& program, const AVFormatContext* format, unsigned index) {
    const AVStream* stream = format->streams[index];
    StreamInfo info;
    info.id = streamIdOf(stream);
    info.fourCC = stream->codecpar->codec_tag;
    info.seconds = streamSeconds(format, stream);
    info.name = streamName(stream);
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // Cover art is a picture, not a video stream.
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            program.video.push_back(std::move(info));
        break;
    case AVMEDIA_TYPE_AUDIO:
        program.audio.push_back(std::move(info));
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        program.subtitles.push_back(std::move(info));
        break;
    // Data and attachment streams are not listed.
    default:
        break;
    }
}

bool hasStreams(const ProgramInfo& program) {
    return !program.video.empty() || !program.audio.empty() || !program.subtitles.empty();
}

} // namespace

std::unique_ptr<MediaFileInfo> describeFormat(const AVFormatContext* format) {
    auto info = std::make_unique<MediaFileInfo>();
    // With programs, each stream is filed under every program that names it, and indexes past
    // nb_streams are skipped. Programs left with no listed stream are dropped.
    if (format->nb_programs > 0) {
        for (unsigned p = 0; p < format->nb_programs; ++p) {
            const AVProgram* source = format->programs[p];
            ProgramInfo program;
            program.id = static_cast<std::uint32_t>(source->id);
            for (unsigned i = 0; i < source->nb_stream_indexes; ++i)
                if (source->stream_index[i] < format->nb_streams)
                    addStream(program, format, source->stream_index[i]);
            if (hasStreams(program))
                info->programs.push_back(std::move(program));
        }
    } else {
        // Without programs, all streams go into one program whose ID stays 0.
        ProgramInfo program;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            addStream(program, format, i);
        if (hasStreams(program))
            info->programs.push_back(std::move(program));
    }
    return info;
}

MediaFileInfo* KYXGetMediaFileInfo(const wchar_t* path, int flags) {
    const std::optional<std::string> utf8 = widePathToUtf8(path);
    if (!utf8)
        return nullptr;
    FormatHandle format = openMediaFile(*utf8);
    if (!format)
        return nullptr;
    std::unique_ptr<MediaFileInfo> info = describeFormat(format.get());
    // A file that opens but has nothing to show or hear answers null, as an unreadable one does.
    if (info->programs.empty())
        return nullptr;
    return info.release();
}

bool isCompleteMediaFile(const std::string& utf8Path) {
    FormatHandle format = openMediaFile(utf8Path);
    if (!format || describeFormat(format.get())->programs.empty())
        return false;
    // avio_size answers a negative size when it cannot tell, and a file without an I/O context has
    // none; either way completeness cannot be judged, so the answer is false.
    const std::int64_t size = format->pb ? avio_size(format->pb) : -1;
    if (size <= 0)
        return false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        // Ordered by time, not by place in the file.
        for (int n = avformat_index_get_entries_count(stream) - 1; n >= 0; --n) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, n);
            // Entries without a byte position are passed over. For example, with a 1000-byte file,
            // a sample at 990 of size 20 ends at 1010 and marks the file as cut.
            if (entry && entry->pos >= 0 && entry->pos + entry->size > size)
                return false;
        }
    }
    return true;
}

void KYXReleaseMediaFileInfo(MediaFileInfo* info) {
    delete info;
}

} // namespace velmora::media
