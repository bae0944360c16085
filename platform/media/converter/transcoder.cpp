/*
 * Converts one task's source, either a media file or a DVD title read through its IFO, into an MP4
 * or an MP3, with pause, abort and progress going through Control. Job::run opens the input and
 * then the output, writing the header. pump then starts a reading thread that demuxes and decodes
 * into an eight-deep StepQueue, while the calling thread pops each step. It fits pictures into one
 * reusable YUV420P frame and resamples sound through a FIFO into frames the encoder's size. After
 * the source ends, pump looks for a cut file and flushes the encoders. run then writes the trailer
 * and patches any extra ID3 frames into the tag's padding. convert deletes a created output on
 * failure, and farconvoyConvert exposes it with C linkage.
 */
#include "platform/media/converter/transcoder.h"

#include "platform/media/converter/rate_ceiling.h"

#include "platform/foundation/reason.h"
#include "platform/media/av_util.h"
#include "platform/media/decoder_subtitles.h"
#include "platform/media/dvd_title_input.h"
#include "platform/media/encode_formats.h"
#include "platform/media/rotation.h"
#include "platform/media/timeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::converter {

namespace {

// Deleters for the unique_ptr types below, each handing its pointer to the matching FFmpeg release
// call.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
// Closes the output's AVIO only when the muxer writes a file and pb is still open. run closes pb
// itself after the trailer, and avio_closep nulls it, so this never closes it a second time.
struct OutputFree {
    void operator()(AVFormatContext* f) const {
        if (f && f->pb && !(f->oformat->flags & AVFMT_NOFILE))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using Codec = media::CodecHandle;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The most output frames holdPicture fills in one gap. At 25 fps, 60 frames is 2.4 seconds.
constexpr std::int64_t kMaxRepeats = 60;
// How FFmpeg names a picture of the front cover.
constexpr const char* kFrontCover = "Cover (front)";

// One thing the reading thread hands to the converting one.
struct Step {
    // End is pushed only once the source was read to its end and both decoders were flushed. A
    // queue closed without End tells pump the source was not read through.
    enum Kind { Video, Audio, Subtitle, End } kind;
    Frame frame{};   // a decoded picture or sound
    Packet packet{}; // a subtitle packet
};

// A short queue between the two threads: the reader waits while it is full (so a paused
// job stops reading too), and closing it releases both sides.
class StepQueue {
public:
    // Blocks while kDepth steps are waiting. Once the queue is closed it returns false, and the
    // step, with its frame or packet, is freed on return.
    bool push(Step step) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return steps_.size() < kDepth || closed_; });
        if (closed_)
            return false;
        steps_.push_back(std::move(step));
        changed_.notify_all();
        return true;
    }
    // Nothing once closed and empty.
    std::optional<Step> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !steps_.empty() || closed_; });
        // Steps still queued at close are handed out, so an End pushed just before close is not
        // lost.
        if (steps_.empty())
            return std::nullopt;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        changed_.notify_all();
        return step;
    }
    // One notify wakes both sides: a reader waiting for room in push and the converter waiting in
    // pop.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    // Small, so decoded frames do not pile up in memory, and a paused converter stops the reader
    // within eight steps.
    static constexpr std::size_t kDepth = 8;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool closed_ = false;
};

// One conversion, run once. task_ and control_ are references, so both must outlive the Job. run's
// steps must go in order: each depends on state that the one before sets.
class Job {
public:
    Job(const media::TaskItem& task, Control& control) : task_(task), control_(control) {}
    // makeResampler stores a copied layout in resampledLayout_, which may own memory. This
    // releases the last one.
    ~Job() { av_channel_layout_uninit(&resampledLayout_); }

    // Order matters: the header is written in openOutput, the trailer only after pump succeeds. pb
    // is closed, and so flushed, before writeOwnFrames reopens the file by path to patch it.
    // Progress reaches 100 only after all of this.
    bool run(std::string* error) {
        if (!openInput(error) || !openOutput(error))
            return false;
        if (!pump(error))
            return false;
        if (const int written = av_write_trailer(out_.get()); written < 0)
            return failWrite(error, "the output could not be finished", written);
        if (!(out_->oformat->flags & AVFMT_NOFILE))
            avio_closep(&out_->pb);
        if (!writeOwnFrames())
            return fail(error, "the output could not be finished");
        control_.finish();
        return true;
    }

    const std::string& outputPath() const { return outputPath_; }
    bool outputOpened() const { return outputOpened_; }

private:
    // The reason goes to the manager as a code with its values; the sentence, for whoever
    // reads the converter's log, stays here.
    static bool fail(std::string* error, const std::string& why,
                     const char* code = foundation::reason::kConvertFailed,
                     const QStringList& values = {}) {
        // The sentence goes to stderr only. The manager gets the code and values packed by
        // reason::make.
        std::fprintf(stderr, "conversion failed: %s\n", why.c_str());
        *error = foundation::reason::make(code, values).toStdString();
        return false;
    }
    // A write into the output that failed: a full disk or a name too long is named as such.
    bool failWrite(std::string* error, const std::string& why, int averror) {
        // The AVIO's own error replaces the code passed in, and the first failed packet write
        // (writeError_) replaces both. AVUNERROR turns the negative AVERROR into an errno. An
        // errno with no code of its own, or an averror of 0, falls back to kConvertFailed.
        if (out_ && out_->pb && out_->pb->error < 0)
            averror = out_->pb->error;
        if (writeError_ < 0)
            averror = writeError_;
        const QString code =
            averror < 0 ? foundation::reason::codeOfErrno(AVUNERROR(averror)) : QString();
        return code.isEmpty() ? fail(error, why) : fail(error, why, code.toLatin1().constData());
    }
    // One decimal, for the reason's values: 12.345 becomes "12.3".
    static QString secondsValue(double seconds) { return QString::number(seconds, 'f', 1); }

    // The task's stream; with ID 0 the program's first of the kind. A stream the task names
    // that the source does not hold is none: a disc may declare tracks its VOBs never carry.
    int streamOfProgram(AVMediaType kind, std::int32_t program, std::int32_t id) const {
        // The last argument is true only for ID 0, letting findStream take the program's first
        // stream of the kind.
        return media::findStream(in_, kind, std::uint32_t(program), std::uint32_t(id), id == 0);
    }

