/*
 * Decodes one video or audio stream from a media file or a DVD title, for playback and for
 * conversion. A StreamReader owns the demuxer side: it picks one stream, sets every other stream
 * to be discarded, feeds the decoder packets only when it asks for them, and passes packets of
 * other kept streams to a callback so subtitles can decode alongside. VideoDecoder and
 * AudioDecoder each hold a reader in their Impl, built by openDecoder, which opens the source and
 * then the stream. Video pictures come out timed, and can be scaled to BGRA with subtitles blended
 * in or shared without a copy. Audio comes out resampled to signed 16-bit at the caller's rate and
 * channel count. The C entry points at the end create and destroy these decoders for
 * wide-character paths and DVD titles.
 */
#include "platform/media/decoder.h"

#include "platform/media/av_util.h"
#include "platform/media/decoder_subtitles.h"
#include "platform/media/dvd_title_input.h"
#include "platform/media/rotation.h"
#include "platform/media/timeline.h"
#include "platform/media/wide_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace velmora::media {

// Deleter for FramePtr: frees the frame together with its buffer references.
void FrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

// Finds the largest size with the shown aspect that fits in bounds: full width first, then full
// height if that is too tall. If any input size is zero or negative, the picture's own size is
// returned unchanged.
FrameSize fitFrameSize(FrameSize bounds, int width, int height, double displayAspect) {
    if (bounds.width <= 0 || bounds.height <= 0 || width <= 0 || height <= 0) {
        return {width, height};
    }
    const double aspect = displayAspect > 0 ? displayAspect : static_cast<double>(width) / height;
    // Example: bounds 640x480 and 1920x1080 with no display aspect: aspect 1.778 and height
    // lround(640/1.778)=360, which fits, so 640x360. With bounds 640x300, 360 is too tall, so the
    // width becomes lround(300*1.778)=533, giving 533x300.
    FrameSize fitted{bounds.width, static_cast<int>(std::lround(bounds.width / aspect))};
    if (fitted.height > bounds.height) {
        fitted = {static_cast<int>(std::lround(bounds.height * aspect)), bounds.height};
    }
    // The clamp keeps each side between 1 and the bound, even for extreme aspects.
    return {std::clamp(fitted.width, 1, bounds.width), std::clamp(fitted.height, 1, bounds.height)};
}

// Counts the memory the picture holds by summing its reference-counted buffers, which can be more
// than the pixel data because of padding. If there are no buffers, it estimates the size from the
// format and dimensions with alignment 1. A null frame, or a negative size from the estimate,
// gives 0.
std::size_t pictureBytes(const DecodedPicture& picture) {
    const AVFrame* frame = picture.frame.get();
    if (!frame)
        return 0;
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : frame->buf)
        bytes += buffer ? buffer->size : 0;
    if (bytes == 0) {
        const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format),
                                                  frame->width, frame->height, 1);
        bytes = size > 0 ? std::size_t(size) : 0;
    }
    return bytes;
}

// Uses one thread only for paced decoding of pictures no larger than kOneThreadPixels. An unknown
// (zero) size never counts as small. The product is taken as long long so large sizes cannot
// overflow int.
int decodingThreads(const DecoderOptions& options, int width, int height) {
    const bool small =
        width > 0 && height > 0 && static_cast<long long>(width) * height <= kOneThreadPixels;
    return options.paced && small ? 1 : options.threads;
}

namespace {

// A null params array makes every word read as 0.
std::uint32_t paramWord(const std::uint32_t* params, int word) {
    return params ? params[word] : 0;
}

// One demuxer and one decoding stream on it, shared by the video and the audio decoder.
struct StreamReader {
    // Owns the demuxer when the source is a path. For a DVD title this stays empty and the demuxer
    // belongs to `title`.
    FormatHandle ownFormat;
    std::unique_ptr<DvdTitleInput> title;
    // Non-owning pointer to whichever demuxer is in use, ownFormat's or the title's.
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    // Codec and packet are created in openStream and freed in the destructor.
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    // Created in openStream; every packet read is placed on it before any other use.
    std::optional<Timeline> timeline;
    double origin = 0;      // the media's start, subtracted from every time
    double lastSeconds = 0; // time of the last frame, for frames that carry none
    // Set once the demuxer is exhausted and the decoder has been sent the flush packet. Cleared by
    // seek.
    bool draining = false;
    // Packets of other streams, for the subtitles.
    std::function<void(const AVPacket*)> otherPacket;

