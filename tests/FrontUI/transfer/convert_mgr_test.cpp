// The conversion manager end to end: the real converter over the real link.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/media_fixtures.h"
#include "support/scoped_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::transfer;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

namespace {

struct Probe {
    QString videoCodec, audioCodec;
    int profile = -1, width = 0, height = 0, sampleRate = 0;
    double seconds = 0;
};

Probe probe(const QString& path) {
    Probe p;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return p;
    avformat_find_stream_info(format, nullptr);
    p.seconds = double(format->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* c = format->streams[i]->codecpar;
        if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
            p.videoCodec = avcodec_get_name(c->codec_id);
            p.profile = c->profile;
            p.width = c->width;
            p.height = c->height;
        } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
            p.audioCodec = avcodec_get_name(c->codec_id);
            p.sampleRate = c->sample_rate;
        }
    }
    avformat_close_input(&format);
    return p;
}

bool ffmpeg(const QStringList& arguments) {
    return foundation::runProcess(
               "ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments)
        .succeeded();
}

// A 10-s 320x240 clip and its sound, made once.
struct Clips {
    QString video, sound;
};
const Clips& clips() {
    static TempFolder folder;
    static Clips made = [] {
        Clips c{folder.file("clip.avi"), folder.file("clip.m4a")};
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=10", "-f", "lavfi",
                            "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v",
                            "mpeg4", "-c:a", "pcm_s16le", c.video}));
        EXPECT_TRUE(ffmpeg({"-i", c.video, "-vn", "-c:a", "aac", c.sound}));
        return c;
    }();
    return made;
}

QVariantMap request(const QString& path, const QVariantMap& extra = {}) {
    QVariantMap source{{"type", "Mac"}, {"path", path}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        source[it.key()] = it.value();
    return {{"srcDict", source}, {"dstDict", QVariantMap{{"type", "Mac"}, {"path", "/dst"}}}};
}

class ConvertRun : public ::testing::Test {
protected:
    TempFolder work;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", work.file("run")};
    std::vector<foundation::Notification> seen;
    std::unique_ptr<ConvertMgr> mgr;

    void SetUp() override {
        QDir().mkpath(work.file("run"));
        foundation::UserDefaults::standardUserDefaults().setObject(
            work.file("out"), QString::fromLatin1(access::kPFTmpFilePath));
        foundation::UserDefaults::standardUserDefaults().setObject(
            0, QString::fromLatin1(access::kPFConvertQulity));
        mgr = std::make_unique<ConvertMgr>();
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString(), mgr.get(),
            [this](const foundation::Notification& n) { seen.push_back(n); });
    }
    void TearDown() override {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        mgr.reset();
    }

    bool runToEnd(int limitMs = 120000) {
        return foundation::runLoopUntil([&] { return !mgr->isRunning(); }, limitMs);
    }
    QStringList finishedNames() const {
        QStringList names;
        for (const auto& n : seen)
            if (n.name != kConvertingNotification)
                names << n.name;
        return names;
    }
};

TEST_F(ConvertRun, VideoToProfileOneAndSoundToMp3) {
    mgr->setConvertArray({request(clips().video), request(clips().sound)});
    ASSERT_EQ(mgr->convertItems().size(), 2u);
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());

    EXPECT_EQ(finishedNames(),
              (QStringList{kConvertFinishOneNotification, kConvertFinishOneNotification,
                           kConvertAllFinishNotification}));
    const QString mp4 = work.file("out/clip.mp4"), mp3 = work.file("out/clip.mp3");
    const QVariantMap expected{{"srcDict", QVariantMap{{"path", mp4}, {"type", "Mac"}}},
                               {"dstDict", QVariantMap{{"type", "Mac"}, {"path", "/dst"}}},
                               {"converted", "converted"}};
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().name, kConvertingNotification);
    for (const auto& n : seen)
        if (n.name == kConvertFinishOneNotification) {
            EXPECT_EQ(n.userInfo.value(kConvertedFile).toMap(), expected);
            break;
        }

    const Probe video = probe(mp4);
    EXPECT_EQ(video.videoCodec, "h264");
    EXPECT_EQ(video.profile, FF_PROFILE_H264_CONSTRAINED_BASELINE);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.audioCodec, "aac");
    EXPECT_EQ(video.sampleRate, 44100);
    EXPECT_NEAR(video.seconds, 10.0, 0.1);
    const Probe sound = probe(mp3);
    EXPECT_EQ(sound.audioCodec, "mp3");
    EXPECT_TRUE(sound.videoCodec.isEmpty());
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_NEAR(sound.seconds, 10.0, 0.1);
}

