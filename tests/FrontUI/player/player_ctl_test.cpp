// The player and its controller on the real engine under the null audio sink: the controls,
// track switches, two panes, failures, the video view and decoder lifetimes.

#include "FrontUI/player/my_player_ctl.h"
#include "FrontUI/player/play_slider_bar.h"
#include "FrontUI/player/video_view.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/audio_sink.h"
#include "platform/media/engine.h"
#include "platform/media/media_fixtures.h"

#include "fixtures/files.h"
#include "support/longest_gap.h"
#include "support/stress.h"

#include <QEnterEvent>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::player {
namespace {

using foundation::runLoopUntil;

QString q(const std::string& path) {
    return QString::fromStdString(path);
}

void runFor(int ms) {
    runLoopUntil([] { return false; }, ms);
}

// Counts the notifications of one name, whatever their object.
struct Counter {
    explicit Counter(const QString& name) {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr, [this](const foundation::Notification& n) {
                objects.push_back(n.object.identity());
                userInfo = n.userInfo;
            });
    }
    ~Counter() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const void* object) const {
        return int(std::count(objects.begin(), objects.end(), object));
    }
    std::vector<const void*> objects;
    QVariantMap userInfo;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::setAudioOutput(media::AudioOutput::Null);
        foundation::setAlertPresenter(alerts);
        setPauseLibraryPreference(false);
        MyPlayerCtl::libraryPauser() = [this] { ++libraryPauses; };
    }
    void TearDown() override {
        foundation::setAlertPresenter(nullptr);
        // Replaced decoders are freed half a second after a rebuild, by a timer of the loop.
        runLoopUntil([] { return false; }, 600);
    }
    static void setPauseLibraryPreference(bool yes) {
        foundation::UserDefaults::standardUserDefaults().setObject(
            yes, QStringLiteral("PFStopiTunesWhenPlayingItem"));
    }
    std::shared_ptr<MyPlayerCtl> makeController(QWidget& host) {
        host.resize(320, 240);
        auto controller = MyPlayerCtl::create();
        controller->createPlayerOnView(&host);
        return controller;
    }
    // Decoders are opened on a worker: a new source plays a little after the click.
    static bool waitPlaying(const MyPlayerCtl& ctl) {
        return runLoopUntil([&] { return ctl.isPlaying(); }, 10000);
    }
    static bool waitPlayed(MyPlayer& player, double seconds) {
        return runLoopUntil([&] { return player.getCurrentPlayTime() >= seconds; }, 5000);
    }

    std::shared_ptr<foundation::ScriptedAlerts> alerts =
        std::make_shared<foundation::ScriptedAlerts>();
    int libraryPauses = 0;
};

