/*
 * Decodes one video frame from a file or a DVD title and hands it out as a JPEG file or as scaled
 * BGRA pixels. A thread pool does the same for queued requests. PCVideo owns the demuxer
 * (directly, or through DvdTitleInput), the decoder and the Timeline that every read packet passes
 * through, and it keeps the last decoded frame. Callers run PCVideoCreate, then optionally
 * PCVideoSeek, then PCCaptureImage or PCCaptureBGRA, then PCVideoDestroy; captureFrame runs that
 * sequence once. CapturePool's workers call captureFrame for each job, and they share the waiting
 * queue and the running and cancelled ticket sets under one mutex.
 */
#include "platform/media/capture.h"

#include "platform/media/av_util.h"
#include "platform/media/dvd_disc.h"
#include "platform/media/dvd_title_input.h"
#include "platform/media/rotation.h"
#include "platform/media/timeline.h"
#include "platform/media/wide_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::media {

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Members are destroyed in reverse order, so the frame, timeline and decoder go before file and
// title, which own the demuxer that format points into.
struct PCVideo {
    // Only one of title and file is set; format points into whichever it is.
    std::unique_ptr<DvdTitleInput> title;
    FormatHandle file;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    int turn = 0; // degrees clockwise that show the pictures upright
    CodecHandle codec;
    std::optional<Timeline> timeline;
    FramePtr frame{av_frame_alloc()};
    bool hasFrame = false;
    bool drained = false;

    // The best-effort timestamp is used first, then pts, then 0. The stream's start time, or else
    // the container's rescaled from AV_TIME_BASE, is subtracted so that the clip starts near 0.
    // Example: pts 93000 with start 90000 in a 1/90000 time base gives 0.0333 s.
    double secondsOf(const AVFrame* decoded) const {
        std::int64_t pts = decoded->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = decoded->pts;
        if (pts == AV_NOPTS_VALUE)
            return 0.0;
        std::int64_t start = stream->start_time;
        if (start == AV_NOPTS_VALUE)
            start = format->start_time == AV_NOPTS_VALUE
                        ? 0
                        : av_rescale_q(format->start_time, AVRational{1, AV_TIME_BASE},
                                       stream->time_base);
        return static_cast<double>(pts - start) * av_q2d(stream->time_base);
    }

    // The next decoded frame into `frame`; NO at the end or an error.
    bool decodeNext() {
        PacketPtr packet(av_packet_alloc());
        for (;;) {
            // A frame is asked for before any read, so frames the decoder already holds come out
            // before another packet is read.
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0)
                return hasFrame = true;
            // Any error other than EAGAIN ends decoding, and so does EAGAIN once the decoder has
            // been told the input ended.
            if (received != AVERROR(EAGAIN) || drained)
                return false;
            const int read = av_read_frame(format, packet.get());
            // At the end of input, a null packet puts the decoder into draining, so the frames it
            // still holds come out before it reports the end.
            if (read < 0) {
                drained = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            // Each packet of every stream goes through the timeline before the decoder sees it.
            timeline->place(packet.get());
            // Packets of other streams are dropped, and a failed send is not reported.
            if (packet->stream_index == stream->index)
                avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
        }
    }

    // Called after each seek: the flush drops frames from the old position, and clearing drained
    // lets reading start again.
    void restart() {
        avcodec_flush_buffers(codec.get());
        drained = false;
        hasFrame = false;
    }
};

namespace {

// With no ID, the first decodable video stream is taken. With an ID, only that stream is taken, so
// a wrong ID gives null. Program 0 is passed, so every stream is searched unless some program has
// ID 0.
AVStream* chooseStream(AVFormatContext* format, std::uint32_t id) {
    const int index = findStream(format, AVMEDIA_TYPE_VIDEO, 0, id, id == 0);
    return index < 0 ? nullptr : format->streams[index];
}

// The frame's size upright at its display aspect, even for the JPEG's chroma.
UprightSize displaySize(const PCVideo& video) {
    const AVFrame* frame = video.frame.get();
    return uprightSize(frame->width, frame->height,
                       shownSampleAspect(video.format, video.stream, frame), video.turn);
}

// Builds a new picture of the target size and format and scales the current frame into it, using
// the stream's turn. It answers null when either step fails.
FramePtr convert(const PCVideo& video, int width, int height, AVPixelFormat format) {
    FramePtr out(av_frame_alloc());
    out->width = width;
    out->height = height;
    out->format = format;
    if (av_frame_get_buffer(out.get(), 0) < 0)
        return nullptr;
    UprightScaler scaler(SWS_BICUBIC);
    scaler.setTurn(video.turn);
    if (!scaler.scale(video.frame.get(), out->data, out->linesize, width, height, format))
        return nullptr;
    return out;
}

// Decodes the first frame when none has been sought, which lets a capture work without a seek.
bool ensureFrame(PCVideo* video) {
    return video->hasFrame || video->decodeNext();
}

} // namespace

