// The transfer window on the conversion manager and the real converter: a clip that needs
// converting goes from the computer to a device volume and arrives there converted.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/transfer/windows/live_convert_engine.h"
#include "FrontUI/transfer/windows/windows.h"
#include "operations_fixture.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/files.h"
#include "platform/foundation/process.h"
#include "platform/foundation/reason.h"
#include "platform/media/media_fixtures.h"
#include "support/gnupod_device.h"
#include "support/gpod_device.h"
#include "support/scoped_env.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QTableWidget>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace velmora::testing {
namespace {

// The fake's devices and answers, with the desktop's own Trash.
class TrashingWindowAccess : public FakeWindowAccess {
public:
    bool moveToTrash(const QString& path) override {
        trashed.append(QFileInfo(path).fileName());
        return foundation::moveToTrash(path);
    }
};

class LiveConvertTest : public OperationsTest {
protected:
    TempFolder work;
    // The converter lies beside the application, not beside this test.
    ScopedEnv bin{"VELMORA_BIN", QStringLiteral(VELMORA_CONVERTER_DIR)};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", work.file("run")};
    // The Trash of a home of this test's own.
    ScopedEnv dataHome{"XDG_DATA_HOME", work.file("home/.local/share")};
    foundation::UserDefaults defaults{work.file("defaults.plist")};
    QString id, movies, music;
    std::shared_ptr<TransferMgr> mgr =
        std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    std::shared_ptr<LiveConvertEngine> engine = std::make_shared<LiveConvertEngine>();
    appkit::RecordingTaskbarProgress taskbar;
    std::unique_ptr<TransferAndConvertWndCtl> ctl;

    // The device's volume; its source ID.
    virtual QString mount() { return mountDevice(QStringLiteral("Pod")); }
    // The model the window shows for it, whose profile conversions aim at.
    virtual QString deviceIcon() { return QStringLiteral("DNC_iPod_Classic"); }

    // A device "Pod" with a Movies and a Music category, shown to the window.
    void SetUp() override {
        OperationsTest::SetUp();
        QDir().mkpath(work.file("run"));
        auto& standard = foundation::UserDefaults::standardUserDefaults();
        standard.setObject(work.file("out"), QString::fromLatin1(access::kPFTmpFilePath));
        standard.setObject(0, QString::fromLatin1(access::kPFConvertQulity));
        id = mount();
        const auto categories = access::IM_ZUVW_GetCategory_Only(nullptr, id);
        movies = categoryOfKind(categories, ml::kMovies);
        music = categoryOfKind(categories, ml::kMusic);
        ASSERT_FALSE(movies.isEmpty());
        auto pod = access::DeviceDB::create(id, "Pod", deviceIcon());
        pod->setArrCategory({access::CategoryDB::create("Movies", movies, ml::kMovies, id),
                             access::CategoryDB::create("Music", music, ml::kMusic, id)});
        auto win = std::make_shared<TrashingWindowAccess>();
        win->devices = {pod};
        ctl = std::make_unique<TransferAndConvertWndCtl>(mgr, engine, win, nullptr, taskbar,
                                                         defaults);
    }
    void TearDown() override {
        ctl.reset();
        foundation::setAlertPresenter(nullptr);
        OperationsTest::TearDown();
    }
};

TEST_F(LiveConvertTest, AClipIsConvertedAndArrivesOnTheDevice) {
    const QString clip = work.file("clip.avi");
    ASSERT_TRUE(
        foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                          "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=48000:duration=2", "-c:v",
                                          "mpeg4", "-c:a", "pcm_s16le", clip})
            .succeeded());

    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "TransferDataNotification", nullptr,
        {{"Data",
          QVariantList{
              item(mac(clip), {{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}})}}});
    ASSERT_EQ(ctl->wndState(), "converting");
    EXPECT_EQ(engine->currentOutputPath(), work.file("out/clip.mp4"));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl->wndState() != "converting"; }, 60000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
    foundation::runLoopUntil([] { return false; }, 1200);

    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, movies);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    const QString onDevice =
        access::IM_ZUVW_GetItemPathInFinder(nullptr, id, movies, tracks->front().persistentID);
    EXPECT_TRUE(onDevice.startsWith(sharedEnvironment->volumes.file("Pod")))
        << onDevice.toStdString();
    EXPECT_EQ(QFileInfo(onDevice).suffix(), "mp4");
    EXPECT_GT(QFileInfo(onDevice).size(), 0);
    EXPECT_EQ(ctl->arrConvertedFiles().size(), 1);
    EXPECT_TRUE(defaults.dictionaryForKey(transfer::kConvertRemainedFiles).isEmpty());
}