    bool openInput(std::string* error) {
        // Both paths are decoded from the task's fixed-size fields. A missing or empty one ends
        // the job before anything is opened.
        const auto source = media::taskPath(task_.szSourcePath, media::kTaskSourcePathUnits);
        const auto output = media::taskPath(task_.szOutputPath, media::kTaskOutputPathUnits);
        if (!source || source->empty() || !output || output->empty())
            return fail(error, "the task names no source or no output");
        outputPath_ = *output;
        sourcePath_ = *source;
        // A source ending in .IFO in any case is read as a DVD title. in_ then belongs to title_;
        // otherwise ownInput_ owns it, and in_ only borrows it.
        if (QString::fromStdString(*source).endsWith(".IFO", Qt::CaseInsensitive)) {
            std::string why;
            title_ = media::DvdTitleInput::open(*source, task_.nProgramID, &why);
            if (!title_)
                return fail(error, "the DVD title cannot be read: " + why);
            in_ = title_->format();
        } else {
            ownInput_ = media::openMediaFile(*source);
            in_ = ownInput_.get();
        }
        if (!in_)
            return fail(error, "the file cannot be opened as a picture or a sound");
        // Built on in_ and, for a DVD, given the title's pieces. readAndDecode passes every packet
        // through it before decoding.
        timeline_.emplace(in_);
        if (title_)
            timeline_->setPieces(title_->pieces());
        // start_time is in AV_TIME_BASE units (microseconds). A start of 1400000 gives an origin
        // of 1.4 s, which sourceSeconds subtracts so the output starts at 0.
        origin_ = in_->start_time != AV_NOPTS_VALUE ? double(in_->start_time) / AV_TIME_BASE : 0;
        const media::EncodeParam& p = task_.encodeParam;
        if (task_.bHasVideo && !p.bVideoDisable) {
            videoIndex_ =
                streamOfProgram(AVMEDIA_TYPE_VIDEO, task_.nProgramID, task_.nVideoStreamID);
            // With ID 0 (any first video stream), a source without video is converted without it.
            // Only a track that was named explicitly is an error.
            if (videoIndex_ < 0 && task_.nVideoStreamID != 0)
                return fail(error, "the chosen picture track is not in the source",
                            foundation::reason::kPictureTrackMissing);
            if (videoIndex_ >= 0 &&
                !(videoDecoder_ = media::openStreamDecoder(in_->streams[videoIndex_])))
                return fail(error, "the picture is in a format the converter cannot read",
                            foundation::reason::kUnreadableFormat);
            // The turn recorded on the stream, so scaleInto can lay the picture out upright.
            if (videoIndex_ >= 0)
                upright_.setTurn(media::uprightTurn(in_->streams[videoIndex_]));
            // Subtitles are looked at only with video, since they are burnt into the picture. A
            // named subtitle the source lacks is silently left out.
            if (task_.nSubtitleID != media::kNoSubtitle) {
                const int index =
                    streamOfProgram(AVMEDIA_TYPE_SUBTITLE, task_.nProgramID, task_.nSubtitleID);
                if (index >= 0) {
                    subtitleIndex_ = index;
                    subtitles_ = media::SubtitleTrack::open(
                        in_->streams[index], title_ ? title_->subtitlePalette() : "");
                }
            }
        }
        if (task_.bHasAudio && !p.bAudioDisable) {
            audioIndex_ =
                streamOfProgram(AVMEDIA_TYPE_AUDIO, task_.nAudioProgramID, task_.nAudioStreamID);
            // Converted without it, the title would come out silent and be called converted.
            if (audioIndex_ < 0 && task_.nAudioStreamID != 0)
                return fail(error, "the chosen sound track is not in the source",
                            foundation::reason::kSoundTrackMissing);
            if (audioIndex_ >= 0 &&
                !(audioDecoder_ = media::openStreamDecoder(in_->streams[audioIndex_])))
                return fail(error, "the sound is in a format the converter cannot read",
                            foundation::reason::kUnreadableFormat);
        }
        // Both kinds may have been disabled, missing or absent; with neither decoder there is
        // nothing to encode.
        if (!videoDecoder_ && !audioDecoder_)
            return fail(error, "the chosen program has nothing to convert");
        // Task length first, then the DVD title's length, else 0. At 0, setDone keeps the
        // percentage at 0 and leaves the time left unchanged.
        length_ = task_.dLength > 0 ? task_.dLength : title_ ? title_->seconds() : 0;
        return true;
    }

    bool openVideoEncoder(std::string* error) {
        const media::VideoParam& v = task_.encodeParam.video;
        const media::EncoderInfo* info = media::encoderForFourCC(v.dwFourCC);
        const AVCodec* codec =
            info ? avcodec_find_encoder_by_name(info->ffmpegName.c_str()) : nullptr;
        if (!codec)
            return fail(error, "no encoder for the video codec");
        // At least 16 and even, as YUV420P halves both chroma dimensions: 721 becomes 720, and 10
        // becomes 16.
        const int width = std::max(16, v.nWidth) & ~1;
        const int height = std::max(16, v.nHeight) & ~1;
        // No frame rate in the task means 25/1. rate_ then drives the time base, the GOP, frame
        // placement and the level choice.
        rate_ = av_d2q(v.dFrameRate > 0 ? v.dFrameRate : 25.0, 100000);
        videoEncoder_.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = videoEncoder_.get();
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // One time-base unit is one frame, so pts values are frame numbers, and nextVideoPts_
        // counts frames.
        c->time_base = av_inv_q(rate_);
        c->framerate = rate_;
        c->sample_aspect_ratio = {1, 1};
        c->bit_rate = v.nBitrate > 0 ? v.nBitrate : 0;
        // A keyframe at least every ten seconds: 250 frames at 25 fps.
        c->gop_size = int(std::lround(av_q2d(rate_) * 10));
        if (out_->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        // Only for libx264. The level and the rate ceiling must be on the context before
        // avcodec_open2 reads them.
        if (info->ffmpegName == "libx264") {
            av_dict_set(&options, "profile", "baseline", 0);
            av_dict_set(&options, "preset", "veryfast", 0);
            applyRateCeiling(c, av_q2d(rate_));
        }
        const int opened = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (opened < 0)
            return fail(error, "the video encoder cannot be opened");
        videoOut_ = avformat_new_stream(out_.get(), nullptr);
        // Copied after opening, so the parameters carry what opening produced, such as the global
        // header's extradata.
        avcodec_parameters_from_context(videoOut_->codecpar, c);
        videoOut_->time_base = c->time_base;
        videoOut_->avg_frame_rate = rate_;
        // The one frame every output picture is built in. paintBlack makes it writable first,
        // since the encoder may still hold a reference to the last one.
        scaled_.reset(av_frame_alloc());
        scaled_->format = c->pix_fmt;
        scaled_->width = width;
        scaled_->height = height;
        if (av_frame_get_buffer(scaled_.get(), 0) < 0)
            return fail(error, "out of memory");
        return true;
    }

    // Float where the encoder takes it: a downmix to whole numbers is scaled down so that no
    // sum can clip, leaving several channels folded into two far quieter than the source.
    static AVSampleFormat encoderSampleFormat(const AVCodec* codec) {
        // An encoder that lists no formats is assumed to take planar float.
        if (!codec->sample_fmts)
            return AV_SAMPLE_FMT_FLTP;
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)
                return *f;
        // No float format offered: the encoder's first listed one.
        return codec->sample_fmts[0];
    }

