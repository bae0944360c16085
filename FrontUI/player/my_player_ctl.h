#pragma once
// The embedded player as the panes see it: a player with its video view inside a host, a
// control bar over the video (play/pause and the progress slider) that shows while the mouse
// is over it, a close button, and one player playing at a time.

#include "FrontUI/access/player_registry.h"
#include "FrontUI/player/my_player.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;

namespace velmora::player {

class PlaySliderBar;

inline const QString MyTrackingView_MouseEntered_Notification =
    QStringLiteral("MyTrackingView_MouseEntered_Notification");
inline const QString MyTrackingView_MouseExited_Notification =
    QStringLiteral("MyTrackingView_MouseExited_Notification");
inline const QString MyPlayerCtl_PlayingStatusChanged_Notification =
    QStringLiteral("MyPlayerCtl_PlayingStatusChanged_Notification");
using widgets::MyPlayerCtl_StopButtonClick_Notification;

// Holds the video and reports the mouse entering and leaving it.
class MyTrackingView : public QWidget {
public:
    explicit MyTrackingView(QWidget* parent);
    // A frame of height 0 is ignored: the view keeps its size while the pane's player area
    // is collapsed.
    void setFrame(const QRect& frame);
    void updateTrackingArea() { setMouseTracking(true); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The control bar's background.
class MyPlayControlView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MyPlayerCtl : public access::Player, public std::enable_shared_from_this<MyPlayerCtl> {
public:
    // init: the controller joins the list of live players.
    static std::shared_ptr<MyPlayerCtl> create();
    ~MyPlayerCtl() override;
    MyPlayerCtl(const MyPlayerCtl&) = delete;
    MyPlayerCtl& operator=(const MyPlayerCtl&) = delete;

    static std::vector<std::shared_ptr<MyPlayerCtl>> playerCtls();
    static void stopAllOthersAndNotPauseiTunes(const MyPlayerCtl* spare);
    static void stopAllPlayer(bool force);
    // How the media library's playback is paused; tests replace it.
    static std::function<void()>& libraryPauser();

    void createPlayerOnView(QWidget* host);
    void createPlayerBar();
    void listenNotifications();

    void clickPlay();
    void stopButtonClick();
    void spaceKeyDown();
    void returnKeyDown();
    void updatePlayButtonStatus(bool stopped);
    void updateSliderbarStatus(bool stopped);
    void playingNotification();
    void stopNotification();
    void sliderSeekNotification(const foundation::Notification& notification);

    // Forwarded to the player.
    void pause();
    void stop() override;
    void forceStop() override;
    bool isPlaying() const override { return player_ && player_->isPlaying(); }
    bool isStopped() const override { return !player_ || player_->isStopped(); }
    QString playFilePath() const override { return player_ ? player_->playFilePath() : QString(); }
    foundation::NotificationObject controller() override { return this; }
    bool loadProbewick(const QString& path) { return player_ && player_->loadProbewick(path); }
    // The same load with the file read on a worker thread; then runs on the main thread with
    // what loadProbewick would answer. A later load drops an earlier one's answer.
    void loadProbewickInBackground(const QString& path, std::function<void(bool)> then);
    void setMediaFile(const QString& path);
    std::optional<QVariantMap> getProbewick() const;
    QVariantList getProbewickArray() const;
    VideoView* getLumenpane() const { return player_ ? player_->getLumenpane() : nullptr; }
    void setLoadThumbnail(bool load);
    void setProgramIndex(int index);
    void setAudioIndex(int index);
    void setSubtitleIndex(int index);

    void setLumenpaneFrame(const QWidget* view);
    void Update();
    void removeStopButton();

    MyPlayer* player() const { return player_.get(); }
    MyTrackingView* trackingView() const { return viewPlayerBkg_; }
    MyPlayControlView* playerBar() const { return viewPlayerBar_; }
    QPushButton* playButton() const { return btnPlay_; }
    QPushButton* stopButton() const { return btnStop_; }
    PlaySliderBar* slider() const { return sldProgress_; }
    bool showsPauseLook() const { return bPlaying_; }

private:
    MyPlayerCtl() = default;
    void pauseLibraryWhenAsked(bool asked);

    QPointer<MyTrackingView> viewPlayerBkg_;
    QPointer<MyPlayControlView> viewPlayerBar_;
    QPointer<QPushButton> btnPlay_;
    QPointer<QPushButton> btnStop_;
    QPointer<PlaySliderBar> sldProgress_;
    QPointer<QWidget> host_;
    std::unique_ptr<MyPlayer> player_;
    QImage imgBtnPlay_, imgBtnPlayDown_, imgBtnPause_, imgBtnPauseDown_;
    bool bPlaying_ = false;
    // The file the last "playing" news was about.
    QString markedFile_;
    // A later load drops an earlier one's answer.
    access::WorkerTickets loads_;
};

} // namespace velmora::player