// What ffprobe says of a file's first video stream, as "key=value" lines.
QString probedVideo(const QString& path) {
    const auto probed = foundation::runProcess(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,profile,width,height", "-of", "default=nw=1", path});
    return QString::fromUtf8(probed.standardOutput);
}

// A 720p H.264 High movie, at a constant frame rate as a camera or an editor leaves it, is too
// much for a model that plays 640x480 Baseline: it reaches the device converted.
TEST_F(LiveConvertTest, AHighDefinitionMovieIsConvertedBeforeItReachesTheDevice) {
    const QString movie = work.file("holiday.mp4");
    ASSERT_TRUE(
        foundation::runProcess(
            "ffmpeg", {"-hide_banner", "-loglevel", "error",      "-y",
                       "-f",           "lavfi",     "-i",         "testsrc2=s=1280x720:r=30:d=2",
                       "-f",           "lavfi",     "-i",         "sine=frequency=440:duration=2",
                       "-c:v",         "libx264",   "-profile:v", "high",
                       "-fps_mode",    "cfr",       "-pix_fmt",   "yuv420p",
                       "-c:a",         "aac",       movie})
            .succeeded());
    ASSERT_TRUE(probedVideo(movie).contains("profile=High"));

    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "TransferDataNotification", nullptr,
        {{"Data",
          QVariantList{
              item(mac(movie), {{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}})}}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl->wndState() == "converting"; }, 30000))
        << "the movie was not sent for conversion";
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl->wndState() != "converting"; }, 60000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
    foundation::runLoopUntil([] { return false; }, 1200);

    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, movies);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    const QString onDevice =
        access::IM_ZUVW_GetItemPathInFinder(nullptr, id, movies, tracks->front().persistentID);
    const QString video = probedVideo(onDevice);
    EXPECT_TRUE(video.contains("codec_name=h264")) << video.toStdString();
    EXPECT_TRUE(video.contains("Baseline")) << video.toStdString();
    const auto field = [&](const char* key) {
        for (const QString& line : video.split('\n'))
            if (line.startsWith(QLatin1String(key) + '='))
                return line.section('=', 1).toInt();
        return -1;
    };
    EXPECT_GT(field("width"), 0);
    EXPECT_LE(field("width"), 640) << video.toStdString();
    EXPECT_LE(field("height"), 480) << video.toStdString();
}

// A text file named as a movie, a movie cut short and an empty AVI dropped on the device with
// a song: the song arrives, and the failed-files window names the other three.
TEST_F(LiveConvertTest, FilesNoReaderCanOpenAreListedAsFailedAndNotSent) {
    const QString whole = work.file("whole.mp4");
    ASSERT_TRUE(foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f",
                                                  "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2",
                                                  "-c:v", "libx264", "-pix_fmt", "yuv420p", whole})
                    .succeeded());
    const QString cut = work.file("truncated.mp4");
    writeFile(cut, contents(whole).left(QFileInfo(whole).size() / 2));
    const QString text = work.file("notvideo.mp4");
    writeFile(text, "plain words\n");
    const QString empty = work.file("empty.avi");
    writeFile(empty);
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Song"));

    QStringList listed;
    ctl->tranferFailedWnd().present = [&](TransferFailedClueOnWnd& wnd) {
        for (int row = 0; row < wnd.numberOfRowsInTableView(); ++row)
            listed.append(wnd.objectValue(QStringLiteral("fileName"), row));
    };

    const QVariantMap toPod{{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}};
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "TransferDataNotification", nullptr,
        {{"Data", QVariantList{item(mac(text), toPod), item(mac(cut), toPod),
                               item(mac(empty), toPod), item(mac(song), toPod)}}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !listed.isEmpty(); }, 60000));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"empty.avi", "notvideo.mp4", "truncated.mp4"}));
    EXPECT_EQ(musicFiles(sharedEnvironment->volumes.file("Pod")).size(), 1);
}

