// The conversion manager end to end: the real converter over the real link.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/ipod_model_tables.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/foundation/reason.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/media_fixtures.h"
#include "platform/medialibrary/playable_video.h"
#include "support/held_exit.h"
#include "support/longest_gap.h"
#include "support/scoped_env.h"
#include "support/stress.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::transfer;
using velmora::testing::HeldExit;
using velmora::testing::LongestGap;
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

// A killed converter is reaped off the main thread: a zombie still answers kill(pid, 0).
bool reapedSoon(qint64 pid) {
    return foundation::runLoopUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }, 10000);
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
    // The path of the last file the manager reported converted.
    QString lastConverted() const {
        QString out;
        for (const auto& n : seen)
            if (n.name == kConvertFinishOneNotification)
                out = n.userInfo.value(kConvertedFile)
                          .toMap()
                          .value("srcDict")
                          .toMap()
                          .value("path")
                          .toString();
        return out;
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

// For every model of the tables, and one they do not know: a 720p clip converted with the
// model's profile, at its default and its largest settings, is what the device judges its
// model to play.
TEST_F(ConvertRun, WhatIsConvertedForEachModelIsWhatItsDeviceTakes) {
    const QString source = work.file("wide.avi");
    ASSERT_TRUE(
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=1", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", source}));
    std::set<QString> icons{QStringLiteral("DNC_iPod_Unknown_Model")};
    for (const access::IpodModelRow& row : access::ipod_info_table)
        icons.insert(access::deviceIconNameForType(
            access::deviceTypeCode(row.generationCode, row.modelCode)));
    // One conversion per distinct setting; many models share a profile.
    std::map<QByteArray, QString> converted;
    for (const int quality : {0, 1}) {
        foundation::UserDefaults::standardUserDefaults().setObject(
            quality, QString::fromLatin1(access::kPFConvertQulity));
        for (const QString& icon : icons) {
            ASSERT_TRUE(setEncodeParamWithDeviceIconName(icon));
            const QByteArray settings(reinterpret_cast<const char*>(&enc), sizeof enc);
            if (!converted.count(settings)) {
                mgr->setConvertArray({request(source)});
                mgr->startConvert();
                ASSERT_TRUE(runToEnd());
                converted[settings] = lastConverted();
                ASSERT_TRUE(QFileInfo::exists(converted[settings]))
                    << icon.toStdString() << finishedNames().join(' ').toStdString();
            }
            QString why;
            EXPECT_TRUE(
                medialibrary::playsAsIs(converted[settings], videoLimitsForDevice(icon), &why))
                << icon.toStdString() << " at quality " << quality << ": " << why.toStdString();
        }
    }
    // The tablets and the fourth phone get their own size, and are told apart from the others.
    EXPECT_TRUE(playsHighDefinition(QStringLiteral("DNC_iPod_iPad_2_White")));
    EXPECT_FALSE(playsHighDefinition(QStringLiteral("DNC_iPod_Touch_4")));
    EXPECT_GT(converted.size(), 2u);
}

// The video's bits in its fullest second and over the whole file (bits a second), and the level
// the stream claims, from ffprobe's packet sizes.
struct Rates {
    long long peakSecond = 0;
    double average = 0;
    int level = 0;
};
Rates videoRates(const QString& path) {
    Rates r;
    const auto level =
        foundation::runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=level", "-of", "csv=p=0", path});
    r.level = QString::fromUtf8(level.standardOutput).trimmed().toInt();
    const auto packets =
        foundation::runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts_time,size", "-of", "csv=p=0", path});
    std::vector<std::pair<double, long long>> sized;
    for (const QByteArray& line : packets.standardOutput.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2)
            sized.emplace_back(fields[0].toDouble(), fields[1].toLongLong() * 8);
    }
    std::sort(sized.begin(), sized.end());
    long long total = 0, window = 0;
    for (size_t first = 0, last = 0; last < sized.size(); ++last) {
        window += sized[last].second;
        total += sized[last].second;
        while (sized[last].first - sized[first].first >= 1.0)
            window -= sized[first++].second;
        r.peakSecond = std::max(r.peakSecond, window);
    }
    if (sized.size() > 1)
        r.average = double(total) / (sized.back().first - sized.front().first);
    return r;
}