TEST_F(PlayerTest, ControlsPlayPauseResumeAndStop) {
    QWidget host;
    auto ctl = makeController(host);
    MyPlayer& player = *ctl->player();
    Counter status(MyPlayerCtl_PlayingStatusChanged_Notification);
    Counter stops(MYPLAYER_STOPPED_NOTIFICATION);
    ASSERT_TRUE(ctl->getLumenpane());
    EXPECT_EQ(ctl->getLumenpane()->size(), QSize(320, 240));
    EXPECT_EQ(ctl->playerBar()->geometry(), QRect(0, 220, 320, 20));
    EXPECT_EQ(ctl->slider()->geometry(), QRect(40, 0, 270, 20));
    EXPECT_TRUE(ctl->stopButton()->isHidden());
    EXPECT_EQ(ctl->playButton()->toolTip(), "play");

    ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().mkv)));
    ctl->clickPlay();
    // A new source: the slider's range is the media's length before anything plays.
    EXPECT_NEAR(ctl->slider()->getMaxValue(), 4.0, 0.2);
    ASSERT_TRUE(waitPlaying(*ctl));
    EXPECT_TRUE(ctl->showsPauseLook());
    EXPECT_EQ(ctl->playButton()->toolTip(), "pause");
    EXPECT_FALSE(ctl->stopButton()->isHidden());
    EXPECT_EQ(ctl->stopButton()->geometry(), QRect(0, 0, 20, 20));
    EXPECT_EQ(status.count(ctl.get()), 1);

    // The slider follows the played time.
    ASSERT_TRUE(runLoopUntil([&] { return ctl->slider()->getValue() > 0.5f; }, 5000));
    ctl->clickPlay();
    EXPECT_TRUE(player.isPaused());
    EXPECT_EQ(ctl->playButton()->toolTip(), "play");
    EXPECT_FALSE(ctl->showsPauseLook());
    const double pausedAt = player.getCurrentPlayTime();
    runFor(300);
    EXPECT_NEAR(player.getCurrentPlayTime(), pausedAt, 0.05);
    // A played time within 0.1 s of the slider does not move it.
    ctl->slider()->setValue(float(pausedAt) + 0.08f, false);
    player.resume();
    ctl->updateSliderbarStatus(false);
    EXPECT_FLOAT_EQ(ctl->slider()->getValue(), float(pausedAt) + 0.08f);
    player.pause();

    // Space resumes and pauses, Return toggles; keys of the own video view only.
    VideoView* video = ctl->getLumenpane();
    QTest::keyClick(video, Qt::Key_Space);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(ctl->playButton()->toolTip(), "pause");
    QTest::keyClick(video, Qt::Key_Space);
    EXPECT_TRUE(player.isPaused());
    QTest::keyClick(video, Qt::Key_Return);
    EXPECT_TRUE(player.isPlaying());
    QTest::keyClick(video, Qt::Key_Return);
    EXPECT_TRUE(player.isPaused());

    // The program's slider updates do not seek; a drag does.
    ctl->slider()->setValue(0.2f, false);
    EXPECT_NEAR(player.getCurrentPlayTime(), pausedAt, 0.2);
    PlaySliderBar* slider = ctl->slider();
    const double x = slider->model().xForValue(3.5);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(x), 10));
    // The engine takes the seek on its own thread.
    EXPECT_TRUE(
        runLoopUntil([&] { return std::abs(player.getCurrentPlayTime() - 3.5) < 0.1; }, 2000))
        << player.getCurrentPlayTime();

    // The end of the media: the stopped looks, the slider back at 0, the video at its start.
    ctl->clickPlay();
    ASSERT_TRUE(runLoopUntil([&] { return stops.count(&player) == 1; }, 5000));
    EXPECT_TRUE(player.isStopped());
    EXPECT_EQ(stops.userInfo.value("PlayStatus").toString(), "Stopped");
    EXPECT_EQ(ctl->playButton()->toolTip(), "play");
    EXPECT_EQ(ctl->slider()->getValue(), 0.0f);
    EXPECT_TRUE(runLoopUntil([&] { return video->pictureSeconds() < 0.1; }, 2000));
    // Played again from the same decoders, and stopped by the close button.
    ctl->clickPlay();
    EXPECT_TRUE(player.isPlaying());
    Counter closes(MyPlayerCtl_StopButtonClick_Notification);
    ctl->stopButton()->click();
    EXPECT_TRUE(player.isStopped());
    EXPECT_TRUE(ctl->stopButton()->isHidden());
    EXPECT_EQ(closes.count(ctl.get()), 1);
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(PlayerTest, TheBarShowsWhileTheMouseIsOverTheVideo) {
    QWidget host;
    auto ctl = makeController(host);
    EXPECT_TRUE(ctl->playerBar()->isHidden());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ctl->trackingView(), &enter);
    EXPECT_FALSE(ctl->playerBar()->isHidden());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ctl->trackingView(), &leave);
    EXPECT_TRUE(ctl->playerBar()->isHidden());
    // A collapsed player area keeps the view's size.
    ctl->trackingView()->setFrame(QRect(0, 0, 320, 0));
    EXPECT_EQ(ctl->trackingView()->height(), 240);
}

