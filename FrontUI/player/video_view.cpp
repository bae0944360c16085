#include "FrontUI/player/video_view.h"

#include "platform/foundation/notifications.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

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

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::~VideoView() {
    if (detach_)
        detach_();
}

void VideoView::presentFrame(media::VideoFrame frame) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(frame); // only the latest one counts
    }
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
        // The image keeps the frame's pixels alive for as long as it is shared.
        auto* pixels = new std::vector<std::uint8_t>(std::move(frame->pixels));
        picture_ = QImage(
            pixels->data(), frame->width, frame->height, frame->stride, QImage::Format_ARGB32,
            [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels);
        pictureSeconds_ = frame->seconds;
        displayAspect_ = frame->displayAspect;
    }
    update();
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
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedFrameRect(size(), picture_.size(), displayAspect_), picture_);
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