    // The demuxer (ownFormat or title) is destroyed after this body by member destruction, so the
    // codec is freed before it.
    ~StreamReader() {
        avcodec_free_context(&codec);
        av_packet_free(&packet);
    }

    bool open(const std::string& path) {
        ownFormat = openMediaFile(path);
        format = ownFormat.get();
        return format != nullptr;
    }

    // Takes the title only if it has a demuxer. Otherwise the input is destroyed and false is
    // returned.
    bool open(std::unique_ptr<DvdTitleInput> input) {
        if (!input || !input->format()) {
            return false;
        }
        title = std::move(input);
        format = title->format();
        return true;
    }

    // Needs a successful open first. A negative index means findStream found no stream. If opening
    // fails, the packet already allocated is freed by the destructor.
    bool openStream(int index, const DecoderOptions& options) {
        if (index < 0) {
            return false;
        }
        stream = format->streams[index];
        packet = av_packet_alloc();
        codec = openStreamDecoder(stream, decodingThreads(options, stream->codecpar->width,
                                                          stream->codecpar->height))
                    .release();
        if (!codec || !packet) {
            return false;
        }
        // Everything else is read past without being handed to the demuxer's parsers.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            // Only raises the discard level. keepStream can lower it again afterwards, so it must
            // be called after this.
            if (static_cast<int>(i) != index && format->streams[i]->discard < AVDISCARD_ALL) {
                format->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        timeline.emplace(format);
        if (title) {
            timeline->setPieces(title->pieces());
        }
        // Media time starts at the container's start; a negative one (encoder delay) is 0.
        origin = format->start_time != AV_NOPTS_VALUE && format->start_time > 0
                     ? static_cast<double>(format->start_time) / AV_TIME_BASE
                     : 0.0;
        return true;
    }

    void keepStream(int index) { format->streams[index]->discard = AVDISCARD_DEFAULT; }

    // The next frame of the stream; false at its end.
    bool receive(AVFrame* frame) {
        // Asks the decoder first and reads a packet only when it answers EAGAIN. Once draining,
        // any answer other than a frame ends the stream.
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) {
                return true;
            }
            if (got == AVERROR_EOF) {
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                if (draining) {
                    return false;
                }
                continue; // a damaged frame: go on with the next
            }
            if (draining) {
                return false;
            }
            // At the demuxer's end or on a read error, the null packet flushes the decoder so it
            // gives up its buffered frames before reporting EOF.
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                draining = true;
                continue;
            }
            timeline->place(packet);
            if (packet->stream_index == stream->index) {
                avcodec_send_packet(codec, packet); // a damaged packet is skipped
            } else if (otherPacket) {
                otherPacket(packet);
            }
            // The one packet is reused for every read, so it is unreferenced after each dispatch.
            av_packet_unref(packet);
        }
    }

    // Time is the best-effort timestamp times the stream time base, minus origin. Example: ts
    // 216000 at 1/90000 with origin 1.4 gives 2.4 - 1.4 = 1.0 s. A frame with no timestamp gets
    // the fallback.
    double secondsOf(const AVFrame* frame, double fallback) {
        const std::int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) {
            return fallback;
        }
        return static_cast<double>(ts) * av_q2d(stream->time_base) - origin;
    }

    // Takes media-relative seconds: negative values become 0 and the origin is added back.
    // Example: 10 s with origin 1.4 gives a target of 11,400,000 in AV_TIME_BASE units, sought
    // backward to a keyframe at or before it. If that fails, a retry also accepts non-keyframe
    // positions.
    bool seek(double seconds) {
        int result = 0;
        if (title) {
            // A title's clock starts again in every cell: the title finds the place itself.
            timeline->restartIn(title->seek(std::max(seconds, 0.0) + origin));
        } else {
            const auto target = static_cast<std::int64_t>(
                std::llround((std::max(seconds, 0.0) + origin) * AV_TIME_BASE));
            result = av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD);
            if (result < 0) {
                result = av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
            }
        }
        // Flushing drops decoded state from before the jump. lastSeconds is set to the target so
        // untimed frames continue from there. A title seek is always counted as success.
        avcodec_flush_buffers(codec);
        draining = false;
        lastSeconds = seconds;
        return result >= 0;
    }

    double duration() const {
        // The demuxer guesses a title's length from its first cell.
        if (title && title->seconds() > 0) {
            return title->seconds();
        }
        // Falls back to the container's duration; 0 means unknown.
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
            return static_cast<double>(format->duration) / AV_TIME_BASE;
        }
        return 0;
    }
};

