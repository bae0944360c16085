// The converter's engine on media made the way other tools make it, its output judged by
// ffprobe, by the tone heard at a given second and by the colour seen there.

#include "platform/foundation/process.h"
#include "platform/foundation/reason.h"
#include "platform/media/converter/transcoder.h"
#include "platform/media/media_fixtures.h"
#include "platform/media/media_info.h"
#include "platform/media/media_judge.h"
#include "platform/media/task_item.h"
#include "platform/media/wide_path.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/log.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace media = velmora::media;
namespace judge = velmora::media_judge;
using velmora::converter::Control;
using velmora::converter::EngineEntry;

namespace {

// A reason as the user reads it.
QString shown(const std::string& reason) {
    return velmora::foundation::reason::words(QString::fromStdString(reason));
}

struct Outcome {
    bool converted = false;
    std::string reason;
};

// Converts through the engine module as the converter loads it: H.264 640x480 and AAC in
// MP4, or MP3 alone.
Outcome convert(const std::string& source, const std::string& output, int program = 0,
                bool video = true, std::int32_t audioStream = 0) {
    static const EngineEntry entry = [] {
        void* module = ::dlopen(VELMORA_CONVERTER_ENGINE, RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<EngineEntry>(
                            ::dlsym(module, velmora::converter::kEngineEntry))
                      : nullptr;
    }();
    if (!entry)
        return {false, "no engine module"};
    av_log_set_level(AV_LOG_ERROR);
    media::TaskItem task;
    media::InitTaskItem(&task);
    media::setTaskPath(task.szSourcePath, media::kTaskSourcePathUnits, source);
    media::setTaskPath(task.szOutputPath, media::kTaskOutputPathUnits, output);
    task.nProgramID = program;
    task.nAudioProgramID = program;
    task.bHasVideo = video;
    task.bHasAudio = 1;
    task.nAudioStreamID = audioStream;
    media::EncodeParam& p = task.encodeParam;
    p.dwFourCC = video ? media::fourCC("mp4 ") : media::fourCC("mp3 ");
    p.video.dwFourCC = media::fourCC("avc1");
    p.video.nWidth = 640;
    p.video.nHeight = 480;
    p.video.dFrameRate = 25;
    p.video.nBitrate = 600000;
    p.video.nResizeStyle = 1;
    p.audio.dwFourCC = video ? media::fourCC("mp4a") : media::fourCC("mp3 ");
    p.audio.nSampleRate = 44100;
    p.audio.nChannels = 2;
    p.audio.nBitrate = 128000;
    Control control;
    char why[512] = {};
    const bool ok = entry(&task, &control, why, sizeof why);
    return {ok, why};
}

class Transcoder : public ::testing::Test {
protected:
    QTemporaryDir work;
    std::string file(const char* name) const { return work.filePath(name).toStdString(); }
};

QStringList lavfi(const QString& graph) {
    return {"-f", "lavfi", "-i", graph};
}

QString tone(int hz, double seconds, int rate = 48000) {
    return QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(hz).arg(rate).arg(seconds);
}

// The titles of a title set as the converter reads them.
std::unique_ptr<media::MediaFileInfo> titlesOf(const std::string& ifo) {
    media::IfoFile* handle = media::IFOOpen(media::utf8ToWidePath(ifo)->c_str());
    std::unique_ptr<media::MediaFileInfo> info(media::IFOGetFileInfo(handle));
    media::IFOClose(handle);
    return info;
}

// Runs a tool in that folder; its standard output, or nothing when it fails.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                              const QString& folder) {
    velmora::foundation::ProcessOptions options;
    options.workingFolder = folder;
    options.timeLimitMs = 120000;
    const auto result = velmora::foundation::runProcess(program, arguments, options);
    if (!result.succeeded()) {
        ADD_FAILURE() << program.toStdString() << ": " << result.standardError.toStdString();
        return std::nullopt;
    }
    return result.standardOutput;
}

// The tags of an MP3 as mutagen reads them, one "key=value" a line; each picture as its type
// and the SHA-1 of its bytes.
const char* kReadId3 = R"(import hashlib, sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
def text(key):
    f = t.getall(key)
    return str(f[0].text[0]) if f and f[0].text else ''
print('album_artist=' + text('TPE2'))
print('compilation=' + text('TCMP'))
c = t.getall('COMM')
print('comment=' + (c[0].text[0] if c and c[0].text else ''))
l = t.getall('USLT')
print('lyrics=' + (l[0].text if l else ''))
for p in t.getall('APIC'):
    print('picture=%d %s' % (p.type, hashlib.sha1(p.data).hexdigest()))
)";