// A movie whose index is at its front, cut short after it, still opens and shows its index:
// sent with a whole one the device plays as it is, it is named as failed with its reason and does
// not reach the device.
TEST_F(LiveConvertTest, AMovieCutShortBehindItsIndexIsListedAsFailedAndNotSent) {
    const QString whole = work.file("whole.mp4");
    ASSERT_TRUE(
        foundation::runProcess(
            "ffmpeg", {"-hide_banner", "-loglevel",  "error",      "-y",
                       "-f",           "lavfi",      "-i",         "testsrc2=s=160x120:r=25:d=5",
                       "-f",           "lavfi",      "-i",         "sine=duration=5",
                       "-c:v",         "libx264",    "-profile:v", "baseline",
                       "-pix_fmt",     "yuv420p",    "-c:a",       "aac",
                       "-movflags",    "+faststart", whole})
            .succeeded());
    const QString cut = work.file("cut.mp4");
    ASSERT_TRUE(QFile::copy(whole, cut));
    ASSERT_TRUE(foundation::runProcess(
                    "truncate", {"-s", QString::number(QFileInfo(whole).size() * 4 / 10), cut})
                    .succeeded());

    QStringList names, reasons;
    ctl->tranferFailedWnd().present = [&](TransferFailedClueOnWnd& wnd) {
        for (int row = 0; row < wnd.numberOfRowsInTableView(); ++row) {
            names.append(wnd.objectValue(QStringLiteral("fileName"), row));
            reasons.append(wnd.objectValue(QString::fromLatin1(transfer_windows::kRowReason), row));
        }
    };
    const QVariantMap toPod{{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}};
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "TransferDataNotification", nullptr,
        {{"Data", QVariantList{item(mac(cut), toPod), item(mac(whole), toPod)}}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !names.isEmpty(); }, 15000));
    EXPECT_EQ(names, QStringList{"cut.mp4"});
    EXPECT_EQ(reasons, QStringList{"not a media file that can be played"});
    const QStringList onDevice = musicFiles(sharedEnvironment->volumes.file("Pod"));
    ASSERT_EQ(onDevice.size(), 1);
    EXPECT_EQ(QFileInfo(onDevice.front()).size(), QFileInfo(whole).size());
}

// A disc's title whose VOB is cut at half, sent as the DVD pane sends it: the failed-files
// window names the title, not the disc's IFO file, with what the converter found wrong.
TEST_F(LiveConvertTest, ADvdTitleThatFailsIsListedByItsNameWithTheConvertersReason) {
    const QString disc = work.file("VIDEO_TS");
    media_fixtures::copyFolder(media_fixtures::files().twoCellTs, disc.toStdString());
    QFile vob(disc + "/VTS_01_1.VOB");
    ASSERT_TRUE(vob.resize(vob.size() / 2));

    QStringList names, reasons;
    ctl->tranferFailedWnd().present = [&](TransferFailedClueOnWnd& wnd) {
        for (int row = 0; row < wnd.numberOfRowsInTableView(); ++row) {
            names.append(wnd.objectValue(QStringLiteral("fileName"), row));
            reasons.append(wnd.objectValue(QString::fromLatin1(transfer_windows::kRowReason), row));
        }
    };
    QVariantMap title = mac(disc + "/VTS_01_0.IFO");
    title.insert({{"programIndex", 1},
                  {"TitleIndex", 0},
                  {"selectAudio", 0},
                  {"selectSubtitle", -1},
                  {"DVDTitleName", "HOLIDAY_Title_01_1"}});
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "TransferDataNotification", nullptr,
        {{"Data", QVariantList{item(
                      title, {{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}})}}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !names.isEmpty(); }, 60000));
    EXPECT_EQ(names, QStringList{"HOLIDAY_Title_01_1"});
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.front().contains("cannot be read past")) << reasons.front().toStdString();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
    EXPECT_TRUE(access::IM_ZUVW_GetItemInCategory(nullptr, id, movies)->empty());
}

// The failed-files window, built as the run shows it; each row's name and shown reason.
std::vector<std::pair<QString, QString>> shownRows(const TransferFailedClueOnWnd& wnd) {
    std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(wnd, nullptr));
    dialog->show();
    QCoreApplication::processEvents();
    auto* table = appkit::findOutlet<QTableWidget>(dialog.get(), "tableView_");
    std::vector<std::pair<QString, QString>> rows;
    for (int row = 0; table && row < table->rowCount(); ++row)
        rows.emplace_back(table->item(row, 0)->text(),
                          table->item(row, table->columnCount() - 1)->text());
    QTest::mouseClick(appkit::findOutlet<QAbstractButton>(dialog.get(), "btnOK_"), Qt::LeftButton);
    return rows;
}