// A still title card, then grainy 720p motion: the cut must not spend what the still saved.
// The first profile is 768 kbit/s at 640x480, level 3.0 (10,000 kbit/s at most).
TEST_F(ConvertRun, TheVideoRateStaysWithinTheLevelTheStreamClaims) {
    const QString source = work.file("card_then_grain.avi");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "color=c=navy:s=1280x720:r=30:d=3[card];"
                        "testsrc2=s=1280x720:r=30:d=3,noise=alls=90:allf=t+u[grain];"
                        "[card][grain]concat=n=2:v=1:a=0",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:v", "mpeg4",
                        "-q:v", "2", "-c:a", "pcm_s16le", source}));
    mgr->setConvertArray({request(source)});
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    const QString out = lastConverted();
    ASSERT_TRUE(QFileInfo::exists(out)) << finishedNames().join(' ').toStdString();

    const Rates rates = videoRates(out);
    EXPECT_EQ(rates.level, 30);
    EXPECT_GT(rates.peakSecond, 0);
    EXPECT_LE(rates.peakSecond, 10'000'000LL) << "a second's bits beyond level 3.0";
    EXPECT_LE(rates.average, 768'000 * 1.5) << "the file's rate far beyond the profile's";
}

// Ten thousand songs queued at once, as a large resumed run queues them, a hundred of each
// name: every song gets an output of its own, and the queue is made well within a second on
// the main thread (each song used to list every output given before it and try every number
// before its own: 8.5 s at this size; its time is measured by the conversion queue benchmark).
TEST_F(ConvertRun, TenThousandSongsQueueAtOnceEachWithAnOutputOfItsOwn) {
    QVariantList requests;
    for (int i = 0; i < 10000; ++i)
        requests.append(
            request(QStringLiteral("/music/album%1/track%2.flac").arg(i / 100).arg(i % 100)));
    QElapsedTimer clock;
    clock.start();
    mgr->setConvertArray(requests);
    const qint64 ms = clock.elapsed();
    QSet<QString> outputs;
    for (const auto& item : mgr->convertItems())
        outputs.insert(item->outputPath());
    EXPECT_EQ(mgr->convertItems().size(), 10000u);
    EXPECT_EQ(outputs.size(), 10000);
    EXPECT_TRUE(outputs.contains(work.file("out/track7.mp3")));
    EXPECT_TRUE(outputs.contains(work.file("out/track7_99/track7.mp3")));
    EXPECT_FALSE(outputs.contains(work.file("out/track7_100/track7.mp3")));
    EXPECT_LT(ms, 10 * velmora::testing::kAnswersWithinMs);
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

// The luma of the output's first picture from that time on, at a point.
int lumaAt(const QString& path, double seconds, int x, int y) {
    int luma = -1;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return luma;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* stream = index < 0 ? nullptr : format->streams[index];
    const AVCodec* codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder && avcodec_parameters_to_context(decoder, stream->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (luma < 0 && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0)
                while (luma < 0 && avcodec_receive_frame(decoder, frame) == 0)
                    if (double(frame->best_effort_timestamp) * av_q2d(stream->time_base) >= seconds)
                        luma = frame->data[0][y * frame->linesize[0] + x];
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return luma;
}

TEST_F(ConvertRun, DvdSubtitleBurnedInKeepsItsDiscColour) {
    // Title 3's bar sub-picture, authored white, shows from 1 s to 4 s over y 190-214 of the
    // 352x240 picture; the wide picture fills 640x360 of the 640x480 output from y 60, which
    // puts the bar around y 363.
    const QString ifo = QString::fromStdString(media_fixtures::files().videoTs) + "/VTS_02_0.IFO";
    mgr->setConvertArray({request(ifo, {{"TitleIndex", 0},
                                        {"selectAudio", 0},
                                        {"selectSubtitle", 0},
                                        {"DVDTitleName", "Barred"}})});
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    EXPECT_GE(lumaAt(work.file("out/Barred.mp4"), 2.0, 320, 363), 200);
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
    EXPECT_TRUE(reapedSoon(pid)); // killed and reaped
    EXPECT_FALSE(mgr->isRunning());
    EXPECT_EQ(mgr->pauseOrResumeConvert(), -1);
}

TEST_F(ConvertRun, PauseBeforeTheConverterSaysHelloHoldsTheJobUntilResumed) {
    mgr->setConvertArray({request(clips().video)});
    const auto item = mgr->convertItems()[0];
    mgr->startConvert();
    EXPECT_EQ(mgr->pauseOrResumeConvert(), 0); // the converter has not said hello yet
    ASSERT_TRUE(foundation::runLoopUntil([&] { return item->convObj() != nullptr; }, 10000));
    foundation::runLoopUntil([] { return false; }, 1000);
    EXPECT_EQ(item->cvState(), kConvertPaused);
    EXPECT_TRUE(finishedNames().isEmpty());
    EXPECT_EQ(mgr->pauseOrResumeConvert(), 1);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(finishedNames(),
              (QStringList{kConvertFinishOneNotification, kConvertAllFinishNotification}));
    EXPECT_TRUE(seen[seen.size() - 2].userInfo.contains(kConvertedFile));
    EXPECT_NEAR(probe(work.file("out/clip.mp4")).seconds, 10.0, 0.1);
}

TEST_F(ConvertRun, EachFinishedConverterIsReapedBeforeTheRunEnds) {
    mgr->setConvertArray({request(clips().sound), request(clips().sound), request(clips().video)});
    ASSERT_EQ(mgr->convertItems().size(), 3u);
    const auto first = mgr->convertItems()[0];
    const auto last = mgr->convertItems()[2];
    mgr->startConvert();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return last->convObj() != nullptr; }, 60000));
    const pid_t pid = pid_t(first->process.pid());
    ASSERT_NE(pid, 0);
    // A zombie still answers kill(pid, 0); a reaped process does not.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return ::kill(pid, 0) != 0; }, 5000));
    EXPECT_TRUE(mgr->isRunning());
    mgr->cancelConvert();
}