QString sha1Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

} // namespace

// Two broadcast recordings joined end to end: the sound goes from 48 kHz stereo to 32 kHz
// mono at the join.
TEST_F(Transcoder, ARecordingWhoseSoundChangesFormatMidwayIsConvertedWhole) {
    ASSERT_TRUE(judge::ffmpeg(lavfi("testsrc=size=320x240:rate=25:duration=4") +
                              lavfi(tone(440, 4)) +
                              QStringList{"-ac", "2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f",
                                          "mpeg", QString::fromStdString(file("a.mpg"))}));
    ASSERT_TRUE(judge::ffmpeg(lavfi("color=c=red:size=320x240:rate=25:duration=4") +
                              lavfi(tone(880, 4, 32000)) +
                              QStringList{"-ac", "1", "-c:v", "mpeg2video", "-c:a", "mp2", "-f",
                                          "mpeg", QString::fromStdString(file("b.mpg"))}));
    {
        QFile joined(work.filePath("joined.mpg"));
        ASSERT_TRUE(joined.open(QIODevice::WriteOnly));
        for (const char* part : {"a.mpg", "b.mpg"}) {
            QFile in(work.filePath(part));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            joined.write(in.readAll());
        }
    }
    const Outcome outcome = convert(file("joined.mpg"), file("out.mp4"));
    ASSERT_TRUE(outcome.converted) << outcome.reason;
    EXPECT_NEAR(judge::duration(file("out.mp4")), 8.0, 0.3);
    EXPECT_EQ(judge::toneAt(file("out.mp4"), 1), 440);
    EXPECT_EQ(judge::toneAt(file("out.mp4"), 6), 880);
    const auto late = judge::colourAt(file("out.mp4"), 6);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->red()) << late->r << "," << late->g << "," << late->b;
    EXPECT_EQ(judge::probe(file("out.mp4"), "stream=sample_rate", "a:0"), "44100");
}

// Sound of six and eight channels folded into two keeps its level in MP3 as in MP4: the
// front-left tone is heard as loud in either.
TEST_F(Transcoder, SurroundSoundKeepsItsLevelInMp3AsInMp4) {
    for (const QString layout : {"5.1", "7.1"}) {
        SCOPED_TRACE(layout.toStdString());
        const QString source = work.filePath("surround.mkv");
        ASSERT_TRUE(judge::ffmpeg(lavfi("testsrc=size=160x120:rate=10:duration=3") +
                                  lavfi(tone(440, 3)) +
                                  QStringList{"-af", "pan=" + layout + "|FL=c0", "-c:v", "mpeg4",
                                              "-c:a", "flac", source}));
        ASSERT_EQ(judge::probe(source.toStdString(), "stream=channel_layout", "a:0"),
                  layout.toStdString());
        const Outcome mp4 = convert(source.toStdString(), file("out.mp4"));
        ASSERT_TRUE(mp4.converted) << mp4.reason;
        const Outcome mp3 = convert(source.toStdString(), file("out.mp3"), 0, false);
        ASSERT_TRUE(mp3.converted) << mp3.reason;
        const auto inMp4 = judge::meanVolumeDb(file("out.mp4"));
        const auto inMp3 = judge::meanVolumeDb(file("out.mp3"));
        ASSERT_TRUE(inMp4 && inMp3);
        EXPECT_NEAR(*inMp3, *inMp4, 1.0);
    }
}

