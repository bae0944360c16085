#include "FrontUI/player/video_view.h"

#include "platform/foundation/notifications.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace velmora::player {

QRectF fittedFrameRect(const QSizeF& bounds, const QSize& picture, double displayAspect) {
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    const double aspect =
        displayAspect > 0 ? displayAspect : double(picture.width()) / picture.height();
    double width = bounds.width();
    double height = width / aspect;
    if (height > bounds.height()) {
        height = bounds.height();
        width = height * aspect;
    }
    return {(bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height};
}

struct SparePixels {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> buffers; // two at most

    void put(std::vector<std::uint8_t> pixels) {
        std::lock_guard lock(mutex);
        if (buffers.size() < 2 && !pixels.empty())
            buffers.push_back(std::move(pixels));
    }
};

namespace {

// What an image of a frame owns: the frame's pixels, given back as spare when it goes.
struct FramePixels {
    std::vector<std::uint8_t> pixels;
    std::weak_ptr<SparePixels> spare;
};

} // namespace

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    noteBounds();
    spare_ = std::make_shared<SparePixels>();
}

VideoView::~VideoView() {
    if (detach_)
        detach_();
}

void VideoView::noteBounds() {
    const double ratio = devicePixelRatioF();
    const auto w = static_cast<std::uint32_t>(std::lround(width() * ratio));
    const auto h = static_cast<std::uint32_t>(std::lround(height() * ratio));
    bounds_ = (std::uint64_t(w) << 32) | h;
}

void VideoView::resizeEvent(QResizeEvent* event) {
    noteBounds();
    QWidget::resizeEvent(event);
}

media::FrameSize VideoView::frameBounds() {
    const std::uint64_t bounds = bounds_.load();
    return {int(bounds >> 32), int(bounds & 0xffffffffu)};
}

std::vector<std::uint8_t> VideoView::spareBuffer() {
    std::lock_guard lock(spare_->mutex);
    if (spare_->buffers.empty())
        return {};
    std::vector<std::uint8_t> pixels = std::move(spare_->buffers.back());
    spare_->buffers.pop_back();
    return pixels;
}

void VideoView::presentFrame(media::VideoFrame frame) {
    std::optional<media::VideoFrame> replaced;
    {
        std::lock_guard lock(mutex_);
        replaced.swap(pending_);
        pending_ = std::move(frame); // only the latest one counts
    }
    if (replaced)
        spare_->put(std::move(replaced->pixels));
    if (!handOverQueued_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { takeFrame(); }, Qt::QueuedConnection);
}

void VideoView::presentSubtitle(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        pendingSubtitle_ = QString::fromStdString(text);
    }
    if (!handOverQueued_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { takeFrame(); }, Qt::QueuedConnection);
}

void VideoView::takeFrame() {
    std::optional<media::VideoFrame> frame;
    std::optional<QString> subtitle;
    {
        std::lock_guard lock(mutex_);
        handOverQueued_ = false;
        frame.swap(pending_);
        subtitle.swap(pendingSubtitle_);
    }
    if (subtitle)
        subtitle_ = *subtitle;
    if (frame && frame->width > 0 && frame->height > 0) {
        // The image keeps the frame's pixels alive for as long as it is shared, then gives
        // them back. Opaque (the alpha is always full), so painting copies rows unblended.
        auto* owned = new FramePixels{std::move(frame->pixels), spare_};
        picture_ = QImage(
            owned->pixels.data(), frame->width, frame->height, frame->stride, QImage::Format_RGB32,
            [](void* data) {
                auto* pixels = static_cast<FramePixels*>(data);
                if (const std::shared_ptr<SparePixels> spare = pixels->spare.lock())
                    spare->put(std::move(pixels->pixels));
                delete pixels;
            },
            owned);
        picture_.setDevicePixelRatio(devicePixelRatioF());
        pictureSeconds_ = frame->seconds;
        displayAspect_ = frame->displayAspect;
    }
    // Painted now rather than on one more pass of the event loop: a frame a pass costs less.
    if (isVisible())
        repaint();
}

void VideoView::fillBlack() {
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
        pendingSubtitle_.reset();
    }
    picture_ = QImage();
    subtitle_.clear();
    update();
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QRectF target = fittedFrameRect(size(), picture_.size(), displayAspect_);
    const double ratio = devicePixelRatioF();
    if (picture_.devicePixelRatio() == ratio &&
        std::abs(target.width() * ratio - picture_.width()) < 1.0 &&
        std::abs(target.height() * ratio - picture_.height()) < 1.0) {
        // Converted at the size shown: drawn as it is, only the margins filled.
        const QPointF at(std::round(target.x() * ratio) / ratio,
                         std::round(target.y() * ratio) / ratio);
        const QRectF shown(at, QSizeF(picture_.width() / ratio, picture_.height() / ratio));
        for (const QRect& margin : QRegion(rect()).subtracted(shown.toAlignedRect()))
            painter.fillRect(margin, Qt::black);
        painter.drawImage(at, picture_);
    } else {
        // A frame of an older size, until the engine's next one.
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture_);
    }
    if (!subtitle_.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(std::max(12, height() / 16));
        font.setBold(true);
        const QFontMetricsF metrics(font);
        const QStringList lines = subtitle_.split(QLatin1Char('\n'));
        QPainterPath path;
        double y = height() - metrics.descent() - 8 - (lines.size() - 1) * metrics.lineSpacing();
        for (const QString& line : lines) {
            path.addText((width() - metrics.horizontalAdvance(line)) / 2, y, font, line);
            y += metrics.lineSpacing();
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(path, QPen(Qt::black, 3));
        painter.fillPath(path, Qt::white);
    }
    if (paintObserver_)
        paintObserver_(pictureSeconds_);
}

void VideoView::keyPressEvent(QKeyEvent* event) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    switch (event->key()) {
    case Qt::Key_Space:
        center.postNotificationName(lumenpane_SpaceKeyDownEvent_Notificatioin, this);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        center.postNotificationName(lumenpane_ReturnKeyDownEvent_Notification, this);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VideoView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

} // namespace velmora::player
