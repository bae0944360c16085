#include "FrontUI/player/my_player.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/media_fixtures.h"

#include "fixtures/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace velmora::player {
namespace {

QString q(const std::string& path) {
    return QString::fromStdString(path);
}
QString disc() {
    return q(media_fixtures::files().videoTs);
}
QStringList sortedKeys(const QVariantMap& map) {
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

TEST(MyPlayerMedia, FileDictionariesFollowTheStreams) {
    MyPlayer player;
    EXPECT_FALSE(player.getProbewick());
    EXPECT_EQ(player.getMediaLength(), 0.0);

    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().mkv)));
    ASSERT_EQ(player.getProbewickArray().size(), 1);
    const QVariantMap mkv = *player.getProbewick();
    EXPECT_EQ(sortedKeys(mkv), (QStringList{"AudioArray", "AudioIDArray", "DecParam_ProgramID",
                                            "MediaLength", "SrcFilePath", "SubtitleArray",
                                            "SubtitleIDArray", "TitleIndex", "VideoID"}));
    EXPECT_EQ(mkv["SrcFilePath"].toString(), q(media_fixtures::files().mkv));
    EXPECT_EQ(mkv["AudioArray"].toStringList(), (QStringList{"English Stereo", "Commentary"}));
    EXPECT_EQ(mkv["SubtitleArray"].toStringList(),
              (QStringList{"None", "English", QString::fromUtf8("Fran\u00e7ais")}));
    const QVariantList subtitleIds = mkv["SubtitleIDArray"].toList();
    ASSERT_EQ(subtitleIds.size(), 3);
    EXPECT_EQ(subtitleIds[0].toUInt(), 0u);
    EXPECT_NE(subtitleIds[1].toUInt(), 0u);
    EXPECT_EQ(mkv["AudioIDArray"].toList().size(), 2);
    EXPECT_EQ(mkv["MediaLength"].typeId(), QMetaType::Double);
    EXPECT_EQ(mkv["DecParam_ProgramID"].typeId(), QMetaType::UInt);
    EXPECT_NEAR(player.getMediaLength(), 4.0, 0.2);

    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().m4a)));
    const QVariantMap song = *player.getProbewick();
    EXPECT_FALSE(song.contains("VideoID"));
    EXPECT_NEAR(song["MediaLength"].toDouble(), 3.0, 0.2);
    EXPECT_EQ(song["SubtitleArray"].toStringList(), QStringList{"None"});

    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().videoOnlyMp4)));
    EXPECT_TRUE(player.getProbewick()->value("AudioIDArray").toList().isEmpty());
    EXPECT_NEAR(player.getMediaLength(), 3.0, 0.2);

    // Only the first program of a stream with several.
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().twoProgramTs)));
    ASSERT_EQ(player.getProbewickArray().size(), 1);
    EXPECT_EQ(player.getProbewick()->value("DecParam_ProgramID").toUInt(), 1u);

    // Unreadable files still answer YES, with nothing to play.
    fixtures::TempDir dir;
    fixtures::write_file(dir / "broken.mkv", std::string(100, 'x'));
    EXPECT_TRUE(player.loadProbewick(q((dir / "broken.mkv").string())));
    EXPECT_TRUE(player.getProbewickArray().isEmpty());
    EXPECT_EQ(player.getMediaLength(), 0.0);
    EXPECT_FALSE(player.loadProbewick(QString()));
}

// Overwrites the file with bytes no reader takes, keeping its size and modification time.
void garbleKeepingIdentity(const std::filesystem::path& path) {
    const auto time = std::filesystem::last_write_time(path);
    fixtures::write_file(path, std::string(std::filesystem::file_size(path), 'x'));
    std::filesystem::last_write_time(path, time);
}

TEST(MyPlayerMedia, APathLoadedTwiceIsReadOnce) {
    fixtures::TempDir dir;
    const auto path = dir / "clip.mkv";
    std::filesystem::copy_file(media_fixtures::files().mkv, path);
    MyPlayer player;
    ASSERT_TRUE(player.loadProbewick(q(path.string())));
    garbleKeepingIdentity(path);
    ASSERT_TRUE(player.loadProbewick(q(path.string())));
    EXPECT_TRUE(player.getProbewick()->contains("VideoID")); // not read again
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().mp3)));
    ASSERT_TRUE(player.loadProbewick(q(path.string())));
    EXPECT_TRUE(player.getProbewickArray().isEmpty()); // read again
}