// A decoder over a file path or a DVD title, or null.
template <typename Decoder, typename Source>
std::unique_ptr<Decoder> openDecoder(Source&& source, const std::uint32_t* params,
                                     const DecoderOptions& options) {
    // The reader is opened from the source, then Impl::open picks the stream. On any failure the
    // impl and its source are destroyed and null is returned.
    auto impl = std::make_unique<typename Decoder::Impl>();
    if (!impl->reader.open(std::forward<Source>(source)) || !impl->open(params, options)) {
        return nullptr;
    }
    return std::make_unique<Decoder>(std::move(impl));
}

} // namespace

struct VideoDecoder::Impl {
    StreamReader reader;
    std::unique_ptr<SubtitleTrack> subtitles;
    // Set in open to the stream's turn, so every scaled picture comes out upright.
    UprightScaler upright{SWS_BILINEAR};
    // Used when no frame rate can be guessed. It also advances the time of frames that carry no
    // timestamp.
    double frameSeconds = 1.0 / 25;
    // Filled by seek and handed out by the next decode, so the picture the seek stopped on is not
    // lost.
    FramePtr pending; // the picture a seek stopped on
    double pendingSeconds = 0;
    int turn = 0; // degrees clockwise that show the pictures upright

    // Width / height the picture is shown at, its sample aspect applied and turned upright.
    double displayAspect(const AVFrame* frame) const {
        return uprightAspect(frame->width, frame->height,
                             shownSampleAspect(reader.format, reader.stream, frame), turn);
    }