TEST_F(ConvertRun, SlowMediaInformationLeavesTheMainLoopAnswering) {
    QVariantList requests;
    for (int i = 0; i < 10; ++i)
        requests << request(clips().sound);
    mgr->setConvertArray(requests);
    ASSERT_EQ(mgr->convertItems().size(), 10u);
    // A drive that takes half a second to answer for each source.
    mgr->readInfo = [](const QString& path) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return ConvertMgr::readSourceInfo(path);
    };
    LongestGap gap;
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    int converted = 0;
    for (const auto& n : seen)
        converted += n.userInfo.contains(kConvertedFile) ? 1 : 0;
    EXPECT_EQ(converted, 10);
    RecordProperty("longest_stall_ms", int(gap.ms()));
    EXPECT_LE(gap.ms(), velmora::testing::kAnswersWithinMs);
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
        LongestGap gap;
        EXPECT_TRUE(runToEnd(20000));
        mgr.reset(); // closes the link, so the stand-in ends
        return std::chrono::milliseconds(gap.ms());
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

// A converter stuck in a read of a slow disc ends only once the read returns: Cancel answers
// at once all the same, and the converter is reaped once it has ended.
TEST_F(MainLoopGaps, CancelAnswersAtOnceWhileTheConverterTakesItsTimeToEnd) {
    mgr->startConvert();
    const auto item = mgr->convertItems()[0];
    ASSERT_TRUE(foundation::runLoopUntil([&] { return item->process.pid() != 0; }, 10000));
    const pid_t pid = pid_t(item->process.pid());
    HeldExit held(pid, 3000);
    ASSERT_TRUE(held.attached());
    {
        LongestGap gap;
        foundation::runLoopUntil([] { return false; }, 100);
        mgr->cancelConvert();
        foundation::runLoopUntil([] { return false; }, 300);
        RecordProperty("longest_stall_ms", int(gap.ms()));
        EXPECT_LT(gap.ms(), velmora::testing::kAnswersWithinMs);
    }
    EXPECT_EQ(item->cvState(), kConvertCancelled);
    EXPECT_FALSE(mgr->isRunning());
    held.release();
    EXPECT_TRUE(reapedSoon(pid));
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
    // The old registration goes too: the new manager may take the old one's address.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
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
    EXPECT_TRUE(reapedSoon(item->process.pid()));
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
    EXPECT_TRUE(reapedSoon(item->process.pid()));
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

// A source whose name is as long as a name may be: its output's name ends in ".mp4" all the
// same, cut to fit, and the second output of that name is numbered in a folder that fits too.
TEST_F(ConvertRun, ASourceNamedAsLongAsANameMayBeConvertsUnderAFittedName) {
    QString stem;
    for (int i = 0; i < 84; ++i)
        stem.append(QChar(0x4E00 + i)); // 252 bytes
    const QString source = work.file(stem + ".ts");
    ASSERT_EQ(QFile::encodeName(QFileInfo(source).fileName()).size(), 255);
    ASSERT_TRUE(ffmpeg({"-i", clips().video, "-t", "2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f",
                        "mpegts", source}));
    mgr->setConvertArray({request(source), request(source)});
    QStringList outputs;
    for (const auto& item : mgr->convertItems())
        outputs.append(item->outputPath());
    ASSERT_EQ(outputs.size(), 2);
    const QString numbered = outputs[1];
    EXPECT_TRUE(QFileInfo(numbered).path().endsWith("_1")) << numbered.toStdString();
    EXPECT_EQ(ownFolderOf(numbered), QFileInfo(numbered).path());
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    for (const auto& n : seen) {
        if (n.name == kConvertFinishOneNotification) {
            EXPECT_FALSE(n.userInfo.contains(kFailedFile))
                << n.userInfo.value(kFailureReason).toString().toStdString();
        }
    }
    for (const QString& output : outputs) {
        for (const QString& part : output.mid(work.path().size() + 1).split('/'))
            EXPECT_LE(QFile::encodeName(part).size(), 255) << part.toStdString();
        EXPECT_TRUE(output.endsWith(".mp4"));
        EXPECT_TRUE(stem.startsWith(QFileInfo(output).completeBaseName()));
        EXPECT_EQ(probe(output).videoCodec, "h264") << output.toStdString();
    }
}

// The folder for converted files fills up part way through a conversion: the job fails with
// the reason that there is no space, not a sentence about encoding. Run again in a mount
// namespace of its own, where a small file system can be mounted there.
TEST_F(ConvertRun, AFullDiskIsTheReasonAConversionFails) {
    if (!qEnvironmentVariableIsSet("VELMORA_FULL_CONVERT_CHILD")) {
        if (!foundation::runProcess("unshare", {"-rm", "true"}).succeeded())
            GTEST_SKIP() << "no mount namespace on this machine";
        qputenv("VELMORA_FULL_CONVERT_CHILD", "1");
        const foundation::ProcessResult child = foundation::runProcess(
            "unshare", {"-rm", QCoreApplication::applicationFilePath(),
                        "--gtest_filter=ConvertRun.AFullDiskIsTheReasonAConversionFails"});
        qunsetenv("VELMORA_FULL_CONVERT_CHILD");
        EXPECT_TRUE(child.succeeded()) << child.standardOutput.toStdString();
        return;
    }
    const QString out = work.file("out");
    QDir().mkpath(out);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(out).constData(), "tmpfs", 0, "size=256k"), 0);
    mgr->setConvertArray({request(clips().video)});
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    QString reason;
    for (const auto& n : seen)
        if (n.name == kConvertFinishOneNotification)
            reason = n.userInfo.value(kFailureReason).toString();
    const auto parsed = foundation::reason::parse(reason);
    ASSERT_TRUE(parsed) << reason.toStdString();
    EXPECT_EQ(parsed->code, QLatin1String(foundation::reason::kNoSpace)) << reason.toStdString();
    EXPECT_TRUE(QDir(out).isEmpty());
    ::umount(QFile::encodeName(out).constData());
}