// A host placed below a list in its parent: the video fills the host's own bounds however far
// the host sits from its parent's corner, and follows it when it grows.
TEST_F(PlayerTest, TheVideoFillsItsHostWhereverTheHostSits) {
    QWidget window;
    window.resize(400, 600);
    auto* host = new QWidget(&window);
    host->setGeometry(10, 350, 300, 200);
    auto ctl = MyPlayerCtl::create();
    ctl->createPlayerOnView(host);
    host->setGeometry(10, 300, 380, 250);
    ctl->setLumenpaneFrame(host);
    EXPECT_EQ(ctl->trackingView()->geometry(), QRect(0, 0, 380, 250));
    VideoView* video = ctl->getLumenpane();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->geometry(), QRect(0, 0, 380, 250));

    // A sibling of the tracking view gives its frame as it is.
    auto* sibling = new QWidget(host);
    sibling->setGeometry(5, 6, 100, 80);
    ctl->setLumenpaneFrame(sibling);
    EXPECT_EQ(ctl->trackingView()->geometry(), QRect(5, 6, 100, 80));
}

// The Folder pane makes its player wide and then narrows it to its column: the bar keeps
// spanning the video, so its play button and the slider's far end are still there to click.
TEST_F(PlayerTest, TheBarSpansAVideoNarrowedAfterItWasMade) {
    QWidget window;
    window.resize(700, 500);
    auto* host = new QWidget(&window);
    host->setGeometry(0, 0, 640, 360);
    auto ctl = MyPlayerCtl::create();
    ctl->createPlayerOnView(host);
    window.show();
    host->setGeometry(350, 100, 328, 300);
    ctl->setLumenpaneFrame(host);
    VideoView* video = ctl->getLumenpane();
    ASSERT_TRUE(video);
    ASSERT_EQ(video->size(), QSize(328, 300));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ctl->trackingView(), &enter);
    ASSERT_FALSE(ctl->playerBar()->isHidden());
    EXPECT_EQ(ctl->playerBar()->geometry(), QRect(0, 280, 328, 20));
    const QRect button(ctl->playButton()->mapTo(video, QPoint()), ctl->playButton()->size());
    const QRect slider(ctl->slider()->mapTo(video, QPoint()), ctl->slider()->size());
    EXPECT_TRUE(video->rect().contains(button)) << button.x() << "," << button.y();
    EXPECT_TRUE(video->rect().contains(slider)) << slider.x() << " +" << slider.width();

    ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().mkv)));
    MyPlayer& player = *ctl->player();
    QTest::mouseClick(ctl->playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitPlaying(*ctl));
    QTest::mouseClick(ctl->playButton(), Qt::LeftButton);
    EXPECT_TRUE(player.isPaused());
    // The slider's last tenth is on screen and seeks there.
    const double x = ctl->slider()->model().xForValue(3.7);
    EXPECT_LT(ctl->slider()->mapTo(video, QPoint(int(x), 10)).x(), video->width());
    QTest::mouseClick(ctl->slider(), Qt::LeftButton, {}, QPoint(int(x), 10));
    EXPECT_TRUE(
        runLoopUntil([&] { return std::abs(player.getCurrentPlayTime() - 3.7) < 0.1; }, 2000))
        << player.getCurrentPlayTime();
    player.stop();
}

// The pane all but closed and opened again: the bar's slider ends where it ended, inside the
// video, its right margin kept.
TEST_F(PlayerTest, TheBarKeepsItsMarginsAfterThePaneWasNearlyClosed) {
    QWidget window;
    window.resize(700, 500);
    auto* host = new QWidget(&window);
    host->setGeometry(0, 0, 328, 300);
    auto ctl = MyPlayerCtl::create();
    ctl->createPlayerOnView(host);
    window.show();
    ctl->setLumenpaneFrame(host);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ctl->trackingView(), &enter);
    const QRect slider = ctl->slider()->geometry();
    const QRect button = ctl->playButton()->geometry();
    for (int width : {20, 328}) {
        host->resize(width, 300);
        ctl->setLumenpaneFrame(host);
    }
    EXPECT_EQ(ctl->playerBar()->width(), 328);
    EXPECT_EQ(ctl->slider()->geometry(), slider);
    EXPECT_EQ(ctl->playButton()->geometry(), button);
}