    bool openAudioEncoder(std::string* error) {
        const media::AudioParam& a = task_.encodeParam.audio;
        const media::EncoderInfo* info = media::encoderForFourCC(a.dwFourCC);
        const AVCodec* codec =
            info ? avcodec_find_encoder_by_name(info->ffmpegName.c_str()) : nullptr;
        if (!codec)
            return fail(error, "no encoder for the audio codec");
        audioEncoder_.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audioEncoder_.get();
        // Defaults: 44100 Hz and 128 kbit/s. Channels are clamped to 1 or 2, so a 6-channel
        // request gets the default stereo layout.
        c->sample_rate = a.nSampleRate > 0 ? a.nSampleRate : 44100;
        av_channel_layout_default(&c->ch_layout, std::clamp(a.nChannels, 1, 2));
        c->sample_fmt = encoderSampleFormat(codec);
        c->bit_rate = a.nBitrate > 0 ? a.nBitrate : 128000;
        c->time_base = {1, c->sample_rate};
        if (out_->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0)
            return fail(error, "the audio encoder cannot be opened");
        audioOut_ = avformat_new_stream(out_.get(), nullptr);
        avcodec_parameters_from_context(audioOut_->codecpar, c);
        audioOut_->time_base = c->time_base;
        // Sound that starts long after the picture is met past the probe, its format unknown
        // until its first frame: the resampler waits for that.
        fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 4096));
        return true;
    }

    // A resampler from that sound to the encoder's.
    bool makeResampler(int rate, int format, const AVChannelLayout& layout) {
        // `from` is a copy from usableLayout, and ownership passes to resampledLayout_ after the
        // old one is released. A rate of 0 or any failed setup leaves resampler_ null but still
        // records the format tried.
        AVCodecContext* c = audioEncoder_.get();
        AVChannelLayout from = media::usableLayout(layout);
        SwrContext* swr = nullptr;
        const bool made =
            rate > 0 &&
            swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &from,
                                AVSampleFormat(format), rate, 0, nullptr) >= 0 &&
            swr_init(swr) >= 0;
        if (!made)
            swr_free(&swr);
        resampler_.reset(made ? swr : nullptr);
        resampledRate_ = rate;
        resampledFormat_ = format;
        av_channel_layout_uninit(&resampledLayout_);
        resampledLayout_ = from;
        return made;
    }

    // Joined recordings change rate, sample format or channels midway: the sound the old
    // resampler holds is kept, and a new one takes the new format.
    bool followFormat(const AVFrame* frame) {
        // The temporary layout is released before returning on every path.
        AVChannelLayout layout = media::usableLayout(frame->ch_layout);
        const bool same = resampler_ && frame->sample_rate == resampledRate_ &&
                          frame->format == resampledFormat_ &&
                          av_channel_layout_compare(&layout, &resampledLayout_) == 0;
        av_channel_layout_uninit(&layout);
        if (same)
            return true;
        // Before switching, the old resampler's buffered samples are flushed into the FIFO, so a
        // change of format loses no sound.
        if (resampler_ && !convertAudio(nullptr, 0))
            return false;
        if (makeResampler(frame->sample_rate, frame->format, frame->ch_layout))
            return true;
        // Makes pump report kUnreadableFormat instead of a plain encoding failure.
        soundUnreadable_ = true;
        return false;
    }

    bool openOutput(std::string* error) {
        // An MP3 task gets the mp3 muxer, and the video encoder is opened only for mp4, so an MP3
        // never carries video.
        const char* muxer = toMp3() ? "mp3" : "mp4";
        AVFormatContext* out = nullptr;
        if (avformat_alloc_output_context2(&out, nullptr, muxer, outputPath_.c_str()) < 0)
            return fail(error, "no muxer");
        out_.reset(out);
        if (videoDecoder_ && std::string(muxer) == "mp4" && !openVideoEncoder(error))
            return false;
        if (audioDecoder_ && !openAudioEncoder(error))
            return false;
        if (!videoEncoder_ && !audioEncoder_)
            return fail(error, "the output would hold nothing");
        copyTags();
        const AVStream* cover = coverOf(in_);
        AVStream* coverOut = cover ? avformat_new_stream(out_.get(), nullptr) : nullptr;
        if (coverOut) {
            // codec_tag 0 lets the output muxer pick its own tag for the copied picture.
            avcodec_parameters_copy(coverOut->codecpar, cover->codecpar);
            coverOut->codecpar->codec_tag = 0;
            coverOut->disposition = AV_DISPOSITION_ATTACHED_PIC;
            coverOut->time_base = cover->time_base;
            // The picture's kind goes into MP3's frame: one that does not say is the front.
            const AVDictionaryEntry* kind = av_dict_get(cover->metadata, "comment", nullptr, 0);
            av_dict_set(&coverOut->metadata, "comment", kind ? kind->value : kFrontCover, 0);
        }
        // Built before the header so that metadata_header_padding leaves exactly that many bytes
        // free in the ID3 tag for writeOwnFrames. Non-empty only for MP3, the only case where
        // copyTags fills id3Frames_.
        id3Extra_ = ownFrames();
        if (!id3Extra_.empty())
            out_->metadata_header_padding = int(id3Extra_.size());
        // outputOpened_ is set only after the file exists, so convert deletes only an output this
        // job created.
        if (const int opened = avio_open(&out_->pb, outputPath_.c_str(), AVIO_FLAG_WRITE);
            opened < 0)
            return failWrite(error, "the output file cannot be created", opened);
        outputOpened_ = true;
        if (const int header = avformat_write_header(out_.get(), nullptr); header < 0)
            return failWrite(error, "the output header cannot be written", header);
        // The picture goes first: the MP3 muxer holds the sound back until it has it.
        if (coverOut) {
            // A copy, so the packet written never touches the input's attached picture. Its pts
            // and dts are 0.
            Packet picture(av_packet_clone(&cover->attached_pic));
            if (!picture)
                return fail(error, "out of memory");
            picture->stream_index = coverOut->index;
            picture->pts = picture->dts = 0;
            if (av_interleaved_write_frame(out_.get(), picture.get()) < 0)
                return fail(error, "the cover cannot be written");
        }
        return true;
    }

    // Decided from the task's fourCC alone, for both the muxer and which tags are held back.
    bool toMp3() const { return task_.encodeParam.dwFourCC == media::fourCC("mp3 "); }

    // The source's tags, from the file or, as Ogg keeps them, from the sound's stream. MP3's
    // muxer would write a compilation flag, comment and lyrics as user text frames no player
    // reads: those wait for the file's end, to go into their own frames.
    void copyTags() {
        // For each key, the file's tag comes first, then the sound stream's. A missing or empty
        // value is skipped.
        static const char* const kKeys[] = {"title",    "artist",      "album",   "album_artist",
                                            "composer", "genre",       "track",   "disc",
                                            "date",     "compilation", "comment", "lyrics"};
        const AVStream* sound = audioIndex_ >= 0 ? in_->streams[audioIndex_] : nullptr;
        for (const char* key : kKeys) {
            const AVDictionaryEntry* entry = av_dict_get(in_->metadata, key, nullptr, 0);
            if (!entry && sound)
                entry = av_dict_get(sound->metadata, key, nullptr, 0);
            if (!entry || !entry->value || !*entry->value)
                continue;
            if (toMp3() && ownFrame(key))
                id3Frames_.emplace_back(key, entry->value);
            else
                av_dict_set(&out_->metadata, key, entry->value, 0);
        }
        // The output's own name may be numbered apart from another's: an untitled source
        // lends its name, which readers would otherwise take from the file's.
        if (!title_ && !av_dict_get(out_->metadata, "title", nullptr, 0)) {
            const QString name = QFileInfo(QString::fromStdString(sourcePath_)).completeBaseName();
            if (!name.isEmpty())
                av_dict_set(&out_->metadata, "title", name.toUtf8().constData(), 0);
        }
    }

    // The keys held back for their own ID3 frames; only copyTags consults it, and only for MP3.
    static bool ownFrame(const char* key) {
        return std::strcmp(key, "compilation") == 0 || std::strcmp(key, "comment") == 0 ||
               std::strcmp(key, "lyrics") == 0;
    }

    // A syncsafe number of ID3v2.4: seven bits a byte.
    static std::uint32_t syncsafe(const unsigned char* bytes) {
        // Example: bytes 00 00 02 01 give 2 << 7 | 1 = 257.
        return std::uint32_t(bytes[0] & 0x7F) << 21 | std::uint32_t(bytes[1] & 0x7F) << 14 |
               std::uint32_t(bytes[2] & 0x7F) << 7 | std::uint32_t(bytes[3] & 0x7F);
    }

    // The frames MP3's muxer cannot write, in UTF-8, their language unknown.
    std::string ownFrames() const {
        std::string frames;
        for (const auto& [key, value] : id3Frames_) {
            // Each frame is a 4-byte ID, a syncsafe body size, two zero flag bytes, then the body.
            // A compilation "1" has a 2-byte body, so its whole frame is 12 bytes. COMM and USLT
            // bodies also carry the language and a terminated empty description.
            const char* id = key == "compilation" ? "TCMP" : key == "comment" ? "COMM" : "USLT";
            std::string body(1, '\x03'); // UTF-8
            if (key != "compilation")
                body += std::string("XXX\0", 4); // language, then an empty description
            body += value;
            const auto n = std::uint32_t(body.size());
            // The inverse of syncsafe: seven bits a byte, most significant first.
            const char size[4] = {char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F),
                                  char(n & 0x7F)};
            frames += std::string(id, 4) + std::string(size, 4) + std::string(2, '\0') + body;
        }
        return frames;
    }

    // Puts those frames into the padding the muxer left for them at the end of its tag, past
    // its own frames; the file is not moved.
    bool writeOwnFrames() {
        if (id3Extra_.empty())
            return true;
        // Reopened by path after pb was closed; O_NOFOLLOW refuses a symbolic link put at that
        // name.
        const int fd = ::open(outputPath_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        bool ok = false;
        unsigned char header[10];
        // Only an ID3v2.4 tag is patched; any other header leaves ok false, and run fails the job.
        if (::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
            std::memcmp(header, "ID3\x04", 4) == 0) {
            // The tag ends 10 bytes of header plus its syncsafe size. The walk skips each frame by
            // its 10-byte header plus its size and stops at the first zero byte, where padding
            // begins.
            const std::uint64_t end = 10 + std::uint64_t(syncsafe(header + 6));
            std::uint64_t at = 10;
            unsigned char frame[10] = {};
            while (at + 10 <= end && ::pread(fd, frame, 10, off_t(at)) == 10 && frame[0] != 0)
                at += 10 + std::uint64_t(syncsafe(frame + 4));
            // Written only if every extra frame fits in the padding before the tag's end.
            ok = at + id3Extra_.size() <= end && ::pwrite(fd, id3Extra_.data(), id3Extra_.size(),
                                                          off_t(at)) == ssize_t(id3Extra_.size());
        }
        // A failed close also fails, since it can report a write that did not reach the file.
        return ::close(fd) == 0 && ok;
    }

    // The still picture the source carries as its cover, in a form both muxers take: the
    // front cover where the pictures say which is which, else the first.
    static const AVStream* coverOf(const AVFormatContext* format) {
        // Only MJPEG or PNG pictures with data qualify. A front cover wins at once; otherwise the
        // first one met is used.
        const AVStream* first = nullptr;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            const AVCodecID codec = stream->codecpar->codec_id;
            if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
                stream->attached_pic.size <= 0 ||
                (codec != AV_CODEC_ID_MJPEG && codec != AV_CODEC_ID_PNG))
                continue;
            const AVDictionaryEntry* kind = av_dict_get(stream->metadata, "comment", nullptr, 0);
            if (kind && std::strcmp(kind->value, kFrontCover) == 0)
                return stream;
            if (!first)
                first = stream;
        }
        return first;
    }

    // Drains every packet the encoder has ready. EAGAIN and EOF both mean nothing more for now.
    // Timestamps move from the encoder's time base to the stream's. Only the first failed write is
    // kept in writeError_, for failWrite.
    bool writePackets(AVCodecContext* encoder, AVStream* stream) {
        Packet packet(av_packet_alloc());
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int written = av_interleaved_write_frame(out_.get(), packet.get());
                written < 0) {
                if (writeError_ == 0)
                    writeError_ = written;
                return false;
            }
        }
    }

    // A null frame starts the encoder's flush, as pump does at the end.
    bool encodeVideo(AVFrame* frame) {
        if (avcodec_send_frame(videoEncoder_.get(), frame) < 0)
            return false;
        return writePackets(videoEncoder_.get(), videoOut_);
    }

    // Seconds from the source's start; none when the frame carries no timestamp.
    std::optional<double> sourceSeconds(const AVFrame* frame, const AVStream* stream) const {
        // best_effort_timestamp is the decoder's guess where pts is missing. The result can be
        // negative for a frame before the container's start.
        const std::int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return std::nullopt;
        return double(ts) * av_q2d(stream->time_base) - origin_;
    }

    double frameSeconds(const AVFrame* frame, const AVStream* stream) const {
        // -1 stands for no timestamp. handleVideoFrame takes any negative time, real or not, as
        // missing.
        return sourceSeconds(frame, stream).value_or(-1);
    }

    bool paintBlack() {
        AVFrame* out = scaled_.get();
        if (av_frame_make_writable(out) < 0)
            return false;
        // Y 16 and Cb/Cr 128 is black in video range. The chroma planes have half the rows.
        std::memset(out->data[0], 16, std::size_t(out->linesize[0]) * out->height);
        std::memset(out->data[1], 128, std::size_t(out->linesize[1]) * (out->height / 2));
        std::memset(out->data[2], 128, std::size_t(out->linesize[2]) * (out->height / 2));
        return true;
    }

    // Fit inside the output frame keeping the picture's aspect, turned upright; the rest
    // stays black.
    bool scaleInto(const std::uint8_t* const* data, const int* linesize, int width, int height,
                   AVPixelFormat format, AVRational aspect) {
        AVFrame* out = scaled_.get();
        // The fit is recomputed only when the input size changes. Example: 640x480 out with a 16:9
        // display is 640 by round(640 / 1.778) = 360, so it fits, and later centering puts 60
        // black rows above and below.
        if (width != inWidth_ || height != inHeight_) {
            const double display = media::uprightAspect(width, height, aspect, upright_.turn());
            int w = out->width, h = int(std::lround(out->width / display));
            if (h > out->height) {
                h = out->height;
                w = int(std::lround(out->height * display));
            }
            fitWidth_ = std::max(2, w & ~1);
            fitHeight_ = std::max(2, h & ~1);
            inWidth_ = width;
            inHeight_ = height;
        }
        // Black borders, then the picture in the middle.
        if (!paintBlack())
            return false;
        // Offsets are even so the chroma planes, at half resolution, start at x / 2 and y / 2
        // exactly.
        const int x = ((out->width - fitWidth_) / 2) & ~1;
        const int y = ((out->height - fitHeight_) / 2) & ~1;
        std::uint8_t* const planes[4] = {out->data[0] + y * out->linesize[0] + x,
                                         out->data[1] + (y / 2) * out->linesize[1] + x / 2,
                                         out->data[2] + (y / 2) * out->linesize[2] + x / 2,
                                         nullptr};
        return upright_.scale(data, linesize, width, height, format, planes, out->linesize,
                              fitWidth_, fitHeight_, AV_PIX_FMT_YUV420P);
    }

    bool handleVideoFrame(AVFrame* frame) {
        const AVStream* stream = in_->streams[videoIndex_];
        double seconds = frameSeconds(frame, stream);
        if (seconds < 0)
            seconds = lastVideoSeconds_ + 1 / av_q2d(rate_);
        lastVideoSeconds_ = seconds;
        // done_ is the furthest second reached by video or sound. It drives progress and the cut
        // checks in pump.
        done_ = std::max(done_, seconds);
        // Frame-rate change: the output frames this input frame covers.
        const std::int64_t target = std::llround(seconds * av_q2d(rate_));
        if (target < nextVideoPts_)
            return true;
        if (!holdPicture(target))
            return false;
        bool ok;
        if (subtitles_) {
            // Subtitles are blended in BGRA at the source size, with point sampling so the copy is
            // exact. The buffers are rebuilt whenever the source size changes.
            if (!bgra_ || bgra_->width != frame->width || bgra_->height != frame->height) {
                bgra_.reset(av_frame_alloc());
                bgra_->format = AV_PIX_FMT_BGRA;
                bgra_->width = frame->width;
                bgra_->height = frame->height;
                if (av_frame_get_buffer(bgra_.get(), 0) < 0)
                    return false;
                toBgra_.reset(sws_getContext(
                    frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
            }
            if (!toBgra_ || av_frame_make_writable(bgra_.get()) < 0)
                return false;
            sws_scale(toBgra_.get(), frame->data, frame->linesize, 0, frame->height, bgra_->data,
                      bgra_->linesize);
            subtitles_->blend(bgra_->data[0], frame->width, frame->height, bgra_->linesize[0],
                              seconds);
            ok = scaleInto(bgra_->data, bgra_->linesize, frame->width, frame->height,
                           AV_PIX_FMT_BGRA, media::shownSampleAspect(in_, stream, frame));
        } else {
            ok = scaleInto(frame->data, frame->linesize, frame->width, frame->height,
                           AVPixelFormat(frame->format),
                           media::shownSampleAspect(in_, stream, frame));
        }
        if (!ok)
            return false;
        scaled_->pts = target;
        // Frames whose target falls below this are dropped, so output pts only go up.
        nextVideoPts_ = target + 1;
        return encodeVideo(scaled_.get());
    }

    // Fills the output frames before `target` with the last picture, or black before the
    // first, so the video starts at 0 beside the sound on a player that ignores edit lists and
    // no picture shows before its time. The repeats are bounded (a jump in the source's clock
    // is no gap): the container holds the last one over the rest.
    bool holdPicture(std::int64_t target) {
        // Before the first picture, scaled_ is painted black. Later, it still holds the last
        // picture, so repeats show it. Example: nextVideoPts_ 100 and target 1000 fill frames 100
        // to 159 only, and the new picture then goes out at 1000.
        if (target <= nextVideoPts_)
            return true;
        if (nextVideoPts_ == 0 && !paintBlack())
            return false;
        const std::int64_t end = std::min(target, nextVideoPts_ + kMaxRepeats);
        for (; nextVideoPts_ < end; ++nextVideoPts_) {
            scaled_->pts = nextVideoPts_;
            if (!encodeVideo(scaled_.get()))
                return false;
        }
        return true;
    }

    // Sends FIFO samples to the encoder in its frame size, or 1024 for an encoder with a variable
    // size. flush also sends the short remainder. pts counts samples, matching the time base of
    // 1/sample_rate.
    bool drainFifo(bool flush) {
        AVCodecContext* c = audioEncoder_.get();
        const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
               (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
            Frame frame(av_frame_alloc());
            frame->nb_samples = count;
            frame->format = c->sample_fmt;
            frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0 ||
                av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count) <
                    count)
                return false;
            frame->pts = audioPts_;
            audioPts_ += count;
            if (avcodec_send_frame(c, frame.get()) < 0 || !writePackets(c, audioOut_))
                return false;
        }
        return true;
    }

    // Silence goes through the FIFO in 4096-sample chunks, so it joins the sound's framing. It is
    // counted in audioWritten_, so placeAudio sees it.
    bool writeSilence(std::int64_t count) {
        AVCodecContext* c = audioEncoder_.get();
        const int chunk = 4096;
        std::uint8_t** samples = nullptr;
        if (av_samples_alloc_array_and_samples(&samples, nullptr, c->ch_layout.nb_channels, chunk,
                                               c->sample_fmt, 0) < 0)
            return false;
        av_samples_set_silence(samples, 0, chunk, c->ch_layout.nb_channels, c->sample_fmt);
        bool ok = true;
        while (ok && count > 0) {
            const int n = int(std::min<std::int64_t>(count, chunk));
            ok = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(samples), n) == n &&
                 drainFifo(false);
            count -= n;
            audioWritten_ += n;
        }
        av_freep(&samples[0]);
        av_freep(&samples);
        return ok;
    }

    // Output samples to drop from the front of this frame (an overlap), after filling any
    // silence before it (a late start or a gap): the sound stays where the source puts it,
    // without relying on the player honouring edit lists.
    std::int64_t placeAudio(const AVFrame* frame, bool* ok) {
        // placed is where the next output sample will land: samples already written, plus what the
        // resampler still buffers, plus the jumps so far. placeSound is told whether this is the
        // first frame placed. A frame with no timestamp is neither placed nor trimmed.
        const std::optional<double> at = sourceSeconds(frame, in_->streams[audioIndex_]);
        if (!at)
            return 0;
        done_ = std::max(done_, *at);
        const int rate = audioEncoder_->sample_rate;
        const std::int64_t placed =
            audioWritten_ + swr_get_delay(resampler_.get(), rate) + audioShift_;
        const media::SoundPlace place = media::placeSound(placed, *at, rate, !soundPlaced_);
        soundPlaced_ = true;
        audioShift_ += place.jump;
        if (place.silence > 0)
            *ok = writeSilence(place.silence);
        return place.drop;
    }

    bool handleAudioFrame(AVFrame* frame) {
        // A null frame is the final flush. Only non-empty frames can change the resampler.
        if (frame && frame->nb_samples > 0 && !followFormat(frame))
            return false;
        // Reached only with a null or empty frame before any sound arrived; that is not a failure.
        if (!resampler_)
            return frame == nullptr || frame->nb_samples == 0; // no sound met yet
        bool ok = true;
        const std::int64_t skip = frame ? placeAudio(frame, &ok) : 0;
        if (!ok || !convertAudio(frame, skip))
            return false;
        // The FIFO's short remainder is sent only on the final flush.
        return drainFifo(frame == nullptr);
    }

    // Resamples the frame (null: what the resampler still holds) into the FIFO, less `skip`
    // samples from its front.
    bool convertAudio(const AVFrame* frame, std::int64_t skip) {
        AVCodecContext* c = audioEncoder_.get();
        // swr_get_out_samples estimates the output, with 256 more as margin. A null frame asks for
        // what the resampler still holds.
        const int capacity =
            int(swr_get_out_samples(resampler_.get(), frame ? frame->nb_samples : 0)) + 256;
        std::uint8_t** samples = nullptr;
        if (av_samples_alloc_array_and_samples(&samples, nullptr, c->ch_layout.nb_channels,
                                               capacity, c->sample_fmt, 0) < 0)
            return false;
        const int converted =
            swr_convert(resampler_.get(), samples, capacity,
                        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                        frame ? frame->nb_samples : 0);
        bool ok;
        ok = converted >= 0;
        // No more than was converted can be dropped from the front.
        const int dropped = ok ? int(std::min<std::int64_t>(skip, converted)) : 0;
        const int kept = converted - dropped;
        if (ok && kept > 0) {
            const bool planar = av_sample_fmt_is_planar(c->sample_fmt);
            const int channels = c->ch_layout.nb_channels;
            // Bytes to skip per dropped sample in each data pointer. Interleaved stereo float is 4
            // x 2 = 8 bytes; planar float is 4 in each plane.
            const int step = av_get_bytes_per_sample(c->sample_fmt) * (planar ? 1 : channels);
            std::vector<void*> from(std::size_t(planar ? channels : 1));
            for (std::size_t i = 0; i < from.size(); ++i)
                from[i] = samples[i] + std::ptrdiff_t(dropped) * step;
            ok = av_audio_fifo_write(fifo_.get(), from.data(), kept) == kept;
            audioWritten_ += kept;
        }
        av_freep(&samples[0]);
        av_freep(&samples);
        return ok;
    }

    // The reading thread: demuxes and decodes, handing frames and subtitle packets on in the
    // order met, so that decoding overlaps scaling and encoding; ends with an End item.
    void readAndDecode() {
        // Runs on its own thread and writes only readError_ and the queue; pump reads readError_
        // only after joining it.
        Packet packet(av_packet_alloc());
        bool ok = true;
        int got = 0;
        while (ok && (got = av_read_frame(in_, packet.get())) >= 0) {
            timeline_->place(packet.get());
            // A stream is decoded only if its encoder exists, so an MP3 output ignores the
            // source's video.
            if (packet->stream_index == videoIndex_ && videoEncoder_) {
                ok = decodeInto(videoDecoder_.get(), packet.get(), Step::Video);
            } else if (packet->stream_index == audioIndex_ && audioEncoder_) {
                ok = decodeInto(audioDecoder_.get(), packet.get(), Step::Audio);
            } else if (packet->stream_index == subtitleIndex_ && subtitles_) {
                Step step{Step::Subtitle};
                step.packet.reset(av_packet_clone(packet.get()));
                ok = steps_.push(std::move(step));
            }
            av_packet_unref(packet.get());
        }
        // A read error or a cut file is not the end of the source.
        if (ok && got != AVERROR_EOF)
            readError_ = got;
        else if (ok && in_->pb && in_->pb->error < 0)
            readError_ = in_->pb->error;
        // On a read error the decoders are not flushed and no End is sent. pump then sees the
        // queue end without End and reports kUnreadablePast.
        if (readError_ < 0) {
            steps_.close();
            return;
        }
        // A null packet flushes each decoder's remaining frames into the queue.
        if (ok && videoEncoder_)
            ok = decodeInto(videoDecoder_.get(), nullptr, Step::Video);
        if (ok && audioEncoder_)
            ok = decodeInto(audioDecoder_.get(), nullptr, Step::Audio);
        if (ok)
            steps_.push(Step{Step::End});
        steps_.close();
    }

    // False once the converting side has stopped taking.
    bool decodeInto(AVCodecContext* decoder, const AVPacket* packet, Step::Kind kind) {
        // A failed send of a real packet skips that packet. On a flush it goes on to drain what is
        // left.
        if (avcodec_send_packet(decoder, packet) < 0 && packet)
            return true; // a damaged packet is skipped
        for (;;) {
            Step step{kind};
            step.frame.reset(av_frame_alloc());
            if (!step.frame || avcodec_receive_frame(decoder, step.frame.get()) < 0)
                return true; // wants more, ended, or a damaged frame
            if (!steps_.push(std::move(step)))
                return false;
        }
    }

    // Example: ("the source ends at ", 12.34) gives "the source ends at 12.3 s".
    static std::string secondsText(const char* before, double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        return before + std::string(text);
    }

    // A file's header may round its length, and the last frame starts before the end; more
    // missing than this, however long the file, is a cut.
    static constexpr double kCutSlackSeconds = 1.0;

    // The length the file's header gives for the streams converted; 0 when it gives none
    // (a length guessed from the last timestamps or the bit rate says nothing of a cut).
    double declaredLength() const {
        // DVD titles declare nothing to check against. Only a container duration read from the
        // streams counts, or for video, frame count over average rate: 7500 frames at 25 fps is
        // 300 s.
        if (title_)
            return 0;
        double declared = 0;
        if (in_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && in_->duration > 0)
            declared = double(in_->duration) / AV_TIME_BASE;
        for (const int index : {videoIndex_, audioIndex_}) {
            if (index < 0)
                continue;
            const AVStream* stream = in_->streams[index];
            const AVRational rate = stream->avg_frame_rate;
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream->nb_frames > 0 &&
                rate.num > 0 && rate.den > 0)
                declared = std::max(declared, double(stream->nb_frames) / av_q2d(rate));
        }
        return declared;
    }

    // An MPEG program stream cut short ends inside its last packet: every whole one ends
    // where its packets' lengths say.
    bool programStreamCut() const {
        // Only for the mpeg demuxer with a known size. It reads the last 64 KiB and looks back for
        // the last pack header, 00 00 01 BA. With none found, there is no verdict.
        if (title_ || !in_->pb || std::strcmp(in_->iformat->name, "mpeg") != 0)
            return false;
        const std::int64_t size = avio_size(in_->pb);
        if (size <= 0)
            return false;
        std::vector<unsigned char> tail(std::size_t(std::min<std::int64_t>(size, 1 << 16)));
        if (avio_seek(in_->pb, size - std::int64_t(tail.size()), SEEK_SET) < 0 ||
            avio_read(in_->pb, tail.data(), int(tail.size())) != int(tail.size()))
            return false;
        const std::size_t n = tail.size();
        std::size_t at = n;
        for (std::size_t i = n >= 4 ? n - 4 : 0; i-- > 0;)
            if (tail[i] == 0 && tail[i + 1] == 0 && tail[i + 2] == 1 && tail[i + 3] == 0xBA) {
                at = i;
                break;
            }
        // Walks forward unit by unit. The end code or an unknown start gives no verdict, while a
        // unit that runs past the data means the file was cut. An MPEG-2 pack header is 14 bytes
        // plus its stuffing, an MPEG-1 one 12. Any other code from BB up is 6 bytes plus its
        // 16-bit length, so a length of 2028 takes 2034 bytes.
        while (at < n) {
            // Fewer than 6 bytes left cannot hold even a unit's start and length: cut inside a
            // header.
            if (at + 6 > n)
                return true;
            if (tail[at] != 0 || tail[at + 1] != 0 || tail[at + 2] != 1)
                return false; // padding or something unknown: no verdict
            const unsigned code = tail[at + 3];
            std::size_t length;
            if (code == 0xB9)
                return false; // the end code
            if (code == 0xBA) {
                const bool mpeg2 = (tail[at + 4] & 0xC0) == 0x40;
                if (mpeg2 && at + 14 > n)
                    return true;
                length = mpeg2 ? 14 + (tail[at + 13] & 7) : 12;
            } else if (code >= 0xBB) {
                length = 6 + (std::size_t(tail[at + 4]) << 8 | tail[at + 5]);
            } else {
                return false;
            }
            if (at + length > n)
                return true;
            at += length;
        }
        return false;
    }

    bool pump(std::string* error) {
        // The reader starts here and is always joined before returning. Verdicts are checked in
        // this order: unreadable sound, an encoding failure, a read error, a source not read to
        // its end, a declared length not reached, and a program stream cut inside a packet. Only
        // then are the encoders flushed.
        std::thread reader([this] { readAndDecode(); });
        const char* why = nullptr;
        bool ended = false;
        while (!why && !ended) {
            // Waiting here stops popping, so within eight steps the reader blocks in push as well.
            if (!control_.waitWhilePaused()) {
                why = "aborted";
                break;
            }
            std::optional<Step> step = steps_.pop();
            if (!step)
                break;
            bool ok = true;
            switch (step->kind) {
            case Step::Video:
                ok = handleVideoFrame(step->frame.get());
                break;
            case Step::Audio:
                ok = handleAudioFrame(step->frame.get());
                break;
            case Step::Subtitle:
                subtitles_->decode(step->packet.get(), origin_);
                break;
            case Step::End:
                ended = true;
                break;
            }
            if (!ok)
                why =
                    soundUnreadable_ ? "the sound's format cannot be converted" : "encoding failed";
            // Progress is updated after every step, End included.
            control_.setDone(done_, length_);
        }
        steps_.close(); // a reader waiting for room gives up
        reader.join();
        // Steps are handled before the abort reaches here, so `why` is "aborted" only when
        // waitWhilePaused returned false.
        if (why && soundUnreadable_)
            return fail(error, why, foundation::reason::kUnreadableFormat);
        if (why)
            return failWrite(error, why, 0);
        // Safe to read now: the reader has been joined.
        if (!ended && readError_ < 0) {
            char reason[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(readError_, reason, sizeof reason);
            return fail(error,
                        secondsText("the source cannot be read past ", done_) + ": " + reason,
                        foundation::reason::kUnreadablePast, {secondsValue(done_)});
        }
        if (!ended)
            return fail(error, "the source could not be read to its end");
        // Example: done 58.2 of a declared 60.0 is 59.2 < 60, a cut. Done 59.5 gives 60.5, which
        // passes.
        if (const double declared = declaredLength(); done_ + kCutSlackSeconds < declared)
            return fail(error,
                        secondsText("the source ends at ", done_) +
                            secondsText(" of its ", declared) + ": the file is cut short",
                        foundation::reason::kCutShort,
                        {secondsValue(done_), secondsValue(declared)});
        if (programStreamCut())
            return fail(error,
                        secondsText("the source ends at ", done_) +
                            " inside a packet: the file is cut short",
                        foundation::reason::kEndsEarly, {secondsValue(done_)});
        if (videoEncoder_ && !encodeVideo(nullptr))
            return failWrite(error, "encoding failed", 0);
        if (audioEncoder_) {
            // The resampler's and the FIFO's remainders go first, then the encoder's flush and its
            // last packets.
            if (!handleAudioFrame(nullptr) ||
                avcodec_send_frame(audioEncoder_.get(), nullptr) < 0 ||
                !writePackets(audioEncoder_.get(), audioOut_))
                return failWrite(error, "encoding failed", 0);
        }
        return true;
    }

    // Borrowed from the caller of convert.
    const media::TaskItem& task_;
    Control& control_;
    std::string outputPath_, sourcePath_;
    bool outputOpened_ = false;
    int writeError_ = 0; // the first write into the output that failed
    media::FormatHandle ownInput_;
    std::unique_ptr<media::DvdTitleInput> title_;
    AVFormatContext* in_ = nullptr;
    // Seconds: origin_ is the source's start, length_ the expected length, done_ the furthest
    // reached, and lastVideoSeconds_ the last picture's time.
    double origin_ = 0, length_ = 0, done_ = 0, lastVideoSeconds_ = 0;
    int videoIndex_ = -1, audioIndex_ = -1, subtitleIndex_ = -1;
    Codec videoDecoder_, audioDecoder_, videoEncoder_, audioEncoder_;
    std::unique_ptr<media::SubtitleTrack> subtitles_;
    std::unique_ptr<AVFormatContext, OutputFree> out_;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    // Replaced in openVideoEncoder; the default matters only when no video is encoded.
    AVRational rate_{25, 1};
    Frame scaled_, bgra_;
    media::UprightScaler upright_{SWS_BICUBIC};
    std::unique_ptr<SwsContext, SwsFree> toBgra_;
    int inWidth_ = 0, inHeight_ = 0, fitWidth_ = 0, fitHeight_ = 0;
    // nextVideoPts_ is the next output frame number; audioPts_ is samples sent to the encoder.
    std::int64_t nextVideoPts_ = 0, audioPts_ = 0;
    std::int64_t audioWritten_ = 0, audioShift_ = 0; // output samples into the FIFO; clock jumps
    bool soundPlaced_ = false;
    bool soundUnreadable_ = false; // a resampler could not be made for the sound met
    int readError_ = 0;            // what stopped the reading thread short of the end
    std::optional<media::Timeline> timeline_;
    std::unique_ptr<SwrContext, SwrFree> resampler_;
    int resampledRate_ = 0, resampledFormat_ = -1; // what the resampler takes
    AVChannelLayout resampledLayout_{};
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
    std::vector<std::pair<std::string, std::string>> id3Frames_; // key, value
    std::string id3Extra_;                                       // those as frames
    // The only state the reading thread and the converting thread share, apart from readError_.
    StepQueue steps_;
};

} // namespace

// A failed job removes its output file, but only one this job created; the Job is destroyed on
// return.
bool convert(const media::TaskItem& task, Control& control, std::string* error) {
    Job job(task, control);
    if (job.run(error))
        return true;
    if (job.outputOpened())
        std::remove(job.outputPath().c_str());
    return false;
}

} // namespace velmora::converter

// C linkage and default visibility, so the entry can be found by name in the loaded module. A
// reason too long for errorSize is truncated by snprintf, and the buffer is left untouched when
// errorSize is 0.
extern "C" __attribute__((visibility("default"))) bool
farconvoyConvert(const velmora::media::TaskItem* task, velmora::converter::Control* control,
                 char* error, std::size_t errorSize) {
    std::string why;
    if (velmora::converter::convert(*task, *control, &why))
        return true;
    if (errorSize > 0)
        std::snprintf(error, errorSize, "%s", why.c_str());
    return false;
}