TEST_F(ConvertRun, DvdTitleWithChosenAudioAndNoSubtitle) {
    const QString ifo = QString::fromStdString(media_fixtures::files().videoTs) + "/VTS_02_0.IFO";
    mgr->setConvertArray({request(ifo, {{"TitleIndex", 0},
                                        {"selectAudio", 0},
                                        {"selectSubtitle", -1},
                                        {"DVDTitleName", "Title 3/a"}})});
    ASSERT_EQ(mgr->convertItems().size(), 1u);
    EXPECT_EQ(mgr->convertItems()[0]->outputPath(), work.file("out/Title 3_a.mp4"));
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    const Probe title = probe(work.file("out/Title 3_a.mp4"));
    EXPECT_EQ(title.videoCodec, "h264");
    EXPECT_EQ(title.audioCodec, "aac");
    EXPECT_NEAR(title.seconds, 8.0, 0.3);
}

TEST_F(ConvertRun, PauseResumeAndCancel) {
    EXPECT_EQ(mgr->pauseOrResumeConvert(), -1);
    mgr->setConvertArray({request(clips().sound), request(clips().video)});
    mgr->startConvert();
    // Wait until the second job converts, the first done.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return mgr->convertItems().size() == 2 && mgr->convertItems()[1]->convObj(); },
        60000));
    EXPECT_EQ(mgr->pauseOrResumeConvert(), 0);
    const std::size_t before = seen.size();
    foundation::runLoopUntil([] { return false; }, 1200);
    for (std::size_t i = before; i < seen.size(); ++i) {
        EXPECT_NE(seen[i].name, kConvertingNotification);
    }
    EXPECT_EQ(mgr->pauseOrResumeConvert(), 1);
    const qint64 pid = mgr->convertItems()[1]->process.pid();
    mgr->cancelConvert();
    EXPECT_TRUE(QFile::exists(work.file("out/clip.mp3")));
    EXPECT_FALSE(QFile::exists(work.file("out/clip.mp4")));
    EXPECT_NE(::kill(pid_t(pid), 0), 0); // killed and reaped
    EXPECT_FALSE(mgr->isRunning());
    EXPECT_EQ(mgr->pauseOrResumeConvert(), -1);
}

// A stand-in converter on a thread of the test: it says hello for a job and answers each
// request through `answer`, which may take its time; it ends when the link closes.
class StandIn {
public:
    using Answer = std::function<void(int fd, const media::Frame& request)>;
    StandIn(const QString& manager, std::int32_t job, Answer answer)
        : thread_([=, name = manager.toStdString()] {
              const int fd = media::connectToLink(name);
              if (fd < 0)
                  return;
              const auto hello = media::helloPayload(job, "standin");
              media::sendFrame(fd, media::FrameType::Hello, hello.data(), hello.size(), 2000);
              media::FrameReader reader;
              while (const auto request = media::receiveFrame(fd, reader, 10000))
                  answer(fd, *request);
              ::close(fd);
          }) {}
    ~StandIn() { thread_.join(); }

private:
    std::thread thread_;
};

void answerDone(int fd) {
    media::sendFrame(fd, media::FrameType::Done, nullptr, 0, 2000);
}

void answerPercent(int fd, int percent) {
    media::tagConvertProgressInfo info{};
    info.nPercent = percent;
    media::sendFrame(fd, media::FrameType::Progress, &info, sizeof info, 2000);
}