// Under a file-size limit, in a child process: a song too large for what the disk takes, a song
// copied off the device into a folder so deep that its path is too long and one into a folder
// that is gone, a text named as a song, and a song copied off a device pulled out. The window names
// each cause in Chinese and no path of the volume; the song the device had no room for is a failed
// copy, not sent to be converted.
TEST_F(LiveConvertTest, EachFailedCopyIsNamedByItsCauseInChineseWithoutAPath) {
    if (!qEnvironmentVariableIsSet("VELMORA_FILE_SIZE_CHILD")) {
        qputenv("VELMORA_FILE_SIZE_CHILD", "1");
        const foundation::ProcessResult child = foundation::runProcess(
            QStringLiteral("/proc/self/exe"),
            {QStringLiteral("--gtest_filter=LiveConvertTest."
                            "EachFailedCopyIsNamedByItsCauseInChineseWithoutAPath")});
        qunsetenv("VELMORA_FILE_SIZE_CHILD");
        EXPECT_TRUE(child.succeeded()) << child.standardOutput.toStdString();
        return;
    }
    ScopedEnv language("LANGUAGE", "zh_CN");
    const QString volume = sharedEnvironment->volumes.file("Pod");
    const QString big = media.file("big.mp3");
    ASSERT_TRUE(makeMp3(QFile::encodeName(big).toStdString(), tagged("Big"), 3000));
    const QString text = work.file("words.mp3");
    writeFile(text, "plain words, no sound\n");
    const auto added = access::IM_ZUVW_AddItemInCategory(
        nullptr, id, music, mp3(QStringLiteral("song.mp3"), tagged("Song")), {});
    ASSERT_TRUE(added);
    const QString song = added->value("fileid").toString();
    // Within the limit of a path, but not with a file name in it.
    QString deep = work.file("deep");
    while (deep.size() < 4090)
        deep += '/' + QString(std::min<qsizetype>(200, 4089 - deep.size()), u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString out = work.file("out");
    QDir().mkpath(out);

    std::vector<std::pair<QString, QString>> rows;
    ctl->tranferFailedWnd().present = [&](TransferFailedClueOnWnd& wnd) {
        for (auto& row : shownRows(wnd))
            rows.push_back(row);
    };
    Collector failed{transfer::kTransferFailedNotification};
    const QVariantMap toPod{{"type", "Device"}, {"deviceID", id}, {"categoryID", music}};
    const QVariantMap offPod{{"type", "Device"},
                             {"deviceID", id},
                             {"categoryID", music},
                             {"fileID", song},
                             {"fileMsg", QVariantMap{{"filename", "Song"}}}};
    const auto drop = [&](const QVariantList& list) {
        const size_t before = rows.size();
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            "TransferDataNotification", nullptr, {{"Data", list}});
        ASSERT_TRUE(foundation::runLoopUntil([&] { return rows.size() > before; }, 30000));
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
        foundation::runLoopUntil([] { return false; }, 300);
    };
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256 * 1024, 256 * 1024};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    drop({item(mac(big), toPod), item(mac(text), toPod)});
    QVariantMap asOther = offPod;
    asOther["fileMsg"] = QVariantMap{{"filename", "Other"}};
    drop({item(offPod, toFolder(deep)), item(asOther, toFolder(work.file("gone")))});
    ASSERT_TRUE(QDir(volume).removeRecursively());
    drop({item(offPod, toFolder(out))});

    std::string listing;
    for (const auto& [name, reason] : rows)
        listing += (name + ": " + reason + '\n').toStdString();
    ASSERT_EQ(rows.size(), 5u) << listing;
    const auto chinese = [](const QString& words) {
        return std::any_of(words.begin(), words.end(),
                           [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() < 0xA000; });
    };
    for (const auto& [name, reason] : rows) {
        EXPECT_TRUE(chinese(reason)) << name.toStdString() << ": " << reason.toStdString();
        EXPECT_FALSE(reason.contains('/') || reason.contains("reason:") ||
                     reason.contains(".mp3", Qt::CaseInsensitive))
            << name.toStdString() << ": " << reason.toStdString();
    }
    const auto words = [](const char* code) {
        return foundation::reason::words(foundation::reason::make(code));
    };
    // The first drop's rows, by name.
    const std::map<QString, QString> first(rows.begin(), rows.begin() + 4);
    EXPECT_EQ(first.at("big.mp3"), words(foundation::reason::kNoSpace));
    EXPECT_EQ(first.at("Song.mp3"), words(foundation::reason::kNameTooLong));
    EXPECT_EQ(first.at("Other.mp3"), foundation::reason::words(foundation::reason::make(
                                         foundation::reason::kFolderGone, {"gone"})));
    ASSERT_FALSE(failed.posted.empty());
    EXPECT_EQ(failed.posted.front().text(transfer::kFailedFile), QStringLiteral("big.mp3"));
    EXPECT_EQ(failed.posted.front().text(transfer::kTransferError),
              QLatin1String(transfer::kCopyFailed));
    EXPECT_TRUE(ctl->arrConvertedFiles().isEmpty());
}