// A title of two cells, each VOB starting its clock again, is converted whole.
TEST_F(Transcoder, ADvdTitleOfTwoCellsIsConvertedWhole) {
    const std::string ifo = velmora::media_fixtures::files().twoCellTs + "/VTS_01_0.IFO";
    const Outcome outcome = convert(ifo, file("title.mp4"), 1);
    ASSERT_TRUE(outcome.converted) << outcome.reason;
    EXPECT_NEAR(judge::duration(file("title.mp4")), 12.0, 0.3);
    EXPECT_EQ(judge::toneAt(file("title.mp4"), 2), 440);
    EXPECT_EQ(judge::toneAt(file("title.mp4"), 9), 880);
    const auto early = judge::colourAt(file("title.mp4"), 3);
    const auto late = judge::colourAt(file("title.mp4"), 9);
    ASSERT_TRUE(early && late);
    EXPECT_FALSE(early->red());
    EXPECT_TRUE(late->red()) << late->r << "," << late->g << "," << late->b;
}

// The title's only VOB cut at half: the job fails with the read error, not a half title.
TEST_F(Transcoder, ADvdTitleThatCannotBeReadToItsEndFailsWithTheReason) {
    const std::string disc = file("VIDEO_TS");
    velmora::media_fixtures::copyFolder(velmora::media_fixtures::files().twoCellTs, disc);
    QFile vob(QString::fromStdString(disc + "/VTS_01_1.VOB"));
    ASSERT_TRUE(vob.resize(vob.size() / 2));
    const Outcome outcome = convert(disc + "/VTS_01_0.IFO", file("title.mp4"), 1);
    EXPECT_FALSE(outcome.converted);
    EXPECT_TRUE(shown(outcome.reason).startsWith("the source cannot be read past "))
        << outcome.reason;
    EXPECT_FALSE(QFile::exists(work.filePath("title.mp4")));
}

// Files cut midway, as an interrupted download leaves them (at any byte, not at a pack's
// end), fail as cut short; whole ones of the same making convert.
// A long one missing only its last seconds, under a twentieth of it, is cut short too.
TEST_F(Transcoder, AFileCutShortFailsAsCutShort) {
    struct Cut {
        QString kind;
        int seconds, keptPercent;
    };
    for (const Cut& c : {Cut{"mkv", 4, 50}, Cut{"avi", 4, 50}, Cut{"mpg", 4, 50},
                         Cut{"mkv", 40, 96}, Cut{"avi", 40, 96}}) {
        const QString kind = c.kind;
        const QString whole = work.filePath("whole." + kind);
        ASSERT_TRUE(judge::ffmpeg(
            lavfi(QString("testsrc=size=160x120:rate=10:duration=%1").arg(c.seconds)) +
            lavfi(tone(440, c.seconds)) + QStringList{"-c:v", "mpeg4", "-c:a", "mp2", whole}));
        QFile::remove(work.filePath("cut." + kind));
        QFile::copy(whole, work.filePath("cut." + kind));
        QFile cut(work.filePath("cut." + kind));
        ASSERT_TRUE(cut.resize(cut.size() * c.keptPercent / 100 + 777));
        const Outcome bad = convert(cut.fileName().toStdString(), file("cut.mp4"));
        EXPECT_FALSE(bad.converted) << kind.toStdString() << " of " << c.seconds << " s";
        EXPECT_TRUE(shown(bad.reason).startsWith("the file is cut short at "))
            << kind.toStdString() << ": " << bad.reason;
        // The long ones' whole files add nothing the short ones do not check, at ten times
        // the cost.
        if (c.seconds > 4)
            continue;
        const Outcome good = convert(whole.toStdString(), file("whole.mp4"));
        EXPECT_TRUE(good.converted) << kind.toStdString() << ": " << good.reason;
    }
}