// The longest the main loop went without running a 10-ms timer until the run ended.
class MainLoopGaps : public ConvertRun {
protected:
    void SetUp() override {
        ConvertRun::SetUp();
        QFile script(work.file("sleeper"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 20\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        mgr->converterPath = work.file("sleeper"); // the process the stand-in speaks for
        mgr->setConvertArray({request(clips().video)});
    }
    std::chrono::milliseconds runAndMeasure(const StandIn::Answer& answer) {
        mgr->startConvert();
        StandIn standIn(mgr->strConvertMgrObjName(), mgr->convertItems()[0]->convertUuid(), answer);
        using Clock = std::chrono::steady_clock;
        auto last = Clock::now();
        Clock::duration longest{};
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, Clock::now() - last);
            last = Clock::now();
        });
        tick.start(10);
        EXPECT_TRUE(runToEnd(20000));
        mgr.reset(); // closes the link, so the stand-in ends
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }
};

TEST_F(MainLoopGaps, SlowAnswersWithinTheLimitKeepTheJobAndTheLoopRunning) {
    auto queries = std::make_shared<int>(0);
    const auto longest = runAndMeasure([queries](int fd, const media::Frame& request) {
        if (request.type == media::FrameType::Task)
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        if (request.type != media::FrameType::Progress)
            return answerDone(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        answerPercent(fd, ++*queries < 3 ? 50 : 100);
    });
    EXPECT_LT(longest.count(), 600); // waiting for the answer would take 1200
    EXPECT_EQ(finishedNames(),
              (QStringList{kConvertFinishOneNotification, kConvertAllFinishNotification}));
    int converting = 0;
    for (const auto& n : seen) {
        if (n.name == kConvertFinishOneNotification) {
            EXPECT_TRUE(n.userInfo.contains(kConvertedFile));
        }
        if (n.name == kConvertingNotification && n.userInfo.value(kPercent) == "50%")
            ++converting;
    }
    EXPECT_GE(converting, 1);
}

TEST_F(MainLoopGaps, AnswersTooLateOrWrongFailTheJob) {
    // A progress query never answered: the job fails once the link's limit has passed.
    const auto longest = runAndMeasure([](int fd, const media::Frame& request) {
        if (request.type != media::FrameType::Progress)
            answerDone(fd);
    });
    EXPECT_LT(longest.count(), 600);
    ASSERT_EQ(finishedNames(),
              (QStringList{kConvertFinishOneNotification, kConvertAllFinishNotification}));
    EXPECT_EQ(seen[seen.size() - 2].userInfo.value(kFailedFile).toString(), "clip.avi");

    // An answer that does not fit its request (progress for the task) fails it at once.
    seen.clear();
    mgr = std::make_unique<ConvertMgr>();
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString(), mgr.get(),
        [this](const foundation::Notification& n) { seen.push_back(n); });
    mgr->converterPath = work.file("sleeper");
    mgr->setConvertArray({request(clips().video)});
    runAndMeasure([](int fd, const media::Frame&) { answerPercent(fd, 100); });
    ASSERT_EQ(finishedNames(),
              (QStringList{kConvertFinishOneNotification, kConvertAllFinishNotification}));
    EXPECT_TRUE(seen[seen.size() - 2].userInfo.contains(kFailedFile));
}

// Each failure ends its job with "failedFile" and the run with its last notification.
class ConvertFailures : public ConvertRun {
protected:
    void expectFailed() {
        mgr->startConvert();
        ASSERT_TRUE(runToEnd(20000));
        ASSERT_EQ(finishedNames(),
                  (QStringList{kConvertFinishOneNotification, kConvertAllFinishNotification}));
        for (const auto& n : seen) {
            if (n.name == kConvertFinishOneNotification) {
                EXPECT_EQ(n.userInfo.value(kFailedFile).toString(), "clip.avi");
            }
        }
    }
};