TEST_F(PlayerTest, TrackSwitchesKeepThePlayedTimeAndState) {
    QWidget host;
    auto ctl = makeController(host);
    MyPlayer& player = *ctl->player();
    Counter stops(MYPLAYER_STOPPED_NOTIFICATION);
    ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().mkv)));
    ctl->clickPlay();
    ASSERT_TRUE(waitPlayed(player, 1.0));
    const auto* firstAudio = player.data().audDec_;
    double before = player.getCurrentPlayTime();
    ctl->setAudioIndex(1);
    ASSERT_TRUE(runLoopUntil([&] { return player.data().audDec_ != firstAudio; }, 10000));
    EXPECT_NEAR(player.getCurrentPlayTime(), before, 0.3);
    EXPECT_TRUE(player.isPlaying());
    before = player.getCurrentPlayTime();
    const auto* firstVideo = player.data().vidDec_;
    ctl->setSubtitleIndex(1);
    ASSERT_TRUE(runLoopUntil([&] { return player.data().vidDec_ != firstVideo; }, 10000));
    EXPECT_NEAR(player.getCurrentPlayTime(), before, 0.3);
    runFor(300);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(stops.count(&player), 0);

    ctl->pause();
    before = player.getCurrentPlayTime();
    const auto* secondAudio = player.data().audDec_;
    ctl->setAudioIndex(0);
    ASSERT_TRUE(runLoopUntil([&] { return player.data().audDec_ != secondAudio; }, 10000));
    EXPECT_TRUE(player.isPaused());
    EXPECT_NEAR(player.getCurrentPlayTime(), before, 0.3);

    // The index already chosen changes nothing and leaves a due rebuild due.
    const auto* decoder = player.data().audDec_;
    ctl->setAudioIndex(0);
    EXPECT_EQ(player.data().audDec_, decoder);
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().m4a)));
    player.setAudio(0);
    player.setSubtitle(0);
    EXPECT_TRUE(player.isPlayerSrouceChanged());
    ctl->clickPlay();
    ASSERT_TRUE(waitPlaying(*ctl));
    EXPECT_EQ(player.data().vidDec_, nullptr);
    EXPECT_NE(player.data().audDec_, nullptr);
    runFor(200);
    EXPECT_EQ(stops.count(&player), 0); // the old file's stop was the rebuild's
}

// A disc's title is opened on a worker: the switch lands a little later, where the old track
// had got to, without a stop.
TEST_F(PlayerTest, ATrackSwitchOnADiscKeepsThePlayedTimeAndState) {
    QWidget host;
    auto ctl = makeController(host);
    MyPlayer& player = *ctl->player();
    Counter stops(MYPLAYER_STOPPED_NOTIFICATION);
    ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().videoTs) + "/VTS_01_0.IFO"));
    ctl->clickPlay();
    ASSERT_TRUE(runLoopUntil([&] { return ctl->isPlaying(); }, 10000));
    ASSERT_TRUE(waitPlayed(player, 1.0));
    const auto* first = player.data().decoder_;
    ctl->setAudioIndex(1);
    ASSERT_TRUE(runLoopUntil([&] { return player.data().decoder_ != first; }, 10000));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_GE(player.getCurrentPlayTime(), 0.9);
    EXPECT_EQ(player.selectedAudioIndex(), 1);
    runFor(300);
    EXPECT_EQ(stops.count(&player), 0);
    EXPECT_EQ(ctl->playButton()->toolTip(), "pause");
    ctl->forceStop();
}