// Sound that starts long after the picture keeps its place: it is no jump of the clock. In an
// MPEG program stream it starts past what a first look at the file reads.
TEST_F(Transcoder, SoundStartingMoreThanThirtySecondsLateKeepsItsPlace) {
    struct Late {
        const char* source;
        QStringList codecs;
    };
    for (const Late& l : {Late{"late.mkv", {"-c:v", "mpeg4", "-c:a", "aac"}},
                          Late{"late.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}}}) {
        ASSERT_TRUE(judge::ffmpeg(lavfi("testsrc=size=160x120:rate=10:duration=38") +
                                  QStringList{"-itsoffset", "35"} + lavfi(tone(440, 3)) + l.codecs +
                                  QStringList{QString::fromStdString(file(l.source))}));
        const Outcome outcome = convert(file(l.source), file("late.mp4"));
        ASSERT_TRUE(outcome.converted) << l.source << ": " << outcome.reason;
        EXPECT_EQ(judge::toneAt(file("late.mp4"), 0.5), 0) << l.source;
        EXPECT_EQ(judge::toneAt(file("late.mp4"), 20), 0) << l.source;
        EXPECT_EQ(judge::toneAt(file("late.mp4"), 35.5), 440) << l.source;
    }
}

// A phone's clip stored 640x360 with a quarter turn in its display matrix comes out upright
// in the 640x480 frame, turned the way ffmpeg turns it.
TEST_F(Transcoder, APhoneClipWithARotationComesOutUpright) {
    // Red above, blue below, as stored.
    ASSERT_TRUE(judge::ffmpeg(
        lavfi("color=c=blue:size=640x360:rate=25:duration=2,drawbox=x=0:y=0:w=640:h=180:"
              "color=red:t=fill") +
        lavfi(tone(440, 2)) +
        QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    QString::fromStdString(file("stored.mp4"))}));
    // ffmpeg writes the turn into the display matrix as it copies the streams.
    ASSERT_TRUE(
        judge::ffmpeg({"-i", QString::fromStdString(file("stored.mp4")), "-c", "copy",
                       "-metadata:s:v:0", "rotate=90", QString::fromStdString(file("phone.mp4"))}));
    ASSERT_EQ(judge::probe(file("phone.mp4"), "stream=width", "v:0"), "640");
    // ffmpeg's own upright picture is taller than wide; which side the red is on says the turn.
    ASSERT_TRUE(judge::ffmpeg({"-i", QString::fromStdString(file("phone.mp4")), "-frames:v", "1",
                               QString::fromStdString(file("upright.png"))}));
    ASSERT_EQ(judge::probe(file("upright.png"), "stream=width", "v:0"), "360");
    const auto redLeft = judge::colourAt(file("upright.png"), 0, {0.05, 0.4, 0.3, 0.2});
    ASSERT_TRUE(redLeft);

    const Outcome outcome = convert(file("phone.mp4"), file("out.mp4"));
    ASSERT_TRUE(outcome.converted) << outcome.reason;
    EXPECT_EQ(judge::probe(file("out.mp4"), "stream=width", "v:0"), "640");
    EXPECT_EQ(judge::probe(file("out.mp4"), "stream=height", "v:0"), "480");
    // Upright, 270x480 in the middle: black beside it, the two colours side by side.
    const auto border = judge::colourAt(file("out.mp4"), 1, {0.0, 0.2, 0.2, 0.6});
    const auto left = judge::colourAt(file("out.mp4"), 1, {0.32, 0.4, 0.12, 0.2});
    const auto right = judge::colourAt(file("out.mp4"), 1, {0.56, 0.4, 0.12, 0.2});
    ASSERT_TRUE(border && left && right);
    EXPECT_LT(border->r + border->g + border->b, 60);
    EXPECT_EQ(left->red(), redLeft->red());
    EXPECT_EQ(right->red(), !redLeft->red());
    EXPECT_GT(left->b + right->b, 150);
}

// A broadcast recording whose sound drops out for a quarter of a minute while its picture
// goes on: the sound after the hole is heard at its time, as it is from other containers.
TEST_F(Transcoder, ARecordingsSoundAfterADropoutKeepsItsTime) {
    ASSERT_TRUE(judge::ffmpeg(
        lavfi("testsrc=size=160x120:rate=25:duration=30") + lavfi(tone(440, 30)) +
        QStringList{"-af", "aselect='not(between(t,5,20))'", "-c:v", "mpeg2video", "-c:a", "mp2",
                    "-f", "mpeg", QString::fromStdString(file("gap.mpg"))}));
    const Outcome outcome = convert(file("gap.mpg"), file("gap.mp4"));
    ASSERT_TRUE(outcome.converted) << outcome.reason;
    EXPECT_EQ(judge::toneAt(file("gap.mp4"), 12), 0);
    EXPECT_EQ(judge::toneAt(file("gap.mp4"), 25), 440);
}

// A compilation's song in FLAC tagged by mutagen (a back cover, then the front one) and in
// M4A tagged by AtomicParsley: converted to MP3, it keeps its album artist, compilation flag,
// comment and lyrics in the frames players read, and the front cover is its cover.
TEST_F(Transcoder, TagsAndTheFrontCoverSurviveConversionToMp3) {
    const QString folder = work.path();
    ASSERT_TRUE(judge::ffmpeg(lavfi("color=c=red:size=64x64") +
                              QStringList{"-frames:v", "1", work.filePath("front.png")}));
    ASSERT_TRUE(judge::ffmpeg(lavfi("color=c=blue:size=64x64") +
                              QStringList{"-frames:v", "1", work.filePath("back.png")}));
    ASSERT_TRUE(judge::ffmpeg(lavfi(tone(440, 3)) + QStringList{work.filePath("song.flac")}));
    ASSERT_TRUE(run("/usr/bin/python3", {"-c", R"(from mutagen.flac import FLAC, Picture
f = FLAC('song.flac')
f['title'] = 'Song'; f['artist'] = 'One Singer'; f['album'] = 'Hits'
f['albumartist'] = 'Various Artists'; f['compilation'] = '1'
f['comment'] = 'Live take'; f['lyrics'] = 'La la la'
for kind, name in ((4, 'back.png'), (3, 'front.png')):
    p = Picture(); p.type = kind; p.mime = 'image/png'; p.data = open(name, 'rb').read()
    f.add_picture(p)
f.save()
)"},
                    folder));
    ASSERT_TRUE(
        judge::ffmpeg(lavfi(tone(440, 3)) + QStringList{"-c:a", "aac", work.filePath("song.m4a")}));
    ASSERT_TRUE(run("AtomicParsley",
                    {"song.m4a", "--overWrite", "--title", "Song", "--artist", "One Singer",
                     "--album", "Hits", "--albumArtist", "Various Artists", "--compilation", "true",
                     "--comment", "Live take", "--lyrics", "La la la", "--artwork", "front.png"},
                    folder));
    const QString front = sha1Of(work.filePath("front.png"));
    for (const char* source : {"song.flac", "song.m4a"}) {
        SCOPED_TRACE(source);
        const std::string out = file("song.mp3");
        QFile::remove(QString::fromStdString(out));
        const Outcome outcome = convert(file(source), out, 0, false);
        ASSERT_TRUE(outcome.converted) << outcome.reason;
        EXPECT_EQ(judge::probe(out, "format_tags=album_artist"), "Various Artists");
        EXPECT_EQ(judge::probe(out, "format_tags=compilation"), "1");
        EXPECT_EQ(judge::probe(out, "format_tags=comment"), "Live take");
        // ffprobe names lyrics by their language, unknown here.
        EXPECT_EQ(judge::probe(out, "format_tags=lyrics-XXX"), "La la la");
        const auto tags =
            run("/usr/bin/python3", {"-c", kReadId3, QString::fromStdString(out)}, folder);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->toStdString(), "album_artist=Various Artists\ncompilation=1\n"
                                       "comment=Live take\nlyrics=La la la\npicture=3 " +
                                           front.toStdString() + "\n");
    }
}