TEST(MyPlayerMedia, AFileReplacedAtItsPathIsReadAnew) {
    fixtures::TempDir dir;
    const auto path = dir / "clip.mp4";
    std::filesystem::copy_file(media_fixtures::files().videoOnlyMp4, path);
    MyPlayer player;
    ASSERT_TRUE(player.loadProbewick(q(path.string())));
    EXPECT_NEAR(player.getMediaLength(), 3.0, 0.2);
    // A 10-s video with sound in its place.
    std::filesystem::copy_file(media_fixtures::files().h264_1080p, path,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(player.loadProbewick(q(path.string())));
    EXPECT_NEAR(player.getMediaLength(), 10.0, 0.2);
    EXPECT_EQ(player.getProbewick()->value("AudioIDArray").toList().size(), 1);

    // Stopped, the player forgets it, even with the size and time unchanged.
    player.stop();
    garbleKeepingIdentity(path);
    ASSERT_TRUE(player.loadProbewick(q(path.string())));
    EXPECT_TRUE(player.getProbewickArray().isEmpty());
}

TEST(MyPlayerMedia, DvdTitlesUnderTenMinutesAreLeftOut) {
    MyPlayer player;
    player.setLoadThumbnail(true);
    ASSERT_TRUE(player.loadProbewick(disc() + "/VTS_01_0.IFO"));
    const QVariantList titles = player.getProbewickArray();
    ASSERT_EQ(titles.size(), 1); // 601 s listed, 599 s not
    const QVariantMap title = titles[0].toMap();
    EXPECT_EQ(title["TitleIndex"].toUInt(), 1u);
    EXPECT_EQ(title["DecParam_ProgramID"].toUInt(), 2u);
    EXPECT_GE(title["MediaLength"].toDouble(), 600.0);
    EXPECT_EQ(title["AudioIDArray"].toList(), (QVariantList{0x80u, 0x81u}));
    EXPECT_EQ(title["VideoID"].toUInt(), 0x1E0u);
    // The snapshot of a long title is taken 10 s in, after the picture turned blue.
    const QImage thumbnail = title["Thumbnail"].value<QImage>();
    ASSERT_FALSE(thumbnail.isNull());
    const QColor middle = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2);
    EXPECT_GT(middle.blue(), 180);
    EXPECT_LT(middle.red(), 80);

    ASSERT_TRUE(player.loadProbewick(disc() + "/VTS_02_0.IFO"));
    EXPECT_TRUE(player.getProbewickArray().isEmpty());
}

TEST(MyPlayerMedia, AnalysisRecordsAndValidTitleArrays) {
    MyPlayer player;
    const QVariantList records = player.analyseVTS(disc());
    ASSERT_EQ(records.size(), 2);
    const QVariantMap first = records[0].toMap();
    EXPECT_EQ(sortedKeys(first), (QStringList{"TitleArray", "VTSFilePath", "VTSNumber"}));
    EXPECT_EQ(first["VTSNumber"].toInt(), 1);
    EXPECT_EQ(first["VTSFilePath"].toString(), disc() + "/VTS_01_0.IFO");
    EXPECT_EQ(first["TitleArray"].toList(), (QVariantList{0, 1}));
    EXPECT_EQ(records[1].toMap()["VTSFilePath"].toString(), disc() + "/VTS_02_0.IFO");
    EXPECT_TRUE(player.analyseVTS("/nonexistent/VIDEO_TS").isEmpty());

    // Program i is considered when the array holds i itself.
    const QString ifo = disc() + "/VTS_01_0.IFO";
    player.LoadIfoFile(ifo, QVariantList{1});
    ASSERT_EQ(player.getProbewickArray().size(), 1);
    EXPECT_EQ(player.playFilePath(), ifo);
    player.LoadIfoFile(ifo, QVariantList{0});
    EXPECT_TRUE(player.getProbewickArray().isEmpty());
    player.LoadIfoFile(ifo, std::nullopt);
    EXPECT_EQ(player.getProbewickArray().size(), 1);
}