TEST_F(ConvertRun, CollidingOutputNames) {
    QDir().mkpath(work.file("out"));
    QFile(work.file("out/clip.mp4")).open(QIODevice::WriteOnly);
    mgr->setConvertArray({request("/x/clip.avi"), request("/y/clip.mkv"), request("/z/a.txt")});
    ASSERT_EQ(mgr->convertItems().size(), 2u);
    // Each keeps its name, in a folder the number names.
    EXPECT_EQ(mgr->convertItems()[0]->outputPath(), work.file("out/clip_1/clip.mp4"));
    EXPECT_EQ(mgr->convertItems()[1]->outputPath(), work.file("out/clip_2/clip.mp4"));
    EXPECT_NE(mgr->convertItems()[0]->convertUuid(), mgr->convertItems()[1]->convertUuid());

    // An older run's numbered output and a folder left standing keep their numbers.
    QFile(work.file("out/clip_1.mp4")).open(QIODevice::WriteOnly);
    QDir().mkpath(work.file("out/clip_2"));
    mgr->setConvertArray({request("/x/clip.avi")});
    ASSERT_EQ(mgr->convertItems().size(), 1u);
    EXPECT_EQ(mgr->convertItems()[0]->outputPath(), work.file("out/clip_3/clip.mp4"));
}

} // namespace