// An IFO path with a title number opens through DvdTitleInput; anything else opens as a plain
// file. On any failure the unique_ptr frees what was built so far, and the result is null.
PCVideo* PCVideoCreate(const CaptureSource& source, int flags, double startTime) {
    auto video = std::make_unique<PCVideo>();
    if (source.titleNumber > 0 && parseIfoPath(source.path)) {
        video->title = DvdTitleInput::open(source.path, source.titleNumber, nullptr);
        if (!video->title)
            return nullptr;
        video->format = video->title->format();
    } else {
        video->file = openMediaFile(source.path);
        if (!video->file)
            return nullptr;
        video->format = video->file.get();
    }
    video->stream = chooseStream(video->format, source.videoStreamId);
    if (!video->stream)
        return nullptr;
    video->turn = uprightTurn(video->stream);
    if (!video->frame)
        return nullptr;
    video->codec = openStreamDecoder(video->stream, 1); // captures run side by side in the pool
    if (!video->codec)
        return nullptr;
    video->timeline.emplace(video->format);
    // The title hands its pieces to the timeline before any packet is read.
    if (video->title)
        video->timeline->setPieces(video->title->pieces());
    // A negative start time leaves the video at its start. A seek that finds no frame at or after
    // the time gives no object.
    if (startTime >= 0 && PCVideoSeek(video.get(), startTime, 0) != 0)
        return nullptr;
    return video.release();
}

int PCVideoSeek(PCVideo* video, double seconds, int flags) {
    // The negated comparison also turns away NaN.
    if (!video || !(seconds >= 0))
        return -1;
    const AVStream* stream = video->stream;
    // Example: 10 s in a 1/90000 time base with start time 3600 gives 900000 + 3600 = 903600.
    std::int64_t target = static_cast<std::int64_t>(seconds / av_q2d(stream->time_base));
    if (stream->start_time != AV_NOPTS_VALUE)
        target += stream->start_time;
    if (video->title) {
        // Each cell starts its clock again: the title finds the place itself.
        const double start = stream->start_time != AV_NOPTS_VALUE
                                 ? double(stream->start_time) * av_q2d(stream->time_base)
                                 : 0.0;
        // The title is asked for the time plus the stream's start in seconds, and the timeline
        // restarts from what the title answers.
        video->timeline->restartIn(video->title->seek(seconds + start));
    } else if (av_seek_frame(video->format, stream->index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
               av_seek_frame(video->format, -1, 0, AVSEEK_FLAG_BYTE) < 0) {
        // Reached only when the timestamp seek fails and the byte rewind to the file's start fails
        // too. After a rewind alone, decoding forward from the start still finds the frame.
        return -1;
    }
    // Both branches lead here; the decoder must be flushed before frames from the new position are
    // decoded.
    video->restart();
    // Half a frame of slack for timestamps rounded by the container.
    const double slack =
        stream->avg_frame_rate.num > 0 ? 0.5 / av_q2d(stream->avg_frame_rate) : 0.02;
    // The seek lands at or before the target, so frames are decoded and dropped until one reaches
    // it; that frame stays the current one.
    while (video->decodeNext())
        if (video->secondsOf(video->frame.get()) >= seconds - slack)
            return 0;
    // When the frames run out there is no current frame, and drained stays set, so a later capture
    // finds none either.
    video->hasFrame = false;
    return -1;
}

int PCCaptureImage(PCVideo* video, const wchar_t* jpegPath, int quality, int flags) {
    const std::optional<std::string> path = widePathToUtf8(jpegPath);
    if (!video || !path || !ensureFrame(video))
        return -1;
    const auto [width, height] = displaySize(*video);
    const FramePtr picture = convert(*video, width, height, AV_PIX_FMT_YUVJ420P);
    const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!picture || !mjpeg)
        return -1;
    CodecHandle encoder(avcodec_alloc_context3(mjpeg));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->time_base = {1, 25};
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // Quality 31 gives qscale 1, the finest, and quality 1 gives 31; values outside that range are
    // clamped. Example: quality 28 gives qscale 4, which FF_QP2LAMBDA scales into lambda units.
    encoder->global_quality = FF_QP2LAMBDA * (32 - std::clamp(quality, 1, 31));
    // With the QSCALE flag set, the encoder takes its quantiser from the frame's quality, so the
    // value is set on the frame too.
    picture->quality = encoder->global_quality;
    picture->pts = 0;
    // Sending null after the single frame flushes the encoder, so its one packet can be received.
    if (avcodec_open2(encoder.get(), mjpeg, nullptr) < 0 ||
        avcodec_send_frame(encoder.get(), picture.get()) < 0 ||
        avcodec_send_frame(encoder.get(), nullptr) < 0)
        return -1;
    PacketPtr packet(av_packet_alloc());
    if (avcodec_receive_packet(encoder.get(), packet.get()) < 0)
        return -1;
    // Never through a link planted at the name.
    const int fd =
        ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A short write counts as a failure; the file is closed either way.
    const bool written =
        ::write(fd, packet->data, static_cast<std::size_t>(packet->size)) == packet->size;
    const bool closed = ::close(fd) == 0;
    return written && closed ? 0 : -1;
}