// The device written by libgpod and read back through it.
class LiveConvertToGpodTest : public LiveConvertTest {
protected:
    QString volume;
    virtual gpod::Device shape() const { return gpod::withoutPreferences(0); }
    QString mount() override {
        gpod::Device device = shape();
        device.name = "Pod";
        device.preferenceFiles = true;
        device.manualManagement = true;
        const auto made = gpod::makeDevice(
            QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), "Pod", device);
        if (!made) {
            ADD_FAILURE() << "libgpod wrote no device";
            return {};
        }
        volume = QString::fromStdString(made->volume);
        mounted.append(volume);
        addToVolume();
        return sourceOfVolume(volume);
    }
    // What the device holds beside what libgpod writes.
    virtual void addToVolume() {}
};

// Two untagged songs of one name in formats the device does not play, dropped together: each
// arrives titled by its own file's name, and each converted copy goes to the Trash under its
// source's name, not under the name a temporary copy was numbered to.
TEST_F(LiveConvertToGpodTest, UntitledSongsOfOneNameArriveAndAreTrashedByTheirOwnName) {
    QVariantList drop;
    for (const char* name : {"song.flac", "song.ogg"}) {
        const QString song = work.file(name);
        ASSERT_TRUE(foundation::runProcess(
                        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=2", "-map_metadata", "-1", song})
                        .succeeded());
        drop.append(item(mac(song), {{"type", "Device"}, {"deviceID", id}, {"categoryID", music}}));
    }
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    alerts->respondWith(foundation::AlertAlternateReturn); // "Move to Trash"
    foundation::setAlertPresenter(alerts);
    foundation::NotificationCenter::defaultCenter().postNotificationName("TransferDataNotification",
                                                                         nullptr, {{"Data", drop}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl->wndState() == "converting"; }, 30000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl->wndState() != "converting"; }, 60000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
    const QDir trash(work.file("home/.local/share/Trash/files"));
    const auto inTrash = [&] {
        return trash.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    };
    foundation::runLoopUntil([&] { return inTrash().size() >= 2; }, 10000);

    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    std::vector<std::string> titles;
    for (const gpod::ReadTrack& track : back.tracks)
        titles.push_back(track.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"song", "song"}));
    ASSERT_EQ(alerts->shown().size(), 1u);
    // The Trash numbers the second "song.mp3" after the whole name.
    EXPECT_EQ(inTrash(), (QStringList{"song.mp3", "song.mp3.1"}));
    EXPECT_TRUE(QDir(work.file("out")).isEmpty())
        << QDir(work.file("out")).entryList().join(' ').toStdString();
}

// Made by ffmpeg from its test sources, with the given coding; the file's path.
QString made(const QString& path, const QStringList& inputs, const QStringList& coding) {
    const bool ok =
        foundation::runProcess("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} +
                                             inputs + coding + QStringList{path})
            .succeeded();
    EXPECT_TRUE(ok) << path.toStdString();
    return path;
}