// Stop messages handed on from a thread of their own, later than the engine would.
std::mutex lateMutex;
std::vector<std::thread> lateThreads;
int lateCallback(void* user, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (wparam != media::kPlayerStopped)
        return MyPlayMsgCallback(user, message, wparam, lparam);
    std::lock_guard lock(lateMutex);
    lateThreads.emplace_back([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        MyPlayMsgCallback(user, message, wparam, lparam);
    });
    return 0;
}

TEST_F(PlayerTest, ARebuildsStopNeverReachesTheController) {
    QWidget host;
    auto ctl = makeController(host);
    MyPlayer& player = *ctl->player();
    media::VPSetCallBackPtr(player.data().hPlayer_, lateCallback);
    Counter stops(MYPLAYER_STOPPED_NOTIFICATION);
    ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().mkv)));
    ctl->clickPlay();
    ASSERT_TRUE(waitPlayed(player, 0.5));
    const auto generation = player.generation();
    ctl->setAudioIndex(1);
    ASSERT_TRUE(runLoopUntil([&] { return player.generation() > generation; }, 10000));
    ctl->setSubtitleIndex(2);
    runFor(500);
    EXPECT_EQ(stops.count(&player), 0);
    EXPECT_EQ(ctl->playButton()->toolTip(), "pause");
    // A real stop still comes through, late as it is.
    ctl->stop();
    EXPECT_TRUE(runLoopUntil([&] { return stops.count(&player) == 1; }, 2000));
    {
        std::lock_guard lock(lateMutex);
        for (auto& thread : lateThreads)
            thread.join();
        lateThreads.clear();
    }
}