std::optional<BgraImage> PCCaptureBGRA(PCVideo* video, int maxWidth, int maxHeight) {
    if (!video || !ensureFrame(video))
        return std::nullopt;
    auto [width, height] = displaySize(*video);
    // The scale never rises above 1, so small frames are not enlarged. Example: a 1280x720 frame
    // in a 640x640 box gives scale 0.5 and an image of 640x360.
    double scale = 1.0;
    if (maxWidth > 0)
        scale = std::min(scale, static_cast<double>(maxWidth) / width);
    if (maxHeight > 0)
        scale = std::min(scale, static_cast<double>(maxHeight) / height);
    // Truncation can reach 0 at tiny ratios, so each side keeps at least 1 pixel.
    width = std::max(1, static_cast<int>(width * scale));
    height = std::max(1, static_cast<int>(height * scale));
    const FramePtr picture = convert(*video, width, height, AV_PIX_FMT_BGRA);
    if (!picture)
        return std::nullopt;
    BgraImage image;
    image.width = width;
    image.height = height;
    // The rows are packed with no padding, while the converted frame's linesize may include some;
    // av_image_copy_plane copies row by row between the two.
    image.stride = width * 4;
    image.pixels.resize(static_cast<std::size_t>(image.stride) * height);
    av_image_copy_plane(image.pixels.data(), image.stride, picture->data[0], picture->linesize[0],
                        image.stride, height);
    return image;
}

void PCVideoDestroy(PCVideo* video) {
    // Deleting null does nothing.
    delete video;
}

std::optional<BgraImage> captureFrame(const CaptureSource& source, double seconds, int maxWidth,
                                      int maxHeight) {
    // A failed create gives null, which PCCaptureBGRA turns into nullopt and PCVideoDestroy
    // accepts.
    PCVideo* video = PCVideoCreate(source, 0, seconds);
    std::optional<BgraImage> image = PCCaptureBGRA(video, maxWidth, maxHeight);
    PCVideoDestroy(video);
    return image;
}

CapturePool::CapturePool(int workers) {
    // At least one worker starts, even for a count of 0 or less.
    for (int i = 0; i < std::max(1, workers); ++i)
        workers_.emplace_back([this] { work(); });
}

// With stopping_ set and the queue emptied, every worker returns at its next wait. A job already
// taken still finishes, and its callback still runs unless it was cancelled.
CapturePool::~CapturePool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

std::uint64_t CapturePool::submit(CaptureRequest request, Callback done) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Tickets start at 1 and only rise, so no two jobs of a pool share one.
    const std::uint64_t ticket = next_++;
    waiting_.push_back({ticket, std::move(request), std::move(done)});
    wake_.notify_one();
    return ticket;
}

void CapturePool::cancel(std::uint64_t ticket) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A waiting job is dropped outright. A running one is marked so that work() drops its result.
    // A ticket that has finished or is unknown changes nothing.
    std::erase_if(waiting_, [ticket](const Job& job) { return job.ticket == ticket; });
    if (running_.count(ticket))
        cancelled_.insert(ticket);
}

void CapturePool::cancelAll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.clear();
    cancelled_.insert(running_.begin(), running_.end());
}

void CapturePool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The destructor empties the queue before waking the workers, so stopping returns here
            // instead of taking more jobs.
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
            // The job is marked running before the lock is released, so a cancel that arrives
            // during the capture finds it.
            running_.insert(job.ticket);
        }
        // The capture runs without the lock, so submits and cancels can go on meanwhile.
        std::optional<BgraImage> image = captureFrame(job.request.source, job.request.seconds,
                                                      job.request.maxWidth, job.request.maxHeight);
        bool deliver = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            running_.erase(job.ticket);
            // erase answers 1 when the ticket was cancelled during the capture; this both skips
            // the callback and clears the mark.
            deliver = cancelled_.erase(job.ticket) == 0;
        }
        // The callback runs without the pool's lock held, so it may submit or cancel.
        if (deliver && job.done)
            job.done(job.ticket, std::move(image));
    }
}

} // namespace velmora::media