const QStringList kTone{"-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
const QStringList kPicture{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2"};

// The codec of every stream of a file as ffprobe names them, by kind ("video=h264 audio=aac").
QString probedCodecs(const QString& path) {
    const auto probed = foundation::runProcess("ffprobe", {"-v", "error", "-show_entries",
                                                           "stream=codec_type,codec_name", "-of",
                                                           "compact=p=0:nk=1", path});
    QStringList codecs;
    for (const QString& line : QString::fromUtf8(probed.standardOutput).split('\n'))
        if (!line.isEmpty())
            codecs.append(line.section('|', 1) + '=' + line.section('|', 0, 0));
    codecs.sort();
    return codecs.join(' ');
}

// Runs a drop through the window until its transfers and conversions are over.
void dropAndWait(TransferAndConvertWndCtl& ctl, TransferMgr& mgr, const QVariantList& drop) {
    foundation::NotificationCenter::defaultCenter().postNotificationName("TransferDataNotification",
                                                                         nullptr, {{"Data", drop}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() == "converting"; }, 60000))
        << "nothing was sent for conversion";
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() != "converting"; }, 90000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr.isRunning(); }, 30000));
    foundation::runLoopUntil([] { return false; }, 1200);
}

// Named as the player's own formats, none holds what the player decodes: Opus in an MPEG-4
// file, Opus in Ogg named .mp3, FLAC named .m4a, and MPEG-4 Visual video with B-frames. Each
// arrives converted.
TEST_F(LiveConvertToGpodTest, SoundAndPictureThePlayerCannotDecodeArriveConverted) {
    const QVariantMap toMusic{{"type", "Device"}, {"deviceID", id}, {"categoryID", music}};
    const QVariantMap toMovies{{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}};
    const QVariantList drop{
        item(mac(made(work.file("talk.m4a"), kTone, {"-c:a", "libopus", "-f", "mp4"})), toMusic),
        item(mac(made(work.file("voice.mp3"), kTone, {"-c:a", "libopus", "-f", "ogg"})), toMusic),
        item(mac(made(work.file("lossless.m4a"), kTone, {"-c:a", "flac", "-f", "flac"})), toMusic),
        item(mac(made(work.file("clip.mp4"), kPicture + kTone,
                      {"-c:v", "mpeg4", "-bf", "2", "-c:a", "aac"})),
             toMovies)};
    ASSERT_EQ(probedCodecs(work.file("clip.mp4")), "audio=aac video=mpeg4");
    dropAndWait(*ctl, *mgr, drop);

    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    std::map<std::string, std::string> arrived;
    for (const gpod::ReadTrack& track : back.tracks) {
        QString path = QString::fromStdString(track.ipodPath).replace(':', '/');
        arrived[track.title] = probedCodecs(volume + path).toStdString();
    }
    EXPECT_EQ(arrived, (std::map<std::string, std::string>{{"talk", "audio=mp3"},
                                                           {"voice", "audio=mp3"},
                                                           {"lossless", "audio=mp3"},
                                                           {"clip", "audio=aac video=h264"}}));
}

// Sound the player decodes, under another type's name: the player picks its decoder by the
// name, so each arrives as the container its name says.
TEST_F(LiveConvertToGpodTest, SoundUnderAnotherTypesNameArrivesAsItsNameSays) {
    const QVariantMap toMusic{{"type", "Device"}, {"deviceID", id}, {"categoryID", music}};
    dropAndWait(
        *ctl, *mgr,
        {item(mac(made(work.file("riff.mp3"), kTone, {"-c:a", "pcm_s16le", "-f", "wav"})), toMusic),
         item(mac(made(work.file("mpeg.m4a"), kTone, {"-c:a", "libmp3lame", "-f", "mp3"})),
              toMusic),
         item(mac(made(work.file("mpeg4.wav"), kTone, {"-c:a", "aac", "-f", "mp4"})), toMusic)});

    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    const std::map<QString, QString> containerOf{{"mp3", "mp3"}, {"m4a", "mov"}, {"wav", "wav"}};
    std::vector<std::string> titles;
    for (const gpod::ReadTrack& track : back.tracks) {
        titles.push_back(track.title);
        const QString path = volume + QString::fromStdString(track.ipodPath).replace(':', '/');
        const auto probed =
            foundation::runProcess("ffprobe", {"-v", "error", "-show_entries", "format=format_name",
                                               "-of", "default=nw=1:nk=1", path});
        const QString suffix = QFileInfo(path).suffix().toLower();
        ASSERT_TRUE(containerOf.contains(suffix)) << track.title;
        EXPECT_EQ(QString::fromUtf8(probed.standardOutput).section(',', 0, 0).trimmed(),
                  containerOf.at(suffix))
            << track.title << " arrived as ." << suffix.toStdString();
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"mpeg", "mpeg4", "riff"}));
}