// Seconds of the first bright picture, as a device that ignores edit lists shows it: the
// decoded frames on the track's own clock from its first sample. -1 when none is bright.
double firstBrightSeconds(const QString& path) {
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&format, path.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return -1;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        index < 0 ? nullptr : avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    double found = -1;
    if (decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) == 0) {
        const double unit = av_q2d(format->streams[index]->time_base);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto take = [&] {
            while (found < 0 && avcodec_receive_frame(decoder, frame) == 0) {
                double sum = 0;
                for (int y = 0; y < frame->height; ++y)
                    for (int x = 0; x < frame->width; ++x)
                        sum += frame->data[0][y * frame->linesize[0] + x];
                if (sum / (double(frame->width) * frame->height) > 100)
                    found = double(frame->best_effort_timestamp) * unit;
            }
        };
        while (found < 0 && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0)
                take();
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return found;
}

// Where the sound is in time, as a player ignoring timestamps and edit lists hears it: the
// decoded samples one after the other from the first, a 1-kHz tone looked for by a Goertzel
// filter over 100-ms windows.
class SoundInPlace : public ConvertRun {
protected:
    static constexpr double kTone = 1000;

    // True for each 100-ms window where the tone sounds.
    static std::vector<bool> toneByWindow(const QString& path) {
        std::vector<float> samples;
        int rate = 0;
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
            return {};
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            index < 0 ? nullptr : avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (decoder) {
            avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
            decoder->pkt_timebase = format->streams[index]->time_base;
        }
        if (decoder && avcodec_open2(decoder, codec, nullptr) == 0) {
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto take = [&] {
                while (avcodec_receive_frame(decoder, frame) == 0) {
                    rate = frame->sample_rate;
                    const auto* first = reinterpret_cast<const float*>(frame->extended_data[0]);
                    const int step =
                        frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
                    EXPECT_TRUE(frame->format == AV_SAMPLE_FMT_FLT ||
                                frame->format == AV_SAMPLE_FMT_FLTP);
                    for (int i = 0; i < frame->nb_samples; ++i)
                        samples.push_back(first[i * step]);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0)
                    take();
                av_packet_unref(packet);
            }
            avcodec_send_packet(decoder, nullptr);
            take();
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&decoder);
        avformat_close_input(&format);

        std::vector<bool> sounding;
        const std::size_t window = std::size_t(rate / 10);
        const double coefficient = 2 * std::cos(2 * M_PI * kTone / std::max(rate, 1));
        for (std::size_t start = 0; window > 0 && start + window <= samples.size();
             start += window) {
            double s1 = 0, s2 = 0, energy = 0;
            for (std::size_t i = start; i < start + window; ++i) {
                const double s0 = samples[i] + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
                energy += double(samples[i]) * samples[i];
            }
            const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
            // A pure tone of amplitude A gives power (A N / 2)^2 and energy A^2 N / 2.
            const double tone = 2 * power / double(window);
            sounding.push_back(energy > 1e-4 * double(window) && tone > 0.5 * energy);
        }
        return sounding;
    }

    // Sounding everywhere but in [from, to) seconds; a window each side of an edge is free.
    static void expectSilentOnly(const std::vector<bool>& sounding, double from, double to,
                                 double length) {
        EXPECT_GE(sounding.size(), std::size_t(length * 10) - 2);
        QStringList wrong;
        for (std::size_t w = 0; w < sounding.size(); ++w) {
            const double at = double(w) / 10;
            if (std::abs(at - from) < 0.15 || std::abs(at - to) < 0.15 || at > length - 0.2)
                continue;
            if (sounding[w] != (at < from || at >= to))
                wrong << QString("%1 s %2").arg(at).arg(sounding[w] ? "sounding" : "silent");
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(", ").toStdString();
    }

    // The first beep at the given second and the first bright picture beside it, both as a
    // device that ignores edit lists plays them.
    static void expectFlashWithBeep(const QString& output, double seconds) {
        const std::vector<bool> sounding = toneByWindow(output);
        const auto beep = std::find(sounding.begin(), sounding.end(), true);
        ASSERT_NE(beep, sounding.end());
        EXPECT_NEAR(double(beep - sounding.begin()) / 10, seconds, 0.15);
        EXPECT_NEAR(firstBrightSeconds(output), double(beep - sounding.begin()) / 10, 0.15);
    }

    QString convertOne(const QString& source, const QString& output) {
        mgr->setConvertArray({request(source)});
        mgr->startConvert();
        EXPECT_TRUE(runToEnd());
        return work.file(output);
    }
};

TEST_F(SoundInPlace, LateStartStaysLateInTheMp4) {
    const QString source = work.file("late.mkv");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=10", "-itsoffset", "2",
                        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=8",
                        "-c:v", "mpeg4", "-c:a", "flac", source}));
    expectSilentOnly(toneByWindow(convertOne(source, "out/late.mp4")), 0, 2, 10);
}