    // Needs a video stream with a positive coded size. A subtitle stream is looked up only when a
    // nonzero subtitle id is given.
    bool open(const std::uint32_t* params, const DecoderOptions& options) {
        const std::uint32_t program = paramWord(params, kParamProgramID);
        const int index = findStream(reader.format, AVMEDIA_TYPE_VIDEO, program,
                                     paramWord(params, kParamStreamID), true);
        if (!reader.openStream(index, options) || reader.codec->width <= 0 ||
            reader.codec->height <= 0) {
            return false;
        }
        turn = uprightTurn(reader.stream);
        upright.setTurn(turn);
        const AVRational rate = av_guess_frame_rate(reader.format, reader.stream, nullptr);
        if (rate.num > 0 && rate.den > 0) {
            // Example: a guessed rate of 30000/1001 gives frameSeconds 1001/30000, about 0.0334 s.
            frameSeconds = av_q2d(av_inv_q(rate));
        }
        const std::uint32_t subtitleId = paramWord(params, kParamSubtitleID);
        const int subIndex = subtitleId ? findStream(reader.format, AVMEDIA_TYPE_SUBTITLE, program,
                                                     subtitleId, false)
                                        : -1;
        if (subIndex >= 0) {
            subtitles = SubtitleTrack::open(reader.format->streams[subIndex],
                                            reader.title ? reader.title->subtitlePalette() : "");
        }
        // The subtitle stream is kept from being discarded, and its packets reach the track
        // through the reader. The reader's origin is passed so subtitle times match picture times.
        // The callback captures this, which is safe because the Impl owns the reader that calls
        // it.
        if (subtitles) {
            reader.keepStream(subIndex);
            reader.otherPacket = [this, subIndex](const AVPacket* packet) {
                if (packet->stream_index == subIndex) {
                    subtitles->decode(packet, reader.origin);
                }
            };
        }
        return true;
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path,
                                                 const std::uint32_t* params,
                                                 const DecoderOptions& options) {
    return openDecoder<VideoDecoder>(path, params, options);
}

std::unique_ptr<VideoDecoder> VideoDecoder::open(std::unique_ptr<DvdTitleInput> title,
                                                 const std::uint32_t* params,
                                                 const DecoderOptions& options) {
    return openDecoder<VideoDecoder>(std::move(title), params, options);
}

// A pending picture from a seek is returned first. Example for an untimed frame: last picture at
// 2.0 s and frameSeconds 0.04 gives 2.04 s.
bool VideoDecoder::decode(DecodedPicture& out) {
    Impl& d = *impl_;
    if (d.pending) {
        out.frame = std::move(d.pending);
        out.seconds = d.pendingSeconds;
        return true;
    }
    FramePtr frame(av_frame_alloc());
    if (!frame || !d.reader.receive(frame.get())) {
        return false;
    }
    out.seconds = d.reader.secondsOf(frame.get(), d.reader.lastSeconds + d.frameSeconds);
    d.reader.lastSeconds = out.seconds;
    out.frame = std::move(frame);
    return true;
}

// Drops the held picture and subtitle state, then seeks backward and decodes forward, discarding
// pictures before the target. If the stream ends first, nothing is pending but true is still
// returned.
bool VideoDecoder::seek(double seconds) {
    Impl& d = *impl_;
    d.pending.reset();
    if (d.subtitles) {
        d.subtitles->reset();
    }
    if (!d.reader.seek(seconds)) {
        return false;
    }
    // Decode up to the picture on screen at that time: the first one within half a frame.
    DecodedPicture picture;
    while (decode(picture)) {
        // Example: target 10.0 s at 25 fps gives a threshold of 9.98, so a picture at 9.96 is
        // skipped and one at 10.00 is held.
        if (picture.seconds >= seconds - d.frameSeconds / 2) {
            d.pending = std::move(picture.frame);
            d.pendingSeconds = picture.seconds;
            break;
        }
    }
    return true;
}

PictureScaler::PictureScaler() : scaler_(std::make_unique<UprightScaler>(SWS_BILINEAR)) {}
PictureScaler::~PictureScaler() = default;

// Writes the picture as BGRA into the caller's buffer at exactly width x height. It refuses empty
// sizes and rows narrower than width*4 bytes.
bool PictureScaler::convert(const AVFrame* picture, std::uint8_t* pixels, int stride, int width,
                            int height) {
    if (!picture || picture->width <= 0 || picture->height <= 0 || width <= 0 || height <= 0 ||
        stride < width * 4) {
        return false;
    }
    std::uint8_t* const planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    return scaler_->scale(picture, planes, strides, width, height, AV_PIX_FMT_BGRA);
}

// Fits the upright size into bounds. Example: a stored 1080x1920 picture whose turn swaps sides is
// fitted as 1920x1080. The caller's vector is reused as the pixel buffer. On a scaling failure an
// empty VideoFrame comes back and the buffer is dropped.
VideoFrame VideoDecoder::convert(const DecodedPicture& picture, FrameSize bounds,
                                 std::vector<std::uint8_t> reuse) {
    Impl& d = *impl_;
    VideoFrame out;
    const AVFrame* frame = picture.frame.get();
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        return out;
    }
    const double aspect = d.displayAspect(frame);
    const bool sideways = swapsSides(d.turn);
    const FrameSize size = fitFrameSize(bounds, sideways ? frame->height : frame->width,
                                        sideways ? frame->width : frame->height, aspect);
    const int stride = size.width * 4;
    reuse.resize(static_cast<std::size_t>(stride) * size.height);
    std::uint8_t* const planes[4] = {reuse.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    if (!d.upright.scale(frame, planes, strides, size.width, size.height, AV_PIX_FMT_BGRA)) {
        return out;
    }
    out.width = size.width;
    out.height = size.height;
    out.stride = stride;
    out.pixels = std::move(reuse);
    out.seconds = picture.seconds;
    // A scaled picture keeps its aspect up to the rounding of its size.
    out.displayAspect = d.turn == 0 && size.width == frame->width && size.height == frame->height
                            ? aspect
                            : static_cast<double>(size.width) / size.height;
    // Subtitles are blended after scaling, onto the BGRA output, and are also given the decoded
    // picture's size.
    if (d.subtitles) {
        d.subtitles->blend(out.pixels.data(), out.width, out.height, out.stride, out.seconds,
                           frame->width, frame->height);
    }
    return out;
}

// Hands out the decoded picture without a copy. It answers nullopt when the picture is turned or
// subtitles must be drawn at that time, so the caller must then use convert.
std::optional<PictureFrame> VideoDecoder::share(const DecodedPicture& picture) {
    Impl& d = *impl_;
    const AVFrame* frame = picture.frame.get();
    // A turned picture is turned here: a host would show it as stored.
    if (!frame || frame->width <= 0 || frame->height <= 0 || d.turn != 0 ||
        (d.subtitles && d.subtitles->hasPicturesAt(picture.seconds))) {
        return std::nullopt;
    }
    // A new reference to the same pixels, which stay valid while it lives, past the decoder.
    AVFrame* shared = av_frame_clone(frame);
    if (!shared) {
        return std::nullopt;
    }
    PictureFrame out;
    // av_frame_free needs a non-const pointer, hence the cast inside the deleter.
    out.frame = std::shared_ptr<const AVFrame>(shared, [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
    out.width = frame->width;
    out.height = frame->height;
    out.seconds = picture.seconds;
    out.displayAspect = d.displayAspect(frame);
    return out;
}

// Without a subtitle track the text is empty.
std::string VideoDecoder::subtitleText(double seconds) {
    return impl_->subtitles ? impl_->subtitles->textAt(seconds) : std::string();
}

// The coded size, with its sides swapped when the turn swaps them, so width and height describe
// the upright picture.
int VideoDecoder::width() const {
    const AVCodecContext* codec = impl_->reader.codec;
    return swapsSides(impl_->turn) ? codec->height : codec->width;
}
int VideoDecoder::height() const {
    const AVCodecContext* codec = impl_->reader.codec;
    return swapsSides(impl_->turn) ? codec->width : codec->height;
}
double VideoDecoder::frameSeconds() const {
    return impl_->frameSeconds;
}
double VideoDecoder::duration() const {
    return impl_->reader.duration();
}

struct AudioDecoder::Impl {
    StreamReader reader;
    // The one frame reused for every receive.
    FramePtr frame{av_frame_alloc()};
    // Cached resampler, valid for the recorded input rate, format and layout and for resampledTo.
    SwrContext* resampler = nullptr;
    AudioFormat resampledTo{0, 0};
    int inputRate = 0;
    int inputFormat = -1;
    AVChannelLayout inputLayout{};
    // Negative infinity means no trimming. seek sets it to the target time.
    double trimBefore = -std::numeric_limits<double>::infinity();

    ~Impl() {
        swr_free(&resampler);
        av_channel_layout_uninit(&inputLayout);
    }

    bool open(const std::uint32_t* params, const DecoderOptions& options) {
        const int index =
            findStream(reader.format, AVMEDIA_TYPE_AUDIO, paramWord(params, kParamProgramID),
                       paramWord(params, kParamStreamID), true);
        // Needs an audio stream with a positive sample rate.
        return frame && reader.openStream(index, options) && reader.codec->sample_rate > 0;
    }

    // Reuses the resampler when input and output are unchanged, otherwise rebuilds it to signed
    // 16-bit interleaved with the default layout for the channel count. The new input is recorded
    // even if setup fails, and the failure frees the resampler, so the next frame tries again.
    bool prepareResampler(const AVFrame* in, const AudioFormat& format) {
        AVChannelLayout layout = usableLayout(in->ch_layout);
        if (resampler && in->sample_rate == inputRate && in->format == inputFormat &&
            av_channel_layout_compare(&layout, &inputLayout) == 0 &&
            format.sampleRate == resampledTo.sampleRate &&
            format.channels == resampledTo.channels) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        swr_free(&resampler);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, format.channels);
        const int made = swr_alloc_set_opts2(
            &resampler, &outLayout, AV_SAMPLE_FMT_S16, format.sampleRate, &layout,
            static_cast<AVSampleFormat>(in->format), in->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inputLayout);
        // The local layout's storage now belongs to inputLayout and is released by the next
        // rebuild or the destructor.
        inputLayout = layout;
        inputRate = in->sample_rate;
        inputFormat = in->format;
        resampledTo = format;
        if (made < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        return true;
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path,
                                                 const std::uint32_t* params,
                                                 const DecoderOptions& options) {
    return openDecoder<AudioDecoder>(path, params, options);
}

std::unique_ptr<AudioDecoder> AudioDecoder::open(std::unique_ptr<DvdTitleInput> title,
                                                 const std::uint32_t* params,
                                                 const DecoderOptions& options) {
    return openDecoder<AudioDecoder>(std::move(title), params, options);
}

AudioFormat AudioDecoder::nativeFormat() const {
    const AVCodecContext* codec = impl_->reader.codec;
    // Channels are clamped to mono or stereo: 6 becomes 2, and 0 becomes 1.
    return {codec->sample_rate, std::clamp(codec->ch_layout.nb_channels, 1, 2)};
}

// Loops until a frame yields samples. Frames the resampler cannot take, or that produce nothing,
// are skipped.
bool AudioDecoder::decode(const AudioFormat& format, DecodedSound& out) {
    Impl& d = *impl_;
    while (d.reader.receive(d.frame.get())) {
        AVFrame* in = d.frame.get();
        const double seconds = d.reader.secondsOf(in, d.reader.lastSeconds);
        // The next untimed frame starts where this one ends. Example: 1024 samples at 48000 Hz
        // advance it by about 0.0213 s.
        d.reader.lastSeconds = seconds + static_cast<double>(in->nb_samples) / in->sample_rate;
        if (in->sample_rate <= 0 || !d.prepareResampler(in, format)) {
            av_frame_unref(in);
            continue;
        }
        // Room for this frame's samples plus any the resampler still buffers. The vector is cut to
        // what was actually made.
        const int room = swr_get_out_samples(d.resampler, in->nb_samples);
        out.bytes.resize(static_cast<std::size_t>(std::max(room, 0)) * format.bytesPerFrame());
        std::uint8_t* planes[1] = {out.bytes.data()};
        const int made =
            swr_convert(d.resampler, planes, room,
                        const_cast<const std::uint8_t**>(in->extended_data), in->nb_samples);
        av_frame_unref(in);
        if (made <= 0) {
            continue;
        }
        out.bytes.resize(static_cast<std::size_t>(made) * format.bytesPerFrame());
        out.seconds = seconds;
        // Example with bytesPerFrame 4 at 48000 Hz: target 10.0 and a chunk at 9.9 drop 4800
        // frames, 19200 bytes. The fractional frame is truncated.
        if (seconds < d.trimBefore) {
            // After a seek: drop what lies before the time asked for.
            const auto drop =
                static_cast<std::size_t>((d.trimBefore - seconds) * format.sampleRate) *
                format.bytesPerFrame();
            if (drop >= out.bytes.size()) {
                // A chunk lying wholly before the target is skipped, and the trim stays for the
                // next one.
                continue;
            }
            out.bytes.erase(out.bytes.begin(),
                            out.bytes.begin() + static_cast<std::ptrdiff_t>(drop));
            out.seconds = d.trimBefore;
        }
        // Trimming ends at the first chunk returned.
        d.trimBefore = -std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// Reinitialising the resampler forgets its buffered samples. The backward seek lands at or before
// the target, and decode trims the lead-in.
bool AudioDecoder::seek(double seconds) {
    Impl& d = *impl_;
    if (d.resampler) {
        swr_init(d.resampler); // forget buffered samples
    }
    d.trimBefore = seconds;
    return d.reader.seek(seconds);
}

double AudioDecoder::duration() const {
    return impl_->reader.duration();
}

// Entry points.

VideoDecoder* WVDCreate(const wchar_t* path, const std::uint32_t* params, int, int) {
    // Null if the path cannot be converted to UTF-8 or the decoder fails to open. The last two
    // arguments are ignored, and the caller owns the result until WVDDestroy.
    const std::optional<std::string> utf8 = widePathToUtf8(path);
    return utf8 ? VideoDecoder::open(*utf8, params, kPlaybackOptions).release() : nullptr;
}

AudioDecoder* WADCreate(const wchar_t* path, const std::uint32_t* params, int, int) {
    const std::optional<std::string> utf8 = widePathToUtf8(path);
    return utf8 ? AudioDecoder::open(*utf8, params, kPlaybackOptions).release() : nullptr;
}

// The decoders are created with new by open, so these delete them.
void WVDDestroy(VideoDecoder* decoder) {
    delete decoder;
}
void WADDestroy(AudioDecoder* decoder) {
    delete decoder;
}

DvdDecoder* KYXCreateDVDDecoder(const wchar_t* ifoPath, const std::uint32_t* videoParams,
                                const std::uint32_t* audioParams, std::int32_t* error) {
    // The error word stays 1 unless a decoder opens.
    if (error) {
        *error = 1;
    }
    const std::optional<std::string> path = widePathToUtf8(ifoPath);
    if (!path || (!videoParams && !audioParams)) {
        return nullptr;
    }
    // Each decoder reads the title through its own reader, as it would a file.
    auto decoder = std::make_unique<DvdDecoder>();
    if (videoParams) {
        // The program id word is used as the title number. Each decoder opens its own title input,
        // and a null input makes that open fail.
        const auto title = static_cast<int>(videoParams[kParamProgramID]);
        decoder->video = VideoDecoder::open(DvdTitleInput::open(*path, title, nullptr), videoParams,
                                            kPlaybackOptions);
    }
    if (audioParams) {
        const auto title = static_cast<int>(audioParams[kParamProgramID]);
        decoder->audio = AudioDecoder::open(DvdTitleInput::open(*path, title, nullptr), audioParams,
                                            kPlaybackOptions);
    }
    // Succeeds if either decoder opened; the one that failed is left null.
    if (!decoder->video && !decoder->audio) {
        return nullptr;
    }
    if (error) {
        *error = 0;
    }
    return decoder.release();
}

// Borrowed from the DVD decoder, valid until KYXDVDDecoderDestroy.
VideoDecoder* KYXGetVideoDecoder(DvdDecoder* decoder) {
    return decoder ? decoder->video.get() : nullptr;
}

AudioDecoder* KYXGetAudioDecoder(DvdDecoder* decoder) {
    return decoder ? decoder->audio.get() : nullptr;
}

void KYXDVDDecoderDestroy(DvdDecoder* decoder) {
    delete decoder;
}

} // namespace velmora::media