// A title set declaring three sound tracks (en, fr, de) whose second title's VOB carries two,
// as dvdauthor makes it: that title offers the two it holds, and the missing one asked for by
// its number fails the job with its reason instead of converting it silent; one that is there
// keeps its sound.
TEST_F(Transcoder, ASoundTrackTheDiscDeclaresButDoesNotHoldFailsTheJob) {
    const QString folder = work.path();
    for (const int tracks : {3, 2}) {
        QStringList arguments = lavfi("testsrc=size=352x240:rate=30000/1001:duration=4");
        for (const int hz : {440, 880, 660})
            arguments += lavfi(tone(hz, 4));
        arguments += {"-map", "0:v"};
        for (int track = 1; track <= tracks; ++track)
            arguments += {"-map", QString("%1:a").arg(track)};
        arguments += {"-target",
                      "ntsc-dvd",
                      "-s",
                      "352x240",
                      "-b:v",
                      "400k",
                      "-c:a",
                      "ac3",
                      "-b:a",
                      "64k",
                      "-ac",
                      "1",
                      work.filePath(QString("%1.mpg").arg(tracks))};
        ASSERT_TRUE(judge::ffmpeg(arguments));
    }
    {
        QFile xml(work.filePath("disc.xml"));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(R"(<dvdauthor dest="disc"><vmgm/><titleset><titles>
<video format="ntsc" resolution="352x240"/>
<audio lang="en"/><audio lang="fr"/><audio lang="de"/>
<pgc><vob file="3.mpg"/></pgc>
<pgc><vob file="2.mpg"/></pgc>
</titles></titleset></dvdauthor>
)");
    }
    qputenv("VIDEO_FORMAT", "NTSC"); // for the menu dvdauthor makes
    ASSERT_TRUE(run("dvdauthor", {"-x", "disc.xml"}, folder));
    const std::string ifo = file("disc/VIDEO_TS/VTS_01_0.IFO");
    const std::unique_ptr<media::MediaFileInfo> info = titlesOf(ifo);
    ASSERT_TRUE(info && info->programs.size() == 2);
    const media::ProgramInfo& title = info->programs[1];
    ASSERT_EQ(title.audio.size(), 2u);
    EXPECT_EQ(title.audio[1].name, L"fr AC3 1ch");

    const Outcome french =
        convert(ifo, file("fr.mp4"), int(title.id), true, std::int32_t(title.audio[1].id));
    ASSERT_TRUE(french.converted) << french.reason;
    EXPECT_EQ(judge::toneAt(file("fr.mp4"), 2), 880);

    const Outcome german = convert(ifo, file("de.mp4"), int(title.id), true, 0x82);
    EXPECT_FALSE(german.converted);
    EXPECT_EQ(shown(german.reason), QStringLiteral("the chosen sound track is not in the source"))
        << german.reason;
    EXPECT_FALSE(QFile::exists(work.filePath("de.mp4")));
}