TEST_F(PlayerTest, ParameterBlocksOfEachKindOfProgram) {
    MyPlayer player;
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().videoOnlyMp4)));
    const QVariantMap video = *player.getProbewick();
    EXPECT_EQ(MyPlayer::audioParams(video, 0), DecoderParams{});
    EXPECT_EQ(MyPlayer::videoParams(video, 0)[2], video["VideoID"].toUInt());
    ASSERT_TRUE(player.play());
    EXPECT_NE(player.data().vidDec_, nullptr);
    EXPECT_EQ(player.data().audDec_, nullptr);

    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().m4a)));
    const QVariantMap song = *player.getProbewick();
    const DecoderParams songVideo = MyPlayer::videoParams(song, 0);
    EXPECT_EQ(songVideo[2], 0u);
    EXPECT_EQ(songVideo[3], 0u);
    EXPECT_EQ(MyPlayer::audioParams(song, 0)[2], song["AudioIDArray"].toList()[0].toUInt());

    const QString ifo = q(media_fixtures::files().videoTs) + "/VTS_01_0.IFO";
    ASSERT_TRUE(player.loadProbewick(ifo));
    const QVariantMap title = *player.getProbewick();
    EXPECT_EQ(MyPlayer::videoParams(title, 0), (DecoderParams{0, 2, 0x1E0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(MyPlayer::audioParams(title, 1), (DecoderParams{0, 2, 0x81, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(player.play());
    EXPECT_NE(player.data().decoder_, nullptr);
    EXPECT_NE(player.data().vidDec_, nullptr);
    EXPECT_NE(player.data().audDec_, nullptr);
    player.forceStop();
    EXPECT_TRUE(player.isPlayerSrouceChanged());
    EXPECT_EQ(player.data().decoder_, nullptr);
}

TEST_F(PlayerTest, OnePlayerPlaysAtATime) {
    QWidget hostA, hostB;
    auto a = makeController(hostA);
    auto b = makeController(hostB);
    ASSERT_TRUE(a->loadProbewick(q(media_fixtures::files().mkv)));
    ASSERT_TRUE(b->loadProbewick(q(media_fixtures::files().mp3)));
    a->clickPlay();
    ASSERT_TRUE(waitPlaying(*a));
    EXPECT_EQ(libraryPauses, 0);
    b->clickPlay();
    EXPECT_TRUE(a->isStopped());
    ASSERT_TRUE(waitPlaying(*b));
    {
        const auto controllers = MyPlayerCtl::playerCtls();
        EXPECT_EQ(std::count(controllers.begin(), controllers.end(), a), 1);
    }

    // Another pane's keys are not ours.
    QTest::keyClick(b->getLumenpane(), Qt::Key_Return);
    EXPECT_TRUE(b->player()->isPaused());
    EXPECT_TRUE(a->isStopped());
    QTest::keyClick(a->getLumenpane(), Qt::Key_Space);
    EXPECT_TRUE(b->player()->isPaused());

    // The library is paused on play and resume when the user asks, never by a pause.
    setPauseLibraryPreference(true);
    b->clickPlay(); // resumes
    EXPECT_EQ(libraryPauses, 1);
    b->clickPlay(); // pauses
    EXPECT_EQ(libraryPauses, 1);
    a->clickPlay();
    ASSERT_TRUE(waitPlaying(*a));
    EXPECT_EQ(libraryPauses, 2);
    EXPECT_TRUE(b->isStopped());

    access::MyPlayerCtl::stopAllPlayer(false);
    EXPECT_TRUE(a->isStopped());
    EXPECT_NE(a->player()->data().vidDec_, nullptr);
    // What the device manager does when the device goes.
    a->clickPlay();
    ASSERT_TRUE(waitPlaying(*a));
    access::MyPlayerCtl::stopAllPlayer(true);
    for (const auto& ctl : {a, b}) {
        EXPECT_TRUE(ctl->isStopped());
        EXPECT_EQ(ctl->player()->data().vidDec_, nullptr);
        EXPECT_EQ(ctl->player()->data().audDec_, nullptr);
        EXPECT_TRUE(ctl->player()->isPlayerSrouceChanged());
    }
    const MyPlayerCtl* gone = b.get();
    b.reset();
    for (const auto& ctl : MyPlayerCtl::playerCtls())
        EXPECT_NE(ctl.get(), gone);
}

TEST_F(PlayerTest, APlayWithoutDecodersStaysStoppedAndSaysWhy) {
    QWidget host;
    auto ctl = makeController(host);
    fixtures::TempDir dir;
    fixtures::write_file(dir / "broken.mkv", std::string(100, 'x'));
    ASSERT_TRUE(ctl->loadProbewick(q((dir / "broken.mkv").string())));
    ctl->clickPlay();
    ASSERT_TRUE(runLoopUntil([&] { return alerts->shown().size() == 1u; }, 10000));
    EXPECT_TRUE(ctl->isStopped());
    EXPECT_EQ(ctl->playButton()->toolTip(), "play");
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "This item cannot be played.");

    const std::string disc = (dir / "VIDEO_TS").string();
    media_fixtures::copyFolder(media_fixtures::files().videoTs, disc);
    media_fixtures::scrambleVobs(disc);
    ASSERT_TRUE(ctl->loadProbewick(q(disc) + "/VTS_01_0.IFO"));
    ctl->clickPlay(); // the title is opened on a worker
    ASSERT_TRUE(runLoopUntil([&] { return alerts->shown().size() == 2u; }, 10000));
    EXPECT_TRUE(ctl->isStopped());
    EXPECT_EQ(alerts->shown()[1].messageText, "This DVD is encrypted and cannot be read.");
}

// A disc that stops answering once its titles are read, as a drive stuck on a read: a lease
// another holder keeps on the title set's information file holds every open of it until
// released. The play button leaves the window answering; once the file answers, the title plays.
TEST_F(PlayerTest, PlayingATitleOfADiscThatStopsAnsweringLeavesTheWindowAnswering) {
    QWidget host;
    auto ctl = makeController(host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    fixtures::TempDir dir;
    const std::string disc = (dir / "VIDEO_TS").string();
    media_fixtures::copyFolder(media_fixtures::files().videoTs, disc);
    const QString ifo = q(disc) + "/VTS_01_0.IFO";
    ASSERT_TRUE(ctl->loadProbewick(ifo));

    const auto oldHandler = std::signal(SIGIO, SIG_IGN); // the lease holder's break notice
    const int held = ::open(QFile::encodeName(ifo).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::fcntl(held, F_SETLEASE, F_WRLCK), 0);
    std::atomic<bool> answering{false};
    std::thread drive([&] {
        // It answers after a while whatever the window does, so that a frozen one thaws.
        for (int waited = 0; waited < 1500 && !answering; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::fcntl(held, F_SETLEASE, F_UNLCK);
    });
    {
        velmora::testing::LongestGap gap;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(ctl->trackingView(), &enter);
        ASSERT_TRUE(ctl->playButton()->isVisible());
        QTest::mouseClick(ctl->playButton(), Qt::LeftButton);
        runFor(600);
        RecordProperty("longest_stall_ms", int(gap.ms()));
        EXPECT_LT(gap.ms(), velmora::testing::kAnswersWithinMs);
    }
    EXPECT_FALSE(ctl->isPlaying());
    answering = true;
    drive.join();
    EXPECT_TRUE(runLoopUntil([&] { return ctl->isPlaying(); }, 10000));
    EXPECT_EQ(ctl->playButton()->toolTip(), "pause");
    EXPECT_TRUE(alerts->shown().empty());
    ctl->forceStop();
    ::close(held);
    std::signal(SIGIO, oldHandler);
}

// A song as a tagger leaves it with a scan of the sleeve: a 4200 x 4200 picture of noise, about
// 50 MB that no compression shrinks.
QString songWithAHugeCover(const fixtures::TempDir& dir) {
    const QString cover = QString::fromStdString((dir / "cover.png").string());
    const QString song = QString::fromStdString((dir / "covered.mp3").string());
    const QStringList quiet{"-nostdin", "-loglevel", "error", "-y"};
    if (!foundation::runProcess(
             "ffmpeg", quiet + QStringList{"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "4200x4200",
                                           "-i", "/dev/urandom", "-frames:v", "1", cover})
             .succeeded() ||
        !foundation::runProcess(
             "ffmpeg", quiet + QStringList{"-i", q(media_fixtures::files().mp3), "-i", cover,
                                           "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version",
                                           "3", "-disposition:v", "attached_pic", song})
             .succeeded())
        return {};
    return song;
}

// The song's file held as a stalled device holds it: its open waits until the holder lets go,
// which it does after 1.5 s whatever the window does, so that a frozen one thaws.
class StalledOpen {
public:
    explicit StalledOpen(const QString& path)
        : oldHandler_(std::signal(SIGIO, SIG_IGN)),
          fd_(::open(QFile::encodeName(path).constData(), O_RDONLY)),
          leased_(fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0), letGo_([this] {
              for (int waited = 0; waited < 1500 && !done_; waited += 10)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              ::fcntl(fd_, F_SETLEASE, F_UNLCK);
          }) {}
    ~StalledOpen() {
        release();
        ::close(fd_);
        std::signal(SIGIO, oldHandler_);
    }
    bool leased() const { return leased_; }
    void release() {
        done_ = true;
        if (letGo_.joinable())
            letGo_.join();
    }

private:
    void (*oldHandler_)(int);
    int fd_;
    bool leased_;
    std::atomic<bool> done_{false};
    std::thread letGo_;
};

TEST_F(PlayerTest, ASongWithAHugeCoverOpensWhileTheWindowAnswersAndANewerPlayWins) {
    QWidget host;
    auto ctl = makeController(host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    MyPlayer& player = *ctl->player();
    fixtures::TempDir dir;
    const QString song = songWithAHugeCover(dir);
    ASSERT_FALSE(song.isEmpty());
    ASSERT_TRUE(ctl->loadProbewick(song));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ctl->trackingView(), &enter);
    ASSERT_TRUE(ctl->playButton()->isVisible());

    // The huge cover alone; then its file stalled, and another file played before it answers:
    // the other one plays on.
    {
        velmora::testing::LongestGap gap;
        QTest::mouseClick(ctl->playButton(), Qt::LeftButton);
        ASSERT_TRUE(runLoopUntil([&] { return ctl->isPlaying(); }, 10000));
        runFor(50);
        RecordProperty("huge_cover_stall_ms", int(gap.ms()));
    }
    ctl->forceStop();
    ASSERT_TRUE(ctl->loadProbewick(song));
    StalledOpen stalled(song);
    ASSERT_TRUE(stalled.leased());
    {
        velmora::testing::LongestGap gap;
        QTest::mouseClick(ctl->playButton(), Qt::LeftButton);
        runFor(300);
        RecordProperty("stalled_open_stall_ms", int(gap.ms()));
        EXPECT_LT(gap.ms(), velmora::testing::kAnswersWithinMs) << "the window waited for the file";
        EXPECT_FALSE(ctl->isPlaying());
    }
    ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().mkv)));
    ctl->clickPlay();
    ASSERT_TRUE(runLoopUntil([&] { return ctl->isPlaying(); }, 10000));
    stalled.release();
    runFor(500);
    EXPECT_EQ(ctl->playFilePath(), q(media_fixtures::files().mkv));
    EXPECT_TRUE(ctl->isPlaying());
    EXPECT_NE(player.data().vidDec_, nullptr) << "the song's late decoders replaced the film's";
    EXPECT_NEAR(ctl->slider()->getMaxValue(), 4.0, 0.2);
    ctl->forceStop();
}

TEST_F(PlayerTest, TheVideoViewShowsTheFrameWithItsAspect) {
    const QRectF fitted = fittedFrameRect(QSizeF(400, 200), QSize(352, 240), 4.0 / 3.0);
    EXPECT_NEAR(fitted.width(), 266.67, 0.01);
    EXPECT_DOUBLE_EQ(fitted.height(), 200);
    EXPECT_NEAR(fitted.x(), 66.67, 0.01);
    EXPECT_TRUE(fittedFrameRect(QSizeF(400, 200), QSize(), 0).isEmpty());

    QWidget host;
    host.resize(320, 240);
    MyPlayer player(&host);
    VideoView* video = player.getLumenpane();
    ASSERT_TRUE(video);
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().videoTs) + "/VTS_01_0.IFO"));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(runLoopUntil([&] { return video->hasPicture(); }, 5000));
    player.pause();
    const QImage shot = video->grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(middle.red(), 180); // red before 5 s
    EXPECT_LT(middle.blue(), 80);
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::black)); // 4:3 in 4:3, less the margins
    video->fillBlack();
    const QImage black = video->grab().toImage();
    EXPECT_EQ(black.pixelColor(black.width() / 2, black.height() / 2), QColor(Qt::black));
}

TEST_F(PlayerTest, DecodersOutliveNoPlayerAndNoLateMessage) {
    Counter playing(MYPLAYER_PLAYING_NOTIFICATION);
    Counter stopped(MYPLAYER_STOPPED_NOTIFICATION);
    for (int i = 0; i < 50; ++i) {
        auto host = std::make_unique<QWidget>();
        auto ctl = makeController(*host);
        ASSERT_TRUE(ctl->loadProbewick(q(media_fixtures::files().mkv)));
        ctl->clickPlay();
        runFor(i % 3 == 0 ? 30 : 5);
        ctl->setAudioIndex(1 - i % 2);
        if (i % 4 == 1) {
            ctl->forceStop();
            ctl->clickPlay();
        }
        ctl->setSubtitleIndex(i % 3);
        if (i % 5 == 2) // the host goes first
            host.reset();
    }
    const std::size_t seen = playing.objects.size() + stopped.objects.size();
    runFor(700); // the delayed releases run
    EXPECT_EQ(playing.objects.size() + stopped.objects.size(), seen);
}

} // namespace
} // namespace velmora::player
