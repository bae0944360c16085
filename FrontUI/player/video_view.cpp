/*
 * Moves video from the engine's thread to the window. presentFrame, presentPicture and
 * presentSubtitle park the newest of each under mutex_ and queue one takeFrame call to the main
 * thread. takeFrame moves them into the shown state: a ready RGB32 frame becomes picture_, which
 * wraps the frame's own pixels, while a decoded picture stays in shownPicture_ and is converted
 * only when painted. paintEvent first tries to convert the decoded picture straight into the
 * window's backing image. Failing that, it converts into picture_ or draws picture_, then paints
 * the subtitle and calls the paint observer. Buffers of frames no longer shown go back to the
 * shared SparePixels store for spareBuffer to hand out again.
 */
#include "FrontUI/player/video_view.h"

#include "platform/foundation/notifications.h"
#include "platform/media/decoder.h"

#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QSysInfo>

#include <cmath>

namespace velmora::player {

// Example: bounds 800x600 and picture 1920x1080 with no display aspect give aspect 1.78 and a
// rectangle (0, 75, 800, 450). Bounds 800x300 make the height 450 too tall, so the result is
// (133.3, 0, 533.3, 300).
QRectF fittedFrameRect(const QSizeF& bounds, const QSize& picture, double displayAspect) {
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    // A positive display aspect overrides the ratio of the pixel counts; zero or negative falls
    // back to that ratio.
    const double aspect =
        displayAspect > 0 ? displayAspect : double(picture.width()) / picture.height();
    double width = bounds.width();
    double height = width / aspect;
    // Fit to the width first, then fall back to the height when the fitted height overflows.
    if (height > bounds.height()) {
        height = bounds.height();
        width = height * aspect;
    }
    return {(bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height};
}

// Guarded by its own mutex, so frames replaced on the engine thread and images released on the
// main thread can both give buffers back.
struct SparePixels {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> buffers; // two at most

    void put(std::vector<std::uint8_t> pixels) {
        std::lock_guard lock(mutex);
        // Buffers past the second are freed rather than kept, and empty vectors are never stored,
        // so spareBuffer never hands out a zero-sized buffer.
        if (buffers.size() < 2 && !pixels.empty())
            buffers.push_back(std::move(pixels));
    }
};

namespace {

// The whole pixels inside the rectangle.
QRect insideOf(const QRectF& area) {
    // Left and top round up, right and bottom round down, and QRect's inclusive bottom-right needs
    // the minus one. For example, (0.5, 0.5, 10x10) gives pixels 1 to 9, which is 9 wide.
    return {QPoint(int(std::ceil(area.left())), int(std::ceil(area.top()))),
            QPoint(int(std::floor(area.right())) - 1, int(std::floor(area.bottom())) - 1)};
}

// What an image of a frame owns: the frame's pixels, given back as spare when it goes.
struct FramePixels {
    std::vector<std::uint8_t> pixels;
    // Weak, so an image outliving the view does not keep the store alive; once the store has gone,
    // the pixels are simply freed.
    std::weak_ptr<SparePixels> spare;
};

} // namespace

// Strong focus lets Space and Return reach keyPressEvent. The opaque attribute stops Qt clearing
// the background, since each paint fills its own margins black.
VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Publishes the bounds at once, so the engine can read them before the first resize event.
    noteBounds();
    spare_ = std::make_shared<SparePixels>();
    scaler_ = std::make_unique<media::PictureScaler>();
}

VideoView::~VideoView() {
    // Runs before any member is destroyed, while spare_, mutex_ and the pending values are all
    // still valid.
    if (detach_)
        detach_();
}

void VideoView::noteBounds() {
    const double ratio = devicePixelRatioF();
    const auto w = static_cast<std::uint32_t>(std::lround(width() * ratio));
    const auto h = static_cast<std::uint32_t>(std::lround(height() * ratio));
    // Width goes in the high 32 bits and height in the low, so one atomic store keeps the pair
    // consistent. For example, 1280x720 is stored as (1280 << 32) | 720.
    bounds_ = (std::uint64_t(w) << 32) | h;
}

void VideoView::resizeEvent(QResizeEvent* event) {
    noteBounds();
    // Only a decoded picture can be converted again. A plain frame's image is kept, and
    // drawPicture scales it until a frame of the new size arrives.
    if (shownPicture_.frame)
        picture_ = QImage(); // converted again at the new size
    QWidget::resizeEvent(event);
}

media::FrameSize VideoView::frameBounds() {
    const std::uint64_t bounds = bounds_.load();
    // Unpacks the pair written by noteBounds; zero for both until bounds are noted.
    return {int(bounds >> 32), int(bounds & 0xffffffffu)};
}

// Gives out the most recently returned buffer, or an empty vector when none is spare.
std::vector<std::uint8_t> VideoView::spareBuffer() {
    std::lock_guard lock(spare_->mutex);
    if (spare_->buffers.empty())
        return {};
    std::vector<std::uint8_t> pixels = std::move(spare_->buffers.back());
    spare_->buffers.pop_back();
    return pixels;
}

void VideoView::queueHandOver() {
    // The exchange lets only the first present after takeFrame cleared the flag post a call. Later
    // presents just overwrite the pending values, which that one queued call collects.
    if (!handOverQueued_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { takeFrame(); }, Qt::QueuedConnection);
}

void VideoView::presentFrame(media::VideoFrame frame) {
    std::optional<media::VideoFrame> replaced;
    {
        std::lock_guard lock(mutex_);
        // The older pending frame is moved out, so its pixels can be recycled outside mutex_.
        replaced.swap(pending_);
        pending_ = std::move(frame); // only the latest one counts
        // Keeps at most one of the frame and the decoded picture pending.
        pendingPicture_.reset();
    }
    if (replaced)
        spare_->put(std::move(replaced->pixels));
    queueHandOver();
}

void VideoView::presentPicture(media::PictureFrame picture) {
    std::optional<media::VideoFrame> replaced;
    {
        std::lock_guard lock(mutex_);
        // The pending frame is taken out here as well, keeping the picture the only pending image.
        replaced.swap(pending_);
        pendingPicture_ = std::move(picture);
    }
    if (replaced)
        spare_->put(std::move(replaced->pixels));
    queueHandOver();
}

void VideoView::presentSubtitle(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // An empty string is stored too, and it clears the subtitle, because paintSubtitle draws
        // nothing for empty text.
        pendingSubtitle_ = QString::fromStdString(text);
    }
    queueHandOver();
}

