#include "FrontUI/player/video_frame_provider.h"

#include "platform/media/capture.h"

#include <QFile>
#include <QMetaObject>
#include <QRunnable>

#include <algorithm>

namespace velmora::player {

namespace {

// Far enough in to pass a fade from black, near enough for short clips.
constexpr double kFrameSeconds = 1.0;

QImage toImage(const media::BgraImage& bgra) {
    if (bgra.width <= 0 || bgra.height <= 0 || bgra.stride < bgra.width * 4 ||
        bgra.pixels.size() < static_cast<size_t>(bgra.stride) * bgra.height)
        return {};
    // BGRA bytes are Qt's ARGB32 words on little-endian machines; the copy owns its pixels.
    const QImage view(bgra.pixels.data(), bgra.width, bgra.height, bgra.stride,
                      QImage::Format_ARGB32);
    return view.copy();
}

} // namespace

VideoFrameProvider::VideoFrameProvider(int threads, QObject* parent)
    : QObject(parent), generation_(std::make_shared<std::atomic<quint64>>(0)) {
    pool_.setMaxThreadCount(std::max(1, threads));
}

VideoFrameProvider::~VideoFrameProvider() {
    cancelPending();
    pool_.waitForDone();
}

QImage VideoFrameProvider::captureNow(const QString& path, const QSize& size) {
    media::CaptureSource source;
    // The file system's own bytes, so names that are not valid UTF-8 still open.
    source.path = QFile::encodeName(path).toStdString();
    const int maxWidth = std::max(0, size.width());
    const int maxHeight = std::max(0, size.height());

    media::PCVideo* video = media::PCVideoCreate(source, 0, -1.0);
    if (!video)
        return {};
    std::optional<media::BgraImage> image;
    if (media::PCVideoSeek(video, kFrameSeconds, 0) == 0) {
        image = media::PCCaptureBGRA(video, maxWidth, maxHeight);
    } else {
        // A clip shorter than the seek: its first frame, from a fresh handle.
        media::PCVideoDestroy(video);
        video = media::PCVideoCreate(source, 0, -1.0);
        if (video)
            image = media::PCCaptureBGRA(video, maxWidth, maxHeight);
    }
    media::PCVideoDestroy(video);
    return image ? toImage(*image) : QImage();
}

void VideoFrameProvider::request(const QString& path, const QSize& size) {
    const quint64 generation = generation_->load();
    std::shared_ptr<std::atomic<quint64>> current = generation_;
    auto* job = QRunnable::create([this, current, generation, path, size] {
        if (current->load() != generation)
            return;
        QImage frame = captureNow(path, size);
        if (current->load() != generation)
            return;
        // The destructor waits for running jobs, so `this` outlives the post; a post still
        // queued when the object goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, current, generation, path, frame = std::move(frame)] {
                if (current->load() == generation)
                    emit frameReady(path, frame);
            },
            Qt::QueuedConnection);
    });
    pool_.start(job);
}

void VideoFrameProvider::cancelPending() {
    generation_->fetch_add(1);
    pool_.clear();
}

} // namespace velmora::player
