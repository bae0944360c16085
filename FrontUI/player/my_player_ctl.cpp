/*
 * Builds the on-screen controls around one MyPlayer and connects them to it. A background tracking
 * view fills the host and holds the player's video view. A play bar with a play/pause button and a
 * progress slider sits on that video view, shown while the mouse is over the background and hidden
 * when it leaves. A stop button sits on the host. Clicks, space and return keys and slider drags
 * go to the player, and the player's playing and stopped notifications come back as button
 * pictures and slider positions. Loads and plays run on workers; tickets and weak pointers drop
 * answers that arrive too late.
 */
#include "FrontUI/player/my_player_ctl.h"

#include "FrontUI/access/my_alert.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "FrontUI/player/play_slider_bar.h"
#include "FrontUI/player/video_view.h"
#include "FrontUI/widgets/slice_manager.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/foundation/user_defaults.h"

#include <QPainter>
#include <QPushButton>

#include <cmath>
#include <exception>

namespace velmora::player {

namespace {

// Every control picture is a named slice of this one sheet.
const QString kSheet = QStringLiteral("controll.png");

// The slice can be a null image, so callers check isNull before drawing or sizing with it.
QImage controlSlice(const char* name) {
    return widgets::IMSliceManager::defaultSliceManager().slice(QString::fromLatin1(name), kSheet);
}

// The normal picture, and the alternate one shown while the button is down.
void setPictures(QPushButton* button, const QImage& normal, const QImage& alternate) {
    // A null alternate falls back to the normal picture, so the stop button, given {}, keeps one
    // picture while pressed. The icon is sized to the button only when a normal picture exists.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(alternate.isNull() ? normal : alternate), QIcon::Active,
                   QIcon::Off);
    button->setIcon(icon);
    if (!normal.isNull())
        button->setIconSize(button->size());
}

// The mask goes to makeOutlet unchanged. NoFocus keeps a click on the button from taking keyboard
// focus.
QPushButton* makeBorderlessButton(QWidget* parent, const QString& name, const QRectF& frame,
                                  int mask) {
    auto* button = appkit::makeOutlet<QPushButton>(parent, name, frame, mask);
    button->setFlat(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    return button;
}

} // namespace

MyTrackingView::MyTrackingView(QWidget* parent) : QWidget(parent) {
    updateTrackingArea();
}

// A zero-height frame is ignored and the previous geometry kept, so a host that has not been laid
// out yet cannot collapse the view.
void MyTrackingView::setFrame(const QRect& frame) {
    if (frame.height() == 0)
        return;
    setGeometry(frame);
}

// The sender is this view, and createPlayerBar observes only its own background view, so another
// player's tracking view never shows this bar.
void MyTrackingView::enterEvent(QEnterEvent*) {
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                         MyTrackingView_MouseEntered_Notification, this);
}

void MyTrackingView::leaveEvent(QEvent*) {
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                         MyTrackingView_MouseExited_Notification, this);
}

// The background slice is stretched over the whole view; nothing is drawn when the slice is
// missing.
void MyPlayControlView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage background = controlSlice("SliderBar_BG");
    if (!background.isNull())
        painter.drawImage(QRectF(rect()), background);
}

// Controllers must be made here, as shared pointers: registerPlayer keeps them, and
// loadProbewickInBackground relies on weak_from_this. The player starts without a view, so
// listenNotifications only clears the key observers until createPlayerOnView runs.
std::shared_ptr<MyPlayerCtl> MyPlayerCtl::create() {
    std::shared_ptr<MyPlayerCtl> controller(new MyPlayerCtl);
    controller->player_ = std::make_unique<MyPlayer>();
    access::MyPlayerCtl::registerPlayer(controller);
    controller->listenNotifications();
    return controller;
}

// Observers go first, so no notification reaches a controller that is half torn down. The guarded
// pointers are null for views already deleted with their host, and deleting null does nothing.
MyPlayerCtl::~MyPlayerCtl() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    access::MyPlayerCtl::unregisterPlayer(this);
    // The player takes its view from the engine before the views go.
    player_.reset();
    delete viewPlayerBkg_.data();
    delete btnStop_.data();
}

// Only registered players that are this controller type are returned; the others are skipped by
// the cast.
std::vector<std::shared_ptr<MyPlayerCtl>> MyPlayerCtl::playerCtls() {
    std::vector<std::shared_ptr<MyPlayerCtl>> controllers;
    for (const auto& player : access::MyPlayerCtl::players())
        if (auto controller = std::dynamic_pointer_cast<MyPlayerCtl>(player))
            controllers.push_back(std::move(controller));
    return controllers;
}

void MyPlayerCtl::stopAllOthersAndNotPauseiTunes(const MyPlayerCtl* spare) {
    access::MyPlayerCtl::stopAllOthers(spare);
}