// A compilation's songs: an MP3 tagged by eyeD3 goes as it is, a FLAC tagged by mutagen is
// converted. The player groups by its database: both are listed under their album artist, as
// a compilation, with their comment and disc.
TEST_F(LiveConvertToGpodTest, ACompilationArrivesGroupedWhetherSentAsItIsOrConverted) {
    const QVariantMap toMusic{{"type", "Device"}, {"deviceID", id}, {"categoryID", music}};
    const QString mp3 = made(work.file("guest.mp3"), kTone, {"-c:a", "libmp3lame"});
    const auto eyeD3 = foundation::runProcess("eyeD3", {"-Q", "--no-color", "-t", "Comp MP3", "-b",
                                                        "Various Artists", "--text-frame", "TCMP:1",
                                                        "-c", "an mp3 comment", "-d", "1", mp3});
    ASSERT_TRUE(eyeD3.succeeded()) << eyeD3.standardError.toStdString();
    const QString flac = made(work.file("guest.flac"), kTone, {"-c:a", "flac"});
    const auto mutagen = foundation::runProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys; from mutagen.flac import FLAC; f=FLAC(sys.argv[1]); f['title']='Comp FLAC'; "
         "f['albumartist']='Various Artists'; f['compilation']='1'; f['comment']='a flac comment'; "
         "f['discnumber']='2'; f.save()",
         flac});
    ASSERT_TRUE(mutagen.succeeded()) << mutagen.standardError.toStdString();
    dropAndWait(*ctl, *mgr, {item(mac(mp3), toMusic), item(mac(flac), toMusic)});

    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(gpod::albumGrouping(back), (std::map<std::string, std::string>{
                                             {"Comp MP3", "Various Artists|1|an mp3 comment|1"},
                                             {"Comp FLAC", "Various Artists|1|a flac comment|2"}}));
}

// A player GNUpod wrote says nothing of its model (no SysInfo): a clip converted for it and a
// 320x240 Baseline movie it plays as it is both arrive.
class LiveConvertToGnupodTest : public LiveConvertTest {
protected:
    QString volume;
    QString mount() override {
        const auto made = gnupod::makeDevice(
            QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), "Pod");
        if (!made) {
            ADD_FAILURE() << "GNUpod wrote no device";
            return {};
        }
        volume = QString::fromStdString(made->volume);
        mounted.append(volume);
        setManual(volume);
        return sourceOfVolume(volume);
    }
};