void VideoView::takeFrame() {
    std::optional<media::VideoFrame> frame;
    std::optional<media::PictureFrame> decoded;
    std::optional<QString> subtitle;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the swaps. A present that arrives before them is
        // collected here, and one that arrives after them sees false and queues a new call.
        handOverQueued_ = false;
        frame.swap(pending_);
        decoded.swap(pendingPicture_);
        subtitle.swap(pendingSubtitle_);
    }
    if (subtitle)
        subtitle_ = *subtitle;
    // A usable decoded picture wins over a frame. When neither is usable (only a subtitle arrived,
    // say), the picture on screen stays as it was.
    if (decoded && decoded->frame && decoded->width > 0 && decoded->height > 0) {
        shownPicture_ = std::move(*decoded);
        // Dropped so the next paint converts the new picture rather than showing the old
        // conversion.
        picture_ = QImage();
        pictureSeconds_ = shownPicture_.seconds;
        displayAspect_ = shownPicture_.displayAspect;
    } else if (frame && frame->width > 0 && frame->height > 0) {
        // Emptied so paintEvent takes the picture_ path for this frame.
        shownPicture_ = {};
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
        // With the view's ratio set, drawPicture can recognise a frame made at the shown size and
        // draw it unscaled.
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
        // Anything still pending is dropped, so a takeFrame already queued finds nothing and just
        // repaints the black.
        pending_.reset();
        pendingPicture_.reset();
        pendingSubtitle_.reset();
    }
    shownPicture_ = {};
    // Releasing the image returns its frame pixels to the spare store, once no other copy shares
    // the image.
    picture_ = QImage();
    subtitle_.clear();
    update();
}

bool VideoView::paintPictureInPlace(QPainter& painter, const QRectF& target) {
    QPaintEngine* engine = painter.paintEngine();
    // Direct writing needs a raster engine painting on a QImage with no painter clip, full opacity
    // and little-endian byte order.
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image || painter.hasClipping() ||
        painter.opacity() < 1.0 || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format format = image->format();
    // Those formats are B, G, R, A bytes here; a shared image is not ours to write to.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached())
        return false;
    const QTransform toDevice = painter.deviceTransform();
    // Only translation and positive scaling are accepted, so the target maps to an axis-aligned
    // device rectangle.
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0)
        return false;
    const QRectF mapped = toDevice.mapRect(target);
    const QRect place(int(std::lround(mapped.x())), int(std::lround(mapped.y())),
                      int(std::lround(mapped.width())), int(std::lround(mapped.height())));
    // Rows are written on to the end of the converter's last group of pixels: those columns
    // too must be the view's own, and are blackened again with the margins.
    const int group = media::PictureScaler::kRowGroup;
    // Rounds the width up to a whole number of groups. If the group were 8, a width of 1277 gains
    // 3 columns, making 1280. A width that is already a multiple gains none, because of the outer
    // modulo.
    const QRect written = place.adjusted(0, 0, (group - place.width() % group) % group, 0);
    // Written past the painter, so only where this paint may draw.
    const QRegion clip = engine->systemClip();
    // Gives up when the written columns would leave the image, leave the view's own whole device
    // pixels, or fall outside a non-empty system clip.
    if (place.isEmpty() || !image->rect().contains(written) ||
        !insideOf(toDevice.mapRect(QRectF(rect()))).contains(written) ||
        (!clip.isEmpty() && !QRegion(written).subtracted(clip).isEmpty()))
        return false;
    const qsizetype stride = image->bytesPerLine();
    // Four bytes a pixel, for the three formats accepted above.
    uchar* at = image->bits() + place.y() * stride + qsizetype(place.x()) * 4;
    // A failed conversion sends paintEvent to the picture_ path instead.
    if (!scaler_->convert(shownPicture_.frame.get(), at, int(stride), place.width(),
                          place.height()))
        return false;
    // The margins are everything in the view outside the whole pixels of place mapped back.
    // Filling them after the conversion also blackens the extra group columns written beyond
    // place.
    const QRect inside = insideOf(toDevice.inverted().mapRect(QRectF(place)));
    for (const QRect& margin : QRegion(rect()).subtracted(inside))
        painter.fillRect(margin, Qt::black);
    return true;
}