void MyPlayerCtl::stopAllPlayer(bool force) {
    access::MyPlayerCtl::stopAllPlayer(force);
}

// The function is returned by reference, so it can be replaced or emptied. The default pauser logs
// a thrown exception instead of passing it on.
std::function<void()>& MyPlayerCtl::libraryPauser() {
    static std::function<void()> pauser = [] {
        try {
            access::IM_ZUV_PauseiTuens();
        } catch (const std::exception& error) {
            // A library that does not run has nothing to pause.
            foundation::logMessage(
                QStringLiteral("pause iTunes failed: %1").arg(QString::fromUtf8(error.what())));
        }
    };
    return pauser;
}

// Nothing happens when not asked or when the pauser has been emptied.
void MyPlayerCtl::pauseLibraryWhenAsked(bool asked) {
    if (asked && libraryPauser())
        libraryPauser()();
}

// A second call rebuilds everything. The old player is dropped before its views, then a new
// background view fills the host and the new player draws into it. The key observers are attached
// again because the video view is new.
void MyPlayerCtl::createPlayerOnView(QWidget* host) {
    if (!host)
        return;
    player_.reset(); // its view goes from the engine first
    delete viewPlayerBkg_.data();
    delete btnStop_.data();
    host_ = host;
    viewPlayerBkg_ = new MyTrackingView(host);
    viewPlayerBkg_->setGeometry(QRect(QPoint(), host->size()));
    appkit::setAutoresizingMask(viewPlayerBkg_, 63);
    viewPlayerBkg_->show();
    player_ = std::make_unique<MyPlayer>(viewPlayerBkg_.data());
    createPlayerBar();

    // The stop button starts hidden; clickPlay moves it to the host's bottom-left corner and shows
    // it the first time.
    btnStop_ = makeBorderlessButton(host, QStringLiteral("btnStop_"), QRectF(20, 0, 20, 20), 12);
    setPictures(btnStop_, controlSlice("Icon_Close"), {});
    QObject::connect(btnStop_, &QPushButton::clicked, [this] { stopButtonClick(); });
    btnStop_->hide();
    listenNotifications();
}

// Without a video view there is nothing to hang the bar on. The four button pictures are kept as
// members so updatePlayButtonStatus can swap them later.
void MyPlayerCtl::createPlayerBar() {
    VideoView* video = getLumenpane();
    if (!video)
        return;
    imgBtnPlay_ = controlSlice("PlayBar_Play_normal");
    imgBtnPlayDown_ = controlSlice("PlayBar_Play_down");
    imgBtnPause_ = controlSlice("PlayBar_Pause_normal");
    imgBtnPauseDown_ = controlSlice("PlayBar_Pause_down");

    // The button is centred vertically in the 20-pixel bar: a 14-pixel picture gives (20 - 14) *
    // 0.5 = 3.
    const double width = video->width();
    viewPlayerBar_ = appkit::makeOutlet<MyPlayControlView>(video, QStringLiteral("viewPlayerBar_"),
                                                           QRectF(0, 0, width, 20), 39);
    btnPlay_ = makeBorderlessButton(viewPlayerBar_, QStringLiteral("btnPlay_"),
                                    QRectF(20, (20 - imgBtnPlay_.height()) * 0.5, 12, 14), 0);
    QObject::connect(btnPlay_, &QPushButton::clicked, [this] { clickPlay(); });

    // The slider starts at x = 40 and ends 10 pixels short of the bar's right edge.
    sldProgress_ = new PlaySliderBar(QRectF(40, 0, width - 50, 20), viewPlayerBar_);
    sldProgress_->setObjectName(QStringLiteral("sldProgress_"));
    sldProgress_->setSliderBarImage(controlSlice("SliderBar_Unplay"));
    sldProgress_->setLeftSliderBarImage(controlSlice("SliderBar_Played"));
    sldProgress_->setSliderKnobImage(controlSlice("SliderBar_Slider"));
    sldProgress_->setKnobSize(9, 9);
    sldProgress_->setSliderBarLeftDis(8);
    sldProgress_->setSliderBarBottomDis(6);
    sldProgress_->setSliderBarHeight(8);

    // Children made inside a shown view stay hidden unless shown.
    btnPlay_->show();
    sldProgress_->show();
    // The bar starts with the play picture and stays hidden until the mouse enters.
    updatePlayButtonStatus(true);
    viewPlayerBar_->hide();

    // Each observer is filtered by its sender, so only this controller's background view, player
    // and slider drive it. The destructor removes them before this goes.
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, MyTrackingView_MouseEntered_Notification, viewPlayerBkg_.data(),
                       [this](const foundation::Notification&) {
                           if (viewPlayerBar_)
                               viewPlayerBar_->show();
                       });
    center.addObserver(this, MyTrackingView_MouseExited_Notification, viewPlayerBkg_.data(),
                       [this](const foundation::Notification&) {
                           if (viewPlayerBar_)
                               viewPlayerBar_->hide();
                       });
    center.addObserver(this, MYPLAYER_PLAYING_NOTIFICATION, player_.get(),
                       [this](const foundation::Notification&) { playingNotification(); });
    center.addObserver(this, MYPLAYER_STOPPED_NOTIFICATION, player_.get(),
                       [this](const foundation::Notification&) { stopNotification(); });
    center.addObserver(this, PLAYSLIDERBAR_CHANGE_VALUE, sldProgress_.data(),
                       [this](const foundation::Notification& n) { sliderSeekNotification(n); });
}