TEST_F(ConvertFailures, ConverterThatNeverConnects) {
    const QString sleeper = work.file("sleeper");
    QFile script(sleeper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mgr->converterPath = sleeper;
    mgr->helloTimeLimitMs = 800;
    mgr->setConvertArray({request(clips().video)});
    const auto item = mgr->convertItems()[0];
    expectFailed();
    EXPECT_NE(::kill(pid_t(item->process.pid()), 0), 0);
}

TEST_F(ConvertFailures, ConverterWithoutItsEngine) {
    // The executable alone: it says hello, then cannot load the codecs.
    const QString alone = work.file("alone/Farconvoy");
    QDir().mkpath(work.file("alone"));
    ASSERT_TRUE(QFile::copy(mgr->converterPath, alone));
    QFile(alone).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    mgr->converterPath = alone;
    mgr->setConvertArray({request(clips().video)});
    const auto item = mgr->convertItems()[0];
    expectFailed();
    EXPECT_NE(::kill(pid_t(item->process.pid()), 0), 0);
}

TEST_F(ConvertFailures, MissingExecutable) {
    mgr->converterPath = work.file("no-such-converter");
    mgr->setConvertArray({request(clips().video)});
    expectFailed();
}

TEST_F(ConvertFailures, ConverterCrashingMidJob) {
    mgr->setConvertArray({request(clips().video)});
    const auto item = mgr->convertItems()[0];
    mgr->startConvert();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return item->convObj() != nullptr; }, 10000));
    ::kill(pid_t(item->process.pid()), SIGSEGV);
    ASSERT_TRUE(runToEnd(20000));
    EXPECT_EQ(item->cvState(), kConvertFailed);
    EXPECT_FALSE(QFile::exists(item->outputPath()));
}

TEST_F(ConvertFailures, EverySocketNameTaken) {
    std::vector<int> taken;
    std::string name;
    for (int fd; (fd = media::listenOnFreeLinkName(&name)) >= 0;)
        taken.push_back(fd);
    EXPECT_EQ(taken.size(), 98u); // the fixture's manager holds one
    {
        ConvertMgr starved;
        EXPECT_TRUE(starved.strConvertMgrObjName().isEmpty());
        QVariantMap failure;
        foundation::NotificationCenter::defaultCenter().addObserver(
            &failure, kConvertFinishOneNotification, &starved,
            [&](const foundation::Notification& n) { failure = n.userInfo; });
        starved.setConvertArray({request(clips().video)});
        starved.startConvert();
        EXPECT_EQ(failure.value(kFailedFile).toString(), "clip.avi"); // at once, no waiting
        EXPECT_TRUE(foundation::runLoopUntil([&] { return !starved.isRunning(); }, 5000));
        foundation::NotificationCenter::defaultCenter().removeObserver(&failure);
    }
    for (int fd : taken)
        ::close(fd);
}

TEST_F(ConvertFailures, SourcePathTooLongForItsField) {
    const QString longName = work.file(QString(200, 'a')) + "/" + QString(200, 'b') + "/" +
                             QString(200, 'c') + "/clip.avi";
    QDir().mkpath(QFileInfo(longName).path());
    QFile::copy(clips().video, longName);
    mgr->setConvertArray({request(longName)});
    expectFailed();
}

TEST_F(ConvertRun, CollidingOutputNames) {
    QDir().mkpath(work.file("out"));
    QFile(work.file("out/clip.mp4")).open(QIODevice::WriteOnly);
    mgr->setConvertArray({request("/x/clip.avi"), request("/y/clip.mkv"), request("/z/a.txt")});
    ASSERT_EQ(mgr->convertItems().size(), 2u);
    EXPECT_EQ(mgr->convertItems()[0]->outputPath(), work.file("out/clip_1.mp4"));
    EXPECT_EQ(mgr->convertItems()[1]->outputPath(), work.file("out/clip_2.mp4"));
    EXPECT_NE(mgr->convertItems()[0]->convertUuid(), mgr->convertItems()[1]->convertUuid());
}

} // namespace