// On failure to allocate or convert, picture_ stays null and paintEvent shows black.
void VideoView::convertShownPicture(const QRectF& target) {
    const double ratio = devicePixelRatioF();
    // Device pixels, never below 1. For example, a target of 800x450 at ratio 2 gives 1600x900.
    const int width = std::max(1, int(std::lround(target.width() * ratio)));
    const int height = std::max(1, int(std::lround(target.height() * ratio)));
    QImage converted(width, height, QImage::Format_RGB32);
    if (converted.isNull() || !scaler_->convert(shownPicture_.frame.get(), converted.bits(),
                                                int(converted.bytesPerLine()), width, height))
        return;
    converted.setDevicePixelRatio(ratio);
    picture_ = std::move(converted);
    // The converted image's own ratio, so drawPicture's fitted rectangle matches the image and
    // takes its unscaled branch.
    displayAspect_ = double(width) / height;
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    bool inPlace = false;
    if (shownPicture_.frame) {
        const QRectF target = fittedFrameRect(
            size(), QSize(shownPicture_.width, shownPicture_.height), shownPicture_.displayAspect);
        // The in-place path is tried first, even when picture_ already holds a conversion.
        inPlace = paintPictureInPlace(painter, target);
        // Elsewhere (a grab, say) it is converted once and drawn as a frame would be.
        if (!inPlace && picture_.isNull())
            convertShownPicture(target);
    }
    // With nothing to show, the view is black, and neither the subtitle nor the observer runs.
    if (!inPlace && picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (!inPlace)
        drawPicture(painter);
    paintSubtitle(painter);
    // Reached only when a picture was painted, in place or from picture_.
    if (paintObserver_)
        paintObserver_(pictureSeconds_);
}

void VideoView::drawPicture(QPainter& painter) {
    const QRectF target = fittedFrameRect(size(), picture_.size(), displayAspect_);
    const double ratio = devicePixelRatioF();
    // The image must have the same ratio and be within one device pixel of the target on both
    // axes.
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
        // The older frame is stretched into the new target with smoothing, over a full black fill.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture_);
    }
}

void VideoView::paintSubtitle(QPainter& painter) {
    if (!subtitle_.isEmpty()) {
        QFont font = painter.font();
        // One sixteenth of the view's height, at least 12 pixels. For example, a height of 720
        // gives 45, and a height of 150 gives 12.
        font.setPixelSize(std::max(12, height() / 16));
        font.setBold(true);
        const QFontMetricsF metrics(font);
        const QStringList lines = subtitle_.split(QLatin1Char('\n'));
        QPainterPath path;
        // The first baseline is raised by the extra lines, so the last line's descent ends 8
        // pixels above the bottom.
        double y = height() - metrics.descent() - 8 - (lines.size() - 1) * metrics.lineSpacing();
        for (const QString& line : lines) {
            path.addText((width() - metrics.horizontalAdvance(line)) / 2, y, font, line);
            y += metrics.lineSpacing();
        }
        painter.setRenderHint(QPainter::Antialiasing);
        // The 3-pixel black stroke goes first and the white fill covers its inner half, leaving a
        // dark outline.
        painter.strokePath(path, QPen(Qt::black, 3));
        painter.fillPath(path, Qt::white);
    }
}

void VideoView::keyPressEvent(QKeyEvent* event) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Space and Return or Enter become notifications with the view as sender; other keys go on to
    // QWidget, so parents still see them.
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
    // Clicking gives the view focus, so the keys after it reach keyPressEvent.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

} // namespace velmora::player