// Removing first keeps the second call, from createPlayerOnView after create, from attaching each
// key twice.
void MyPlayerCtl::listenNotifications() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this, lumenpane_SpaceKeyDownEvent_Notificatioin, nullptr);
    center.removeObserver(this, lumenpane_ReturnKeyDownEvent_Notification, nullptr);
    // Only the keys of our own video: another pane's keys are its business.
    VideoView* video = getLumenpane();
    if (!video)
        return;
    center.addObserver(this, lumenpane_SpaceKeyDownEvent_Notificatioin, video,
                       [this](const foundation::Notification&) { spaceKeyDown(); });
    center.addObserver(this, lumenpane_ReturnKeyDownEvent_Notification, video,
                       [this](const foundation::Notification&) { returnKeyDown(); });
}

// Cases are tried in order. A changed source refreshes the slider's length and falls through to a
// new play. Otherwise a playing player is paused and a paused one resumed. A stopped player with
// the same source is played again.
void MyPlayerCtl::clickPlay() {
    if (btnStop_ && btnStop_->isHidden() && host_) {
        btnStop_->setGeometry(
            appkit::toTopLeft(QRectF(0, host_->height() - 20, 20, 20), host_->height()));
        btnStop_->show();
    }
    stopAllOthersAndNotPauseiTunes(this);
    const bool pauseLibrary = foundation::UserDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("PFStopiTunesWhenPlayingItem"));
    if (player_->isPlayerSrouceChanged()) {
        if (sldProgress_)
            sldProgress_->setMaxValue(float(player_->getMediaLength()));
    } else if (player_->isPlaying()) {
        pause();
        return;
    } else if (player_->isPaused()) {
        player_->resume();
        updatePlayButtonStatus(false);
        pauseLibraryWhenAsked(pauseLibrary);
        return;
    }
    // The player lives no longer than this controller, and drops the answer when it goes.
    player_->playInBackground([this, pauseLibrary](bool played) {
        if (!played) {
            // Nothing could be decoded: the user hears why instead of watching a still button.
            updatePlayButtonStatus(true);
            access::MyAlert alert(foundation::localizedString(player_->playFailureText()),
                                  foundation::localizedString(QStringLiteral("OK")), {}, {}, {});
            alert.runModal();
            return;
        }
        updatePlayButtonStatus(false);
        pauseLibraryWhenAsked(pauseLibrary);
    });
}

void MyPlayerCtl::loadProbewickInBackground(const QString& path, std::function<void(bool)> then) {
    // The ticket is taken before anything else, so even the synchronous path voids an earlier
    // background load still running.
    access::WorkerTicket ticket = loads_.next();
    if (!player_ || path.isNull()) {
        then(loadProbewick(path));
        return;
    }
    // A disc that has stopped answering must not freeze the window while its titles are read.
    const bool disc = MyPlayer::IsIfoFile(path);
    // Thumbnail settings are read here on the main thread; the worker only sees this copy.
    const MyPlayer::Thumbnails thumbnails = player_->thumbnailsFor();
    foundation::Thread::detach([weak = weak_from_this(), path, ticket, disc, thumbnails,
                                then = std::move(then)](foundation::Thread&) mutable {
        // A shared pointer lets the main-thread task be copied without copying the program lists.
        auto probe = std::make_shared<const MyPlayer::FileProbe>(
            disc ? MyPlayer::probeDisc(path, thumbnails) : MyPlayer::probeFile(path));
        foundation::performOnMainThread(
            [weak, probe, ticket, then = std::move(then)] {
                // The probe is dropped when the controller is gone, the player is gone, or a later
                // load took a newer ticket.
                const auto self = weak.lock();
                if (self && self->player_ && ticket.current())
                    then(self->player_->loadProbed(*probe));
            },
            false);
    });
}

// The notification is posted after stopping, so observers see a stopped player and a hidden
// button.
void MyPlayerCtl::stopButtonClick() {
    stop();
    if (btnStop_)
        btnStop_->hide();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        MyPlayerCtl_StopButtonClick_Notification, this);
}

