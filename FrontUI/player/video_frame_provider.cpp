#include "FrontUI/player/video_frame_provider.h"

#include "platform/media/capture.h"

#include <QFile>
#include <QMetaObject>
#include <QRunnable>

#include <algorithm>
#include <atomic>
#include <mutex>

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

// What the captures share with their provider, which may be gone before they end.
struct VideoFrameProvider::Shared {
    std::atomic<quint64> generation{0};
    std::mutex mutex;
    // Null once the provider is gone; guarded by the mutex.
    VideoFrameProvider* owner = nullptr;
};

VideoFrameProvider::VideoFrameProvider(int threads, QObject* parent)
    : QObject(parent), pool_(new QThreadPool), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    pool_->setMaxThreadCount(std::max(1, threads));
}

VideoFrameProvider::~VideoFrameProvider() {
    cancelPending();
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    // A 4K clip's frame takes a while to decode; the pool is left to the ones under way.
    if (pool_->waitForDone(0))
        delete pool_;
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
    const quint64 generation = shared_->generation.load();
    auto* job = QRunnable::create([shared = shared_, generation, path, size] {
        if (shared->generation.load() != generation)
            return;
        QImage frame = captureNow(path, size);
        const std::lock_guard<std::mutex> lock(shared->mutex);
        VideoFrameProvider* owner = shared->owner;
        if (!owner || shared->generation.load() != generation)
            return;
        // Posted while the owner is known alive; Qt drops the post if it goes before delivery.
        QMetaObject::invokeMethod(
            owner,
            [owner, shared, generation, path, frame = std::move(frame)] {
                if (shared->generation.load() == generation)
                    emit owner->frameReady(path, frame);
            },
            Qt::QueuedConnection);
    });
    pool_->start(job);
}

void VideoFrameProvider::cancelPending() {
    shared_->generation.fetch_add(1);
    pool_->clear();
}

} // namespace velmora::player