TEST_F(SoundInPlace, GapStaysSilentInTheMp4AndTheMp3) {
    const QString video = work.file("gap.mkv"), sound = work.file("gap.mka");
    const QStringList tone{"-f",   "lavfi",
                           "-i",   "sine=frequency=1000:sample_rate=48000:duration=10",
                           "-af",  "aselect='not(between(t,4,6))'",
                           "-c:a", "flac"};
    ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=10"} + tone +
                       QStringList{"-c:v", "mpeg4", video}));
    ASSERT_TRUE(ffmpeg(tone + QStringList{sound}));
    expectSilentOnly(toneByWindow(convertOne(video, "out/gap.mp4")), 4, 6, 10);
    seen.clear();
    expectSilentOnly(toneByWindow(convertOne(sound, "out/gap.mp3")), 4, 6, 10);
}

// The first picture 3 s after the sound, as in a recording cut before a key frame: the flash
// must come with its beep also where edit lists are ignored.
TEST_F(SoundInPlace, APictureThatStartsLateStaysBesideItsSound) {
    const QString source = work.file("picture-late.mkv");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=48000:duration=10,"
                        "volume='if(between(mod(t,2),0,0.5)*gte(t,4),1,0)':eval=frame",
                        "-itsoffset", "3", "-f", "lavfi", "-i",
                        "color=c=black:s=320x240:r=25:d=7,format=yuv420p,"
                        "drawbox=w=iw:h=ih:color=white:t=fill:"
                        "enable='between(mod(t+3,2),0,0.5)*gte(t+3,4)'",
                        "-map", "1", "-map", "0", "-c:v", "mpeg4", "-c:a", "flac", source}));
    expectFlashWithBeep(convertOne(source, "out/picture-late.mp4"), 4);
}

// The picture stops for 3 s, as in a damaged recording: the first picture after the gap must
// not be shown early to fill it.
TEST_F(SoundInPlace, APictureAfterAGapStaysBesideItsSound) {
    const QString source = work.file("picture-gap.mkv");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=48000:duration=10,"
                        "volume='between(t,7,7.5)':eval=frame",
                        "-f", "lavfi", "-i",
                        "color=c=black:s=320x240:r=25:d=10,format=yuv420p,"
                        "drawbox=w=iw:h=ih:color=white:t=fill:enable='between(t,7,7.5)',"
                        "select='lt(t,4)+gte(t,7)'",
                        "-map", "1", "-map", "0", "-c:v", "mpeg4", "-c:a", "flac", source}));
    expectFlashWithBeep(convertOne(source, "out/picture-gap.mp4"), 7);
}

// Without XDG_RUNTIME_DIR the link no longer goes under the shared temporary folder, where
// another user can make the folder first and so block every conversion.
TEST_F(ConvertRun, AFolderAnotherUserMadeInTheTemporaryFolderBlocksNoConversion) {
    if (::getuid() != 0)
        GTEST_SKIP() << "making a folder as another user needs root";
    const QString squatted = QStringLiteral("/tmp/velmora-%1").arg(::getuid());
    // An earlier build's folder is put aside for the test's length.
    const QString aside = squatted + QStringLiteral(".aside-%1").arg(::getpid());
    const bool putAside = QFileInfo::exists(squatted) && QDir().rename(squatted, aside);
    const auto restore = qScopeGuard([&] {
        QDir(squatted).removeRecursively();
        if (putAside)
            QDir().rename(aside, squatted);
    });
    for (const QString& folder : {squatted, squatted + QStringLiteral("/velmora")}) {
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0700), 0);
    }
    ScopedEnv home("HOME", work.file("home"));
    ScopedEnv cache("XDG_CACHE_HOME", work.file("home/.cache"));
    QDir().mkpath(work.file("home"));
    // The manager takes its link's name when made.
    TearDown();
    qunsetenv("XDG_RUNTIME_DIR");
    SetUp();

    mgr->setConvertArray({request(clips().sound)});
    mgr->startConvert();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(finishedNames(),
              (QStringList{kConvertFinishOneNotification, kConvertAllFinishNotification}));
    const QString out = lastConverted();
    EXPECT_TRUE(out.endsWith(QStringLiteral(".mp3")) && QFileInfo(out).size() > 0)
        << out.toStdString();
}