// Space pauses while playing and resumes through clickPlay while paused; on a stopped player it
// does nothing.
void MyPlayerCtl::spaceKeyDown() {
    if (player_->isPlaying())
        pause();
    else if (player_->isPaused())
        clickPlay();
}

void MyPlayerCtl::returnKeyDown() {
    clickPlay();
}

void MyPlayerCtl::updatePlayButtonStatus(bool stopped) {
    // While the same file keeps playing and the button already shows pause, it returns early and
    // posts no status notification.
    if (!stopped && player_->isPlaying()) {
        // Another file playing on keeps the button, but the lists' marks move to its row.
        if (bPlaying_ && markedFile_ == player_->playFilePath())
            return;
        markedFile_ = player_->playFilePath();
        if (btnPlay_) {
            setPictures(btnPlay_, imgBtnPause_, imgBtnPauseDown_);
            btnPlay_->setToolTip(QStringLiteral("pause"));
        }
        bPlaying_ = true;
    } else {
        if (btnPlay_) {
            setPictures(btnPlay_, imgBtnPlay_, imgBtnPlayDown_);
            btnPlay_->setToolTip(QStringLiteral("play"));
        }
        bPlaying_ = false;
    }
    postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                         MyPlayerCtl_PlayingStatusChanged_Notification, this);
}

void MyPlayerCtl::updateSliderbarStatus(bool stopped) {
    if (!sldProgress_)
        return;
    // Seeking is possible only while a program is selected.
    sldProgress_->setEnable(player_->getProbewick().has_value());
    if (stopped) {
        sldProgress_->setValue(0, false);
    } else if (player_->isPlaying()) {
        const double played = player_->getCurrentPlayTime();
        // The slider moves only when it is more than 0.1 s off: at 12.0 with 12.05 played it is
        // left alone.
        if (std::fabs(played - sldProgress_->getValue()) > 0.1)
            sldProgress_->setValue(float(played), false);
    }
}

void MyPlayerCtl::playingNotification() {
    updateSliderbarStatus(false);
    updatePlayButtonStatus(false);
}

void MyPlayerCtl::stopNotification() {
    updateSliderbarStatus(true);
    updatePlayButtonStatus(true);
    // The video is blacked and the player rewound to 0, so the next play starts from the
    // beginning.
    if (VideoView* video = getLumenpane())
        video->fillBlack();
    player_->seek(0);
    foundation::logMessage(QStringLiteral("play stopped."));
}

// Only drags seek; other value changes arrive with isDraging false.
void MyPlayerCtl::sliderSeekNotification(const foundation::Notification& notification) {
    // The slider's own updates during playback are not seeks.
    if (notification.userInfo.value(QStringLiteral("isDraging")).toBool())
        player_->seek(notification.userInfo.value(QStringLiteral("value")).toDouble());
}

void MyPlayerCtl::pause() {
    player_->pause();
    updatePlayButtonStatus(false);
}

void MyPlayerCtl::stop() {
    player_->stop();
}

void MyPlayerCtl::forceStop() {
    player_->forceStop();
}

void MyPlayerCtl::setMediaFile(const QString& path) {
    player_->setMediaFile(path);
}

std::optional<QVariantMap> MyPlayerCtl::getProbewick() const {
    return player_->getProbewick();
}

QVariantList MyPlayerCtl::getProbewickArray() const {
    return player_->getProbewickArray();
}

void MyPlayerCtl::setLoadThumbnail(bool load) {
    player_->setLoadThumbnail(load);
}

void MyPlayerCtl::setProgramIndex(int index) {
    player_->setPlayProgram(index);
}

void MyPlayerCtl::setAudioIndex(int index) {
    player_->setAudio(index);
    // Another track can change the media length, so the slider's maximum is read again.
    if (sldProgress_)
        sldProgress_->setMaxValue(float(player_->getMediaLength()));
}

void MyPlayerCtl::setSubtitleIndex(int index) {
    player_->setSubtitle(index);
    if (sldProgress_)
        sldProgress_->setMaxValue(float(player_->getMediaLength()));
}

void MyPlayerCtl::setLumenpaneFrame(const QWidget* view) {
    if (!viewPlayerBkg_ || !view)
        return;
    // The host itself gives its bounds (its frame would offset the video by the host's own
    // place in its parent and push it out of sight); a sibling gives its frame.
    viewPlayerBkg_->setFrame(view == viewPlayerBkg_->parentWidget() ? view->rect()
                                                                    : view->geometry());
    // The player's view follows the background view's new frame.
    player_->setPlayerFrame(viewPlayerBkg_);
}

void MyPlayerCtl::Update() {
    if (viewPlayerBkg_)
        viewPlayerBkg_->updateTrackingArea();
}

void MyPlayerCtl::removeStopButton() {
    // The guarded pointer turns null, so later checks of btnStop_ skip it and the destructor
    // deletes nothing.
    delete btnStop_.data();
}

} // namespace velmora::player
