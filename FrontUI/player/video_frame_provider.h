#pragma once
// Still frames of video clips for thumbnail views: each request is captured in memory on a
// small thread pool and handed back on the main thread.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <memory>

namespace velmora::player {

class VideoFrameProvider : public QObject {
    Q_OBJECT
public:
    explicit VideoFrameProvider(int threads = 2, QObject* parent = nullptr);
    // Does not wait for the captures in hand: they finish on their own and are dropped.
    ~VideoFrameProvider() override;

    // A frame of the clip scaled to fit the size (an empty size: the clip's own size).
    void request(const QString& path, const QSize& size);
    // Requests not yet answered are never answered.
    void cancelPending();

    // The frame a clip shows about one second in, or its first frame when it is shorter.
    static QImage captureNow(const QString& path, const QSize& size);

signals:
    // On the main thread; a null image when the file has no video that decodes.
    void frameReady(const QString& path, const QImage& frame);

private:
    struct Shared;

    // Left to its captures when they outlast this object, as quit must not wait for them.
    QThreadPool* pool_;
    std::shared_ptr<Shared> shared_;
};

} // namespace velmora::player