TEST_F(LiveConvertToGnupodTest, AConvertedClipAndAReadyMovieArrive) {
    ASSERT_FALSE(QFileInfo::exists(volume + "/iPod_Control/Device/SysInfo"));
    const QVariantMap toMovies{{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}};
    const QString ready =
        made(work.file("ready.m4v"), kPicture + kTone,
             {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const QString clip =
        made(work.file("clip.avi"), kPicture + kTone, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    dropAndWait(*ctl, *mgr, {item(mac(ready), toMovies), item(mac(clip), toMovies)});

    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    std::map<std::string, std::string> arrived;
    for (const gpod::ReadTrack& track : back.tracks) {
        const QString path = volume + QString::fromStdString(track.ipodPath).replace(':', '/');
        EXPECT_TRUE(track.fileExists) << track.title;
        arrived[track.title] = probedCodecs(path).toStdString();
        if (track.title == "ready") {
            EXPECT_EQ(QFileInfo(path).size(), QFileInfo(ready).size());
        }
    }
    EXPECT_EQ(arrived, (std::map<std::string, std::string>{{"ready", "audio=aac video=h264"},
                                                           {"clip", "audio=aac video=h264"}}));
}

// A tablet of a model libgpod does not know (its SysInfo names a model number of the second
// tablet), told apart by its serial number as the device list tells it.
class LiveConvertToTabletTest : public LiveConvertToGpodTest {
protected:
    gpod::Device shape() const override {
        gpod::Device device = gpod::withoutPreferences(0);
        device.model = "MC773";
        return device;
    }
    void addToVolume() override {
        writeFile(volume + QStringLiteral("/serial_number.txt"), "DLXF1234FJ1");
    }
    QString mount() override {
        const QString source = LiveConvertToGpodTest::mount();
        access::DeviceMgr::defaultDeviceMgr().reload();
        return source;
    }
    QString deviceIcon() override {
        for (const auto& device : access::DeviceMgr::defaultDeviceMgr().deviceDBArray())
            if (device->deviceID() == id)
                return device->deviceIconName();
        return {};
    }
};

// A 720p High-profile movie is converted for the tablet's own profile and the tablet takes it,
// not refused as beyond a model it is not.
TEST_F(LiveConvertToTabletTest, AMovieConvertedForTheTabletArrivesAtItsOwnSize) {
    ASSERT_EQ(deviceIcon(), QStringLiteral("DNC_iPod_iPad_2_Black"));
    const QString movie =
        made(work.file("holiday.mp4"),
             QStringList{"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=2"} + kTone,
             {"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    QStringList listed;
    ctl->tranferFailedWnd().present = [&](TransferFailedClueOnWnd& wnd) {
        for (int row = 0; row < wnd.numberOfRowsInTableView(); ++row)
            listed.append(wnd.objectValue(QString::fromLatin1(kRowFileName), row) + ": " +
                          wnd.objectValue(QString::fromLatin1(kRowReason), row));
    };
    dropAndWait(*ctl, *mgr,
                {item(mac(movie), {{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}})});

    EXPECT_TRUE(listed.isEmpty()) << listed.join('\n').toStdString();
    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.tracks.size(), 1u);
    const QString arrived =
        probedVideo(volume + QString::fromStdString(back.tracks[0].ipodPath).replace(':', '/'));
    EXPECT_TRUE(arrived.contains("Baseline")) << arrived.toStdString();
    EXPECT_TRUE(arrived.contains("width=1280")) << arrived.toStdString();
}

// A device libgpod wrote with songs, whose empty music folders were each made a link to a
// folder outside it (as a hostile or broken volume leaves them).
class LinkedMusicFoldersTest : public LiveConvertToGpodTest {
protected:
    TempFolder outside;
    gpod::Device shape() const override { return gpod::distinctFiles(3); }
    QString mount() override {
        const QString source = LiveConvertToGpodTest::mount();
        const QString music = volume + QStringLiteral("/iPod_Control/Music");
        for (const QString& folder : QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = music + QLatin1Char('/') + folder;
            if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                continue;
            const QString target = outside.file(folder);
            if (!QDir().mkpath(target) || !QDir(path).removeRecursively() ||
                !QFile::link(target, path))
                ADD_FAILURE() << "cannot link " << path.toStdString();
        }
        return source;
    }
};

// Songs dropped on it are refused before anything is copied, none is sent for conversion, and
// the failed-files window names the folders as the reason; nothing is written outside.
TEST_F(LinkedMusicFoldersTest, SongsAreListedAsFailedForTheFoldersAndNotConverted) {
    QVariantList drop;
    for (const char* name : {"one.mp3", "two.mp3", "three.mp3"}) {
        const QString song = work.file(name);
        ASSERT_TRUE(
            foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f",
                                              "lavfi", "-i", "sine=frequency=440:duration=1", song})
                .succeeded());
        drop.append(item(mac(song), {{"type", "Device"}, {"deviceID", id}, {"categoryID", music}}));
    }
    QList<QPair<QString, QString>> listed;
    ctl->tranferFailedWnd().present = [&](TransferFailedClueOnWnd& wnd) {
        for (int row = 0; row < wnd.numberOfRowsInTableView(); ++row)
            listed.append({wnd.objectValue(QString::fromLatin1(kRowFileName), row),
                           wnd.objectValue(QString::fromLatin1(kRowReason), row)});
    };
    bool converting = false;
    foundation::NotificationCenter::defaultCenter().postNotificationName("TransferDataNotification",
                                                                         nullptr, {{"Data", drop}});
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            converting |= ctl->wndState() == "converting";
            return !listed.isEmpty();
        },
        60000));
    foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000);

    EXPECT_FALSE(converting);
    EXPECT_TRUE(QDir(work.file("out")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    ASSERT_EQ(listed.size(), 3);
    for (const auto& [name, reason] : listed) {
        EXPECT_TRUE(reason.contains(QStringLiteral("is a link or lies outside the device")))
            << name.toStdString() << ": " << reason.toStdString();
        EXPECT_FALSE(reason.contains(QStringLiteral("convert"))) << reason.toStdString();
    }
    for (const QString& folder : QDir(outside.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QDir(outside.file(folder))
                        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << folder.toStdString();
    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.tracks.size(), 3u);
}

} // namespace
} // namespace velmora::testing