TEST(MyPlayerMedia, ShortTitleSnapshotsComeFromTheirStart) {
    MyPlayer player;
    player.setLoadThumbnail(true);
    player.LoadIfoFile(disc() + "/VTS_02_0.IFO", std::nullopt);
    for (const auto& [length, expectBlue] : {std::pair{8.0, false}, std::pair{30.0, true}}) {
        QVariantMap title{{"SrcFilePath", disc() + "/VTS_02_0.IFO"},
                          {"DecParam_ProgramID", length < 10 ? 3u : 4u},
                          {"VideoID", 0x1E0u},
                          {"SubtitleIDArray", QVariantList{0u, 0x20u}},
                          {"MediaLength", length},
                          {"TitleIndex", 0u}};
        MyPlayer::addSnapshot(title, player.thumbnailsFor());
        const QImage image = title["Thumbnail"].value<QImage>();
        ASSERT_FALSE(image.isNull()) << length;
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(middle.blue() > 180, expectBlue) << length;
    }
    QVariantMap missing{{"SrcFilePath", disc() + "/VTS_02_0.IFO"}, {"DecParam_ProgramID", 9u}};
    MyPlayer::addSnapshot(missing, player.thumbnailsFor());
    EXPECT_FALSE(missing.contains("Thumbnail"));

    const QImage movie = player.snapshotMovieThumbnail(q(media_fixtures::files().mkv));
    EXPECT_EQ(movie.size(), QSize(320, 240));
    EXPECT_TRUE(player.snapshotMovieThumbnail(q(media_fixtures::files().m4a)).isNull());
}

TEST(MyPlayerMedia, IndexesAndParameterBlocksStayInsideTheLists) {
    MyPlayer player;
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().mkv)));
    player.setAudio(1);
    player.setSubtitle(2);
    const QVariantMap mkv = *player.getProbewick();
    EXPECT_EQ(MyPlayer::audioParams(mkv, 1)[2], mkv["AudioIDArray"].toList()[1].toUInt());
    EXPECT_EQ(MyPlayer::videoParams(mkv, 2)[3], mkv["SubtitleIDArray"].toList()[2].toUInt());

    // Another file: the old indexes would point past its lists.
    ASSERT_TRUE(player.loadProbewick(q(media_fixtures::files().m4a)));
    EXPECT_EQ(player.selectedAudioIndex(), 0);
    EXPECT_EQ(player.selectedSubtitleIndex(), 0);
    const QVariantMap song = *player.getProbewick();
    EXPECT_EQ(MyPlayer::audioParams(song, 1)[2], song["AudioIDArray"].toList()[0].toUInt());
    const DecoderParams video = MyPlayer::videoParams(mkv, 7);
    EXPECT_EQ(video[3], 0u); // "None"
    EXPECT_EQ(video[1], mkv["DecParam_ProgramID"].toUInt());
    EXPECT_EQ(MyPlayer::videoParams(song, 0)[2], 0u);
    EXPECT_EQ(MyPlayer::audioParams(QVariantMap(), 3), DecoderParams{});

    player.setMediaFile("/elsewhere.mkv");
    EXPECT_TRUE(player.isPlayerSrouceChanged());
    EXPECT_EQ(player.playFilePath(), "/elsewhere.mkv");
    // The decoders the switches replaced go half a second later, on the main loop.
    foundation::runLoopUntil([] { return false; }, 700);
}

TEST(MyPlayerMedia, PathsAndProtectedFilesAreRefused) {
    EXPECT_TRUE(MyPlayer::IsIfoFile("VTS_01_0.IFO"));
    EXPECT_TRUE(MyPlayer::IsIfoFile("ifo"));
    EXPECT_FALSE(MyPlayer::IsIfoFile("FO"));
    EXPECT_FALSE(MyPlayer::IsIfoFile(""));
    EXPECT_FALSE(MyPlayer::IsIfoFile("VTS_01_1.VOB"));
    EXPECT_TRUE(widePath(QString(2046, 'a')));
    EXPECT_FALSE(widePath(QString(2047, 'a')));

    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);
    protectedFileTest() = [](const QString& path) { return path.endsWith(".m4v"); };
    MyPlayer player;
    EXPECT_FALSE(player.loadProbewick("/music/locked.m4v"));
    EXPECT_TRUE(player.playFilePath().isEmpty());
    std::thread reader([&] { EXPECT_FALSE(player.loadProbewick("/music/other.m4v")); });
    reader.join();
    EXPECT_TRUE(foundation::runLoopUntil([&] { return alerts->shown().size() == 2; }, 5000));
    EXPECT_EQ(alerts->shown()[0].messageText, "This file is protected and cannot be played.");
    protectedFileTest() = [](const QString&) { return false; };
    foundation::setAlertPresenter(nullptr);
}

TEST(MyPlayerMedia, EveryPlayerHasAnEngineHandle) {
    MyPlayer player;
    EXPECT_NE(player.data().hPlayer_, nullptr);
    EXPECT_TRUE(player.isStopped());
    EXPECT_EQ(player.getLumenpane(), nullptr); // no view asked for
}

} // namespace
} // namespace velmora::player