// The same declaration over a VOB whose two streams are numbered 0x81 and 0x82: the first
// declared track (en) is the one missing. The title offers fr and de, matched by number, and
// de converts with its own sound.
TEST_F(Transcoder, ATitleWhoseFirstDeclaredSoundTrackIsMissingOffersTheTwoItHolds) {
    const QString folder = work.path();
    ASSERT_TRUE(
        judge::ffmpeg(lavfi("testsrc=size=352x240:rate=30000/1001:duration=4") +
                      lavfi(tone(440, 4)) + lavfi(tone(880, 4)) +
                      QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a", "-target",
                                  "ntsc-dvd", "-s", "352x240", "-b:v", "400k", "-c:a", "ac3",
                                  "-b:a", "64k", "-ac", "2", work.filePath("two.mpg")}));
    qputenv("VIDEO_FORMAT", "NTSC");
    ASSERT_TRUE(
        run("dvdauthor", {"-o", "disc", "-t", "-a", "ac3+en,ac3+fr,ac3+de", "two.mpg"}, folder));
    ASSERT_TRUE(run("dvdauthor", {"-o", "disc", "-T"}, folder));
    const std::string vob = file("disc/VIDEO_TS/VTS_01_1.VOB");
    ASSERT_GT(velmora::media_fixtures::renumberSoundStream(vob, 0x81, 0x82), 0);
    ASSERT_GT(velmora::media_fixtures::renumberSoundStream(vob, 0x80, 0x81), 0);

    const std::string ifo = file("disc/VIDEO_TS/VTS_01_0.IFO");
    const std::unique_ptr<media::MediaFileInfo> info = titlesOf(ifo);
    ASSERT_TRUE(info && info->programs.size() == 1);
    const media::ProgramInfo& title = info->programs[0];
    std::vector<std::wstring> names;
    std::vector<std::uint32_t> ids;
    for (const media::StreamInfo& stream : title.audio) {
        names.push_back(stream.name.substr(0, 2));
        ids.push_back(stream.id);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"fr", L"de"}));
    ASSERT_EQ(ids, (std::vector<std::uint32_t>{0x81, 0x82}));

    const Outcome german = convert(ifo, file("de.mp4"), int(title.id), true, std::int32_t(ids[1]));
    ASSERT_TRUE(german.converted) << german.reason;
    EXPECT_EQ(judge::toneAt(file("de.mp4"), 2), 880);
}
