// What reaches a device and the library as the file's streams make it: an empty song is refused
// with its reason, and the length stored is the decoded one, read back by libgpod and sqlite3.

#include "platform/foundation/process.h"
#include "platform/foundation/reason.h"
#include "service_fixture.h"
#include "support/gpod_device.h"
#include "support/test_files.h"

#include <map>

namespace velmora::testing {
namespace {

using ArrivalsTest = ServiceTest;

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

TEST_F(ArrivalsTest, AnEmptySongIsRefusedWithItsReasonAndNoTrackIsMade) {
    const QString id = device(QStringLiteral("Pod"));
    const QString song = media.file(QStringLiteral("song.mp3"));
    writeFile(song);
    const auto added = service->addFile(id, {}, song);
    EXPECT_FALSE(added);
    // Refused by code, which the transfer reads to convert or to name the cause.
    EXPECT_EQ(added.error, foundation::reason::make(foundation::reason::kNotPlayable));
    service->flush(id);
    const gpod::ReadBack back = gpod::readDevice(local(volumeOf(id)));
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.tracks.empty());
    EXPECT_TRUE(musicFiles(volumeOf(id)).isEmpty());
}

// A VBR MP3 whose encoder wrote no frame count runs 60 s though its first frame's rate says
// less; a movie without sound runs 6 s. Both are stored so on the device and in the library.
TEST_F(ArrivalsTest, TheStoredLengthIsTheDecodedLength) {
    const QString vbr = media.file(QStringLiteral("vbr.mp3"));
    ASSERT_TRUE(foundation::runProcess(
                    "ffmpeg",
                    {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "anoisesrc=d=60:a=0.3,volume=enable='lt(t,1)':volume=0.01", "-c:a",
                     "libmp3lame", "-q:a", "4", "-write_xing", "0", "-metadata", "title=VBR", vbr})
                    .succeeded());
    const QString silent = media.file(QStringLiteral("silent.mp4"));
    ASSERT_TRUE(
        foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                          "-i", "testsrc2=s=320x240:r=25:d=6", "-c:v", "libx264",
                                          "-profile:v", "baseline", "-pix_fmt", "yuv420p",
                                          "-metadata", "title=Silent", silent})
            .succeeded());

    const QString id = device(QStringLiteral("Pod"));
    for (const QString& file : {vbr, silent}) {
        const auto added = service->addFile(id, {}, file);
        ASSERT_TRUE(added) << added.error.toStdString();
    }
    ASSERT_TRUE(service->flush(id));
    const gpod::ReadBack back = gpod::readDevice(local(volumeOf(id)));
    ASSERT_TRUE(back.ok);
    std::map<std::string, int> lengths;
    for (const gpod::ReadTrack& t : back.tracks)
        lengths[t.title] = t.milliseconds;
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_NEAR(lengths["VBR"], 60000, 500);
    EXPECT_NEAR(lengths["Silent"], 6000, 500);

    const QString lib = service->libraryID();
    for (const QString& file : {vbr, silent}) {
        const auto added = service->addFile(lib, {}, file);
        ASSERT_TRUE(added) << added.error.toStdString();
    }
    const auto stored = foundation::runProcess(
        "sqlite3", {home.file(QStringLiteral("Music/iTunes/Velmora Library.sqlite")),
                    "SELECT name || '=' || duration_ms FROM tracks ORDER BY name"});
    ASSERT_TRUE(stored.succeeded());
    const QStringList rows = QString::fromUtf8(stored.standardOutput).trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2) << rows.join(' ').toStdString();
    EXPECT_EQ(rows[0].section('=', 0, 0), "Silent");
    EXPECT_NEAR(rows[0].section('=', 1).toInt(), 6000, 500);
    EXPECT_EQ(rows[1].section('=', 0, 0), "VBR");
    EXPECT_NEAR(rows[1].section('=', 1).toInt(), 60000, 500);
}

// A 20 s MP3 cut to its first 30,000 bytes keeps the frame count of the whole in its header;
// it decodes 1.8 s, and is stored so.
TEST_F(ArrivalsTest, ACutSongIsStoredAsLongAsWhatIsLeftOfIt) {
    const QString whole = media.file(QStringLiteral("whole.mp3"));
    ASSERT_TRUE(foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f",
                                                  "lavfi", "-i", "sine=frequency=440:duration=20",
                                                  "-c:a", "libmp3lame", "-b:a", "128k", "-metadata",
                                                  "title=Cut", whole})
                    .succeeded());
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString cut = media.file(QStringLiteral("cut.mp3"));
    writeFile(cut, file.read(30000));

    const QString id = device(QStringLiteral("Pod"));
    const auto added = service->addFile(id, {}, cut);
    ASSERT_TRUE(added) << added.error.toStdString();
    ASSERT_TRUE(service->flush(id));
    const gpod::ReadBack back = gpod::readDevice(local(volumeOf(id)));
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 1u);
    EXPECT_NEAR(back.tracks[0].milliseconds, 1800, 300);
}

// A compilation's songs as taggers write them: an MP3 by eyeD3 and an MPEG-4 song by mutagen,
// both going as they are. The player groups by what its database says, so album artist,
// compilation, comment and disc reach it.
TEST_F(ArrivalsTest, ACompilationArrivesWithItsAlbumArtistCommentAndDisc) {
    const QString mp3 = media.file(QStringLiteral("comp.mp3"));
    const QString m4a = media.file(QStringLiteral("comp.m4a"));
    for (const QString& song : {mp3, m4a})
        ASSERT_TRUE(foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                                                      "-f", "lavfi", "-i", "sine=duration=2",
                                                      "-map_metadata", "-1", song})
                        .succeeded());
    const auto eyeD3 = foundation::runProcess("eyeD3", {"-Q", "--no-color", "-t", "Comp MP3", "-b",
                                                        "Various Artists", "--text-frame", "TCMP:1",
                                                        "-c", "an mp3 comment", "-d", "2", mp3});
    ASSERT_TRUE(eyeD3.succeeded()) << eyeD3.standardError.toStdString();
    const auto mutagen = foundation::runProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys; from mutagen.mp4 import MP4; f=MP4(sys.argv[1]); "
         "f['\\xa9nam']='Comp M4A'; f['aART']='Various Artists'; f['cpil']=True; "
         "f['\\xa9cmt']='an m4a comment'; f['disk']=[(2, 3)]; f.save()",
         m4a});
    ASSERT_TRUE(mutagen.succeeded()) << mutagen.standardError.toStdString();

    const QString id = device(QStringLiteral("Pod"));
    for (const QString& song : {mp3, m4a}) {
        const auto added = service->addFile(id, {}, song);
        ASSERT_TRUE(added) << added.error.toStdString();
    }
    ASSERT_TRUE(service->flush(id));
    const gpod::ReadBack back = gpod::readDevice(local(volumeOf(id)));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(gpod::albumGrouping(back), (std::map<std::string, std::string>{
                                             {"Comp MP3", "Various Artists|1|an mp3 comment|2"},
                                             {"Comp M4A", "Various Artists|1|an m4a comment|2"}}));
}

} // namespace
} // namespace velmora::testing
