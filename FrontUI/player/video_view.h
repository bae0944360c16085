#pragma once
// The video view of a player: the engine's frame sink, painting the latest frame scaled with
// its aspect kept on black, with the text subtitles over it. Frames arrive on the engine's
// thread and are handed to the main thread by a queued call; the engine never waits for the
// window. Decoded pictures are converted as they are painted, straight into the window's
// pixels when the painter draws on them.

#include "platform/media/video_sink.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QPainter;

namespace velmora::media {
class PictureScaler;
}

namespace velmora::player {

inline const QString lumenpane_SpaceKeyDownEvent_Notificatioin =
    QStringLiteral("lumenpane_SpaceKeyDownEvent_Notificatioin");
inline const QString lumenpane_ReturnKeyDownEvent_Notification =
    QStringLiteral("lumenpane_ReturnKeyDownEvent_Notification");

// Where a picture of that size and display aspect goes inside the bounds: as large as fits,
// centred. Empty for an empty picture.
QRectF fittedFrameRect(const QSizeF& bounds, const QSize& picture, double displayAspect);

struct SparePixels;

class VideoView : public QWidget, public media::FrameSink {
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Engine thread.
    void presentFrame(media::VideoFrame frame) override;
    void presentSubtitle(const std::string& text) override;
    media::FrameSize frameBounds() override;
    std::vector<std::uint8_t> spareBuffer() override;
    bool convertsPictures() override { return true; }
    void presentPicture(media::PictureFrame picture) override;

    // Drops the picture and the subtitle: the view shows black.
    void fillBlack();

    // Called before the view goes, so its owner can take it away from the engine first.
    void setDetach(std::function<void()> detach) { detach_ = std::move(detach); }
    // Told the presentation time of each frame as it is painted.
    void setPaintObserver(std::function<void(double)> observer) {
        paintObserver_ = std::move(observer);
    }

    bool hasPicture() const { return !picture_.isNull() || shownPicture_.frame; }
    double pictureSeconds() const { return pictureSeconds_; }
    QString subtitle() const { return subtitle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void takeFrame();
    // One queued call to takeFrame at a time.
    void queueHandOver();
    void noteBounds();
    // Converts the decoded picture on screen into the pixels the painter draws on, at the
    // target's place; false, nothing drawn, when the painter is not drawing on an image it
    // may write to there.
    bool paintPictureInPlace(QPainter& painter, const QRectF& target);
    // The decoded picture on screen converted into picture_ at the target's size.
    void convertShownPicture(const QRectF& target);
    // picture_, unscaled when it was converted at the size shown.
    void drawPicture(QPainter& painter);
    void paintSubtitle(QPainter& painter);

    // Pixel storage of frames no longer shown, back for the engine to convert into; shared
    // with the images, which may outlive the view.
    std::shared_ptr<SparePixels> spare_;
    // Width and height in device pixels, for the engine's thread.
    std::atomic<std::uint64_t> bounds_{0};

    std::mutex mutex_;
    std::optional<media::VideoFrame> pending_;
    std::optional<media::PictureFrame> pendingPicture_; // at most one of the two
    std::optional<QString> pendingSubtitle_;
    std::atomic<bool> handOverQueued_{false};

    // The decoded picture on screen, if the engine handed one; picture_ holds it converted
    // once a paint needed that.
    media::PictureFrame shownPicture_;
    std::unique_ptr<media::PictureScaler> scaler_;
    QImage picture_;
    double pictureSeconds_ = 0;
    double displayAspect_ = 0;
    QString subtitle_;
    std::function<void()> detach_;
    std::function<void(double)> paintObserver_;
};

} // namespace velmora::player
