#pragma once
// Still frames of video clips for thumbnail views: each request is captured in memory on a
// small thread pool and handed back on the main thread.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace velmora::player {

class VideoFrameProvider : public QObject {
    Q_OBJECT
public:
    explicit VideoFrameProvider(int threads = 2, QObject* parent = nullptr);
    // Waits for the captures in hand; their results are dropped.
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
    QThreadPool pool_;
    std::shared_ptr<std::atomic<quint64>> generation_;
};

} // namespace velmora::player
