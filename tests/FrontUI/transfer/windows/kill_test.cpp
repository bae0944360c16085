// A transfer to a device volume killed with SIGKILL in the middle of its run is offered at
// the next start and, resumed through the resume window, leaves every file on the device
// exactly once and no partial file.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/transfer/windows/live_convert_engine.h"
#include "operations_fixture.h"
#include "platform/foundation/process.h"
#include "support/gpod_device.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"
#include "support/stress.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <random>

namespace velmora::testing {
namespace {

// Starts the child on the list (kill_child <requests> <defaults.plist> <marker> tail...).
::testing::AssertionResult startChild(QProcess& child, const TempFolder& work,
                                      const QVariantList& list, const QStringList& tail) {
    const QString requests = work.file("requests.json"), marker = work.file("marker");
    QFile out(requests);
    if (!out.open(QIODevice::WriteOnly))
        return ::testing::AssertionFailure() << "cannot write the requests";
    out.write(QJsonDocument::fromVariant(list).toJson());
    out.close();
    child.start(QStringLiteral(VELMORA_KILL_CHILD),
                QStringList{requests, work.file("defaults.plist"), marker} + tail);
    if (!child.waitForStarted())
        return ::testing::AssertionFailure() << "the child did not start";
    return ::testing::AssertionSuccess();
}

// Starts the child and waits for its marker.
::testing::AssertionResult runUntilMarker(QProcess& child, const TempFolder& work,
                                          const QVariantList& list, const QStringList& tail) {
    if (auto started = startChild(child, work, list, tail); !started)
        return started;
    const QString marker = work.file("marker");
    for (int waited = 0; !QFile::exists(marker) && waited < 1200; ++waited)
        child.waitForFinished(100);
    if (!QFile::exists(marker))
        return ::testing::AssertionFailure() << child.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// A clip of the given length that the device cannot play as it is.
QString clip(const TempFolder& folder, const QString& name, int seconds) {
    const QString path = folder.file(name);
    const QString d = QString::number(seconds);
    const bool made =
        foundation::runProcess("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                          "-i", "testsrc2=s=320x240:r=25:d=" + d, "-f", "lavfi",
                                          "-i", "sine=frequency=440:duration=" + d, "-c:v", "mpeg4",
                                          "-c:a", "pcm_s16le", path})
            .succeeded();
    EXPECT_TRUE(made);
    return path;
}

// A device "Pod" with its music category, and tagged songs for it.
struct Pod {
    QString id, volume, music;
    QVariantMap destination() const {
        return {{"type", "Device"}, {"deviceID", id}, {"categoryID", music}};
    }
    // The device as the window lists it once plugged, its volume's name with it.
    access::DeviceDBPtr listed() const {
        return access::DeviceDB::create(id, "Pod", "DNC_iPod_Classic",
                                        QFileInfo(volume).fileName());
    }
};

class KillTest : public OperationsTest {
protected:
    Pod mountPod();
    QVariantList songsFor(const Pod& pod, const QString& stem, int count, QStringList& titles);
    // Runs the list in a child killed at the moment its marker names.
    ::testing::AssertionResult killAt(const TempFolder& work, const QVariantList& list,
                                      const QString& moment);
    // The destination of the pod's "Movies" category.
    static QVariantMap moviesOf(const Pod& pod);
    // Songs for the pod sent by a child killed after its second addition.
    QVariantList killedAfterTwo(const Pod& pod, const QString& stem, int count,
                                const TempFolder& work, QStringList& titles);
    void resumeAsANewStart(foundation::UserDefaults& defaults, const Pod& pod,
                           bool convert = false) {
        resumeAsANewStart(defaults, QList<Pod>{pod}, convert);
    }
    void resumeAsANewStart(foundation::UserDefaults& defaults, const QList<Pod>& pods,
                           bool convert);
    void resumeOnce(foundation::UserDefaults& defaults, const QList<Pod>& pods, bool convert);
    Pod mountPod(const QString& name);
    void expectEachTitleOnce(foundation::UserDefaults& defaults, const Pod& pod,
                             QStringList titles);
    // Posts the list to the window as a drop does and waits for the run to end.
    void sendThroughTheWindow(foundation::UserDefaults& defaults, const Pod& pod,
                              const QVariantList& list);
};

Pod KillTest::mountPod() {
    return mountPod(QStringLiteral("Pod"));
}

// A device written by libgpod, under manual management.
Pod KillTest::mountPod(const QString& name) {
    Pod pod;
    gpod::Device device = gpod::withoutPreferences(0);
    device.name = name.toStdString();
    device.preferenceFiles = true;
    device.manualManagement = true;
    const auto made = gpod::makeDevice(
        QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), device.name, device);
    if (!made) {
        ADD_FAILURE() << "libgpod wrote no device";
        return pod;
    }
    pod.volume = QString::fromStdString(made->volume);
    mounted.append(pod.volume);
    pod.id = sourceOfVolume(pod.volume);
    pod.music = categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, pod.id), ml::kMusic);
    return pod;
}

QVariantList KillTest::songsFor(const Pod& pod, const QString& stem, int count,
                                QStringList& titles) {
    QVariantList list;
    for (int i = 1; i <= count; ++i) {
        titles.append(QStringLiteral("%1 %2").arg(stem).arg(i));
        const QString path = mp3(QStringLiteral("%1%2.mp3").arg(stem.toLower()).arg(i),
                                 tagged(titles.back().toStdString()));
        list.append(item(mac(path), pod.destination()));
    }
    return list;
}

::testing::AssertionResult KillTest::killAt(const TempFolder& work, const QVariantList& list,
                                            const QString& moment) {
    QProcess child;
    const auto reached = runUntilMarker(child, work, list, {moment});
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    return reached;
}

QVariantMap KillTest::moviesOf(const Pod& pod) {
    QVariantMap toMovies = pod.destination();
    toMovies.insert("categoryID",
                    categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, pod.id), ml::kMovies));
    return toMovies;
}

QVariantList KillTest::killedAfterTwo(const Pod& pod, const QString& stem, int count,
                                      const TempFolder& work, QStringList& titles) {
    const QVariantList list = songsFor(pod, stem, count, titles);
    // Two files reach the device; the third addition never starts.
    EXPECT_TRUE(killAt(work, list, QStringLiteral("2")));
    return list;
}

// As at a new start: the service opens the device afresh (clearing what a kill left) and,
// when the resume window shows, its Start button is pressed and the run waited for. The window
// offers one device's work at a time, so the starts go on while it shows, once per device.
void KillTest::resumeAsANewStart(foundation::UserDefaults& defaults, const QList<Pod>& pods,
                                 bool convert) {
    for (qsizetype start = 0; start < pods.size(); ++start) {
        resumeOnce(defaults, pods, convert);
        if (HasFatalFailure())
            return;
    }
}

void KillTest::resumeOnce(foundation::UserDefaults& defaults, const QList<Pod>& pods,
                          bool convert) {
    auto& service = ml::MediaLibrary::shared();
    service.quit();
    service.launch();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return service.isRunning(); }, 5000));
    if (unfinishedWorkAtStartup(defaults) != StartupWindow::Resume)
        return;
    auto win = std::make_shared<FakeWindowAccess>();
    for (const Pod& pod : pods)
        win->devices.push_back(pod.listed());
    auto mgr = std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(mgr, convert ? liveConvertEngine() : nullptr, win, nullptr,
                                 taskbar, defaults);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_TRUE(resume.view().startEnabled);
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() != "none"; }, 5000));
    // Transfer, conversions and the transfer of what they made, each after a pause of 1 s.
    const auto idle = [&] { return ctl.wndState() == "none" && !mgr->isRunning(); };
    for (int settled = 0; settled < (convert ? 2 : 1);) {
        ASSERT_TRUE(foundation::runLoopUntil(idle, 120000));
        foundation::runLoopUntil([] { return false; }, 1200);
        settled = idle() ? settled + 1 : 0;
    }
}

void KillTest::sendThroughTheWindow(foundation::UserDefaults& defaults, const Pod& pod,
                                    const QVariantList& list) {
    auto win = std::make_shared<FakeWindowAccess>();
    win->devices = {pod.listed()};
    auto mgr = std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(mgr, nullptr, win, nullptr, taskbar, defaults);
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("TransferDataNotification"), nullptr, {{QStringLiteral("Data"), list}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() != "none"; }, 5000));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return ctl.wndState() == "none" && !mgr->isRunning(); }, 60000));
}

// Each title once in the track database, each file once in the music folders, no partial
// file and no record left.
void KillTest::expectEachTitleOnce(foundation::UserDefaults& defaults, const Pod& pod,
                                   QStringList titles) {
    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, pod.id, pod.music);
    ASSERT_TRUE(tracks);
    QStringList onDevice;
    for (const ml::TrackInfo& t : *tracks) {
        onDevice.append(t.name);
        const QString path =
            access::IM_ZUVW_GetItemPathInFinder(nullptr, pod.id, pod.music, t.persistentID);
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    onDevice.sort();
    titles.sort();
    EXPECT_EQ(onDevice, titles);
    const QStringList files = musicFiles(pod.volume);
    EXPECT_EQ(files.size(), titles.size()) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_FALSE(QFileInfo(f).fileName().startsWith('.')) << f.toStdString();
    EXPECT_TRUE(TransferRecord(defaults).read().isEmpty());
}

TEST_F(KillTest, AKilledTransferResumesWithEveryFileOnTheDeviceOnce) {
    const Pod pod = mountPod();
    ASSERT_FALSE(pod.music.isEmpty());
    QStringList titles;
    TempFolder work;
    const QVariantList list = killedAfterTwo(pod, QStringLiteral("Song"), 5, work, titles);

    // The next start offers everything: the two staged additions were never committed.
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    EXPECT_EQ(TransferRecord(defaults).read().value("Data").toList(), list);
    resumeAsANewStart(defaults, pod);
    expectEachTitleOnce(defaults, pod, titles);
}

// Four songs, every one added and the device's database in place; the run never notes it.
#define KILLED_JUST_AFTER_THE_COMMIT(stem)                                                         \
    const Pod pod = mountPod();                                                                    \
    ASSERT_FALSE(pod.music.isEmpty());                                                             \
    QStringList titles;                                                                            \
    const QVariantList list = songsFor(pod, QStringLiteral(stem), 4, titles);                      \
    TempFolder work;                                                                               \
    ASSERT_TRUE(killAt(work, list, QStringLiteral("commit")))

TEST_F(KillTest, AKillJustAfterTheCommitLeavesNoFileToBeSentTwice) {
    KILLED_JUST_AFTER_THE_COMMIT("Tune");
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    resumeAsANewStart(defaults, pod);
    expectEachTitleOnce(defaults, pod, titles);
}

// The same songs sent again, not resumed, after a kill just after the commit: the tracks the
// killed run staged are found on the device and none arrives twice.
TEST_F(KillTest, TheSameSongsSentAgainAfterAKillJustAfterTheCommitArriveOnce) {
    KILLED_JUST_AFTER_THE_COMMIT("Again");

    foundation::UserDefaults defaults(work.file("defaults.plist"));
    auto& service = ml::MediaLibrary::shared();
    service.quit();
    service.launch();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return service.isRunning(); }, 5000));
    sendThroughTheWindow(defaults, pod, list);
    expectEachTitleOnce(defaults, pod, titles);
}

// A kill after the run noted its last file done and before it removed its record leaves a
// piece with nothing to do: the next start removes it, and so does the record of the next run.
TEST_F(KillTest, APieceLeftWithEveryFileNotedDoneGoesAtTheNextStartAndWithTheNextRun) {
    const Pod pod = mountPod();
    ASSERT_FALSE(pod.music.isEmpty());
    QStringList noted;
    const QVariantList first = songsFor(pod, QStringLiteral("Noted"), 2, noted);
    TempFolder work;
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    // The run's record as the engine leaves it at such a kill.
    const auto killedAfterTheLastNote = [&] {
        TransferRecord run(defaults);
        EXPECT_TRUE(run.write(first, pod.id, "Pod", "DNC_iPod_Classic"));
        for (int i = 0; i < first.size(); ++i)
            run.markDone(i);
        return run.journalPath();
    };
    QString journal = killedAfterTheLastNote();
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::None);
    EXPECT_TRUE(defaults.dictionaryForKey(transfer::kTransferRemainedFiles).isEmpty());
    EXPECT_FALSE(QFile::exists(journal));

    journal = killedAfterTheLastNote();
    QStringList titles;
    const QVariantList next = songsFor(pod, QStringLiteral("Next"), 2, titles);
    sendThroughTheWindow(defaults, pod, next);
    expectEachTitleOnce(defaults, pod, titles);
    EXPECT_TRUE(defaults.dictionaryForKey(transfer::kTransferRemainedFiles).isEmpty());
    EXPECT_FALSE(QFile::exists(journal));
}

// The window's own access, except that the manual-management check asks the service as the
// application does.
class ServiceAskedWindowAccess : public FakeWindowAccess {
public:
    bool isDeviceSupportManuallyManage(const QString& id) override {
        return access::IM_ZUV_isDeviceSupportManuallyManage(id);
    }
};

// The longest gap between two ticks of a 5 ms timer on the main thread while it runs.
class MainThreadLateness {
public:
    MainThreadLateness() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start(5);
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

TEST_F(KillTest, TheResumeStartsWithoutFreezingWhileAKilledRunsCopiesAreRemoved) {
    const Pod pod = mountPod();
    ASSERT_FALSE(pod.music.isEmpty());
    QStringList titles;
    TempFolder work;
    killedAfterTwo(pod, QStringLiteral("Big"), 3, work, titles);
    // A long run killed late leaves thousands of copies of its group: as many more again.
    QFile journal(pod.volume + "/iPod_Control/iTunes/iTunesDB.copies");
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QString prefix = QString::fromLatin1(journal.readAll().trimmed().split('\n').last());
    ASSERT_EQ(prefix.size(), 10);
    const QStringList folders =
        QDir(pod.volume + "/iPod_Control/Music").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(folders.isEmpty());
    const QByteArray bytes(4096, 'x');
    for (int i = 1000; i < 11000; ++i) {
        QFile copy(QStringLiteral("%1/iPod_Control/Music/%2/%3_%4.mp3")
                       .arg(pod.volume, folders[i % folders.size()], prefix)
                       .arg(i));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    }

    foundation::UserDefaults defaults(work.file("defaults.plist"));
    auto& service = ml::MediaLibrary::shared();
    service.quit();
    service.launch();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return service.isRunning(); }, 5000));
    ASSERT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    auto win = std::make_shared<ServiceAskedWindowAccess>();
    win->devices = {pod.listed()};
    auto mgr = std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(mgr, nullptr, win, nullptr, taskbar, defaults);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());

    MainThreadLateness lateness;
    foundation::runLoopUntil([] { return false; }, 50);
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() != "none"; }, 5000));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return ctl.wndState() == "none" && !mgr->isRunning(); }, 60000));
    EXPECT_LT(lateness.longestMs(), kAnswersWithinMs);

    // The leftovers went all the same, and only they.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return musicFiles(pod.volume).size() <= titles.size(); }, 20000));
    expectEachTitleOnce(defaults, pod, titles);
}

int envNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// Every process the given one started.
QList<pid_t> childrenOf(qint64 pid) {
    QList<pid_t> out;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    out.append(pid_t(child.trimmed().toInt()));
    }
    return out;
}

// Kills at random moments of a run of songs and clips to convert, each followed by a relaunch
// and a resume, on fresh devices each time. Before it an earlier run of some of the same songs
// to the same device was killed after two additions, the run also sends songs to a second
// device, and a second run of some of the same songs to both devices is posted while it is
// under way: those arrive twice, as asked, every other song once. VELMORA_KILL_ROUNDS kills
// (default 2), VELMORA_KILL_FILES songs (default 100) and VELMORA_KILL_CLIPS clips (default 1) a
// run, the moment drawn within VELMORA_KILL_WINDOW_MS (default 1500) of the run's record appearing,
// VELMORA_KILL_SEED for the draw.
TEST_F(KillTest, KillsAtRandomMomentsNeitherLoseNorRepeatAFile) {
    const int rounds = envNumber("VELMORA_KILL_ROUNDS", 2);
    const int count = envNumber("VELMORA_KILL_FILES", 100);
    const int clips = envNumber("VELMORA_KILL_CLIPS", 1);
    const int window = envNumber("VELMORA_KILL_WINDOW_MS", 1500);
    std::mt19937 random(quint32(envNumber("VELMORA_KILL_SEED", 1)));
    TempFolder media;
    ScopedEnv bin("VELMORA_BIN", QStringLiteral(VELMORA_CONVERTER_DIR));
    ScopedEnv runtime("XDG_RUNTIME_DIR", media.file("run"));
    QDir().mkpath(media.file("run"));
    const QString out = media.file("out");
    auto& standard = foundation::UserDefaults::standardUserDefaults();
    standard.setObject(out, QString::fromLatin1(access::kPFTmpFilePath));
    standard.setObject(0, QString::fromLatin1(access::kPFConvertQulity));
    QStringList titles, sources, clipSources;
    for (int i = 1; i <= count; ++i) {
        titles.append(QStringLiteral("Loop %1").arg(i));
        sources.append(
            mp3(QStringLiteral("loop%1.mp3").arg(i), tagged(titles.back().toStdString())));
    }
    for (int i = 1; i <= clips; ++i)
        clipSources.append(clip(media, QStringLiteral("clip%1.avi").arg(i), 1));
    int duplicates = 0, missing = 0, orphans = 0, partials = 0, resumed = 0, leftRecords = 0,
        leftFiles = 0;
    for (int round = 0; round < rounds; ++round) {
        const Pod pod = mountPod(QStringLiteral("Loop%1").arg(round));
        const Pod other = mountPod(QStringLiteral("Other%1").arg(round));
        const QString movies =
            categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, pod.id), ml::kMovies);
        ASSERT_FALSE(pod.music.isEmpty());
        ASSERT_FALSE(other.music.isEmpty());
        const int earlier = std::min(count, 10), toOther = std::min(count, 20);
        QVariantList list;
        for (const QString& source : sources)
            list.append(item(mac(source), pod.destination()));
        QVariantMap toMovies = pod.destination();
        toMovies.insert("categoryID", movies);
        for (const QString& source : clipSources)
            list.append(item(mac(source), toMovies));
        for (const QString& source : sources.mid(0, toOther))
            list.append(item(mac(source), other.destination()));
        // Songs from the middle of the run, to the Pod and to the other device.
        const int again = std::min(count / 2, 10), from = count / 2;
        QVariantList second;
        for (const QString& source : sources.mid(from, again)) {
            second.append(item(mac(source), pod.destination()));
            if (from < toOther)
                second.append(item(mac(source), other.destination()));
        }
        TempFolder work;
        const QString plist = work.file("defaults.plist");
        // The earlier run of the first songs, killed with two of them staged.
        if (earlier > 2) {
            ASSERT_TRUE(killAt(work, list.mid(0, earlier), QStringLiteral("2")));
            QFile::remove(work.file("marker"));
        }
        QProcess child;
        QStringList tail{QStringLiteral("-1")};
        if (clips > 0)
            tail.append(out);
        QFile secondList(work.file("second.json"));
        ASSERT_TRUE(secondList.open(QIODevice::WriteOnly));
        secondList.write(QJsonDocument::fromVariant(second).toJson());
        secondList.close();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_KILL_SECOND", secondList.fileName());
        child.setProcessEnvironment(environment);
        ASSERT_TRUE(startChild(child, work, list, tail));
        // The moment is drawn from when the run's record is there: before it, nothing has
        // been asked of the device.
        // The second run counts as asked once it is recorded beside the first: its songs are
        // then named on two pieces.
        const QByteArray shared = QFileInfo(sources.value(from)).fileName().toUtf8();
        for (int waited = 0; waited < 2000; ++waited) {
            QFile stored(plist);
            if (stored.open(QIODevice::ReadOnly)) {
                const QByteArray text = stored.readAll();
                if (text.contains(other.id.toUtf8()) && (again == 0 || text.count(shared) >= 2))
                    break;
            }
            child.waitForFinished(5);
        }
        child.waitForFinished(std::uniform_int_distribution<int>(0, window)(random));
        // The child and its converter die at once, as at a power cut.
        const QList<pid_t> converters = childrenOf(child.processId());
        ::kill(pid_t(child.processId()), SIGKILL);
        for (pid_t pid : converters)
            ::kill(pid, SIGKILL);
        child.waitForFinished();

        foundation::UserDefaults defaults(plist);
        resumed += unfinishedWorkAtStartup(defaults) == StartupWindow::Resume;
        resumeAsANewStart(defaults, {pod, other}, clips > 0);
        QStringList expected = titles + titles.mid(from, again);
        for (int i = 1; i <= clips; ++i)
            expected.append(QStringLiteral("clip%1").arg(i));
        QStringList expectedOnOther = titles.mid(0, toOther);
        if (from < toOther)
            expectedOnOther += titles.mid(from, again);
        const auto tally = [&](const Pod& device, const QStringList& categories,
                               const QStringList& wanted) {
            QStringList onDevice;
            int tracks = 0;
            for (const QString& category : categories) {
                const auto listed = access::IM_ZUVW_GetItemInCategory(nullptr, device.id, category);
                ASSERT_TRUE(listed);
                for (const ml::TrackInfo& t : *listed)
                    onDevice.append(t.name);
                tracks += int(listed->size());
            }
            for (const QString& title : QSet<QString>(wanted.begin(), wanted.end())) {
                const int times = int(onDevice.count(title)), asked = int(wanted.count(title));
                missing += std::max(0, asked - times);
                duplicates += std::max(0, times - asked);
            }
            const QStringList files = musicFiles(device.volume);
            orphans += std::max(0, int(files.size()) - tracks);
            for (const QString& f : files)
                partials += QFileInfo(f).fileName().startsWith('.');
        };
        tally(pod, {pod.music, movies}, expected);
        tally(other, {other.music}, expectedOnOther);
        leftRecords += !TransferRecord(defaults).read().isEmpty() ||
                       !defaults.dictionaryForKey(transfer::kConvertRemainedFiles).isEmpty();
        leftFiles += int(QDir(out).entryList(QDir::Files | QDir::Hidden).size());
        QDir(out).removeRecursively();
        QDir(pod.volume).removeRecursively();
        QDir(other.volume).removeRecursively();
        access::DeviceDBManager::defaultDeviceDBManager().reload();
    }
    std::printf("%d kills during runs of %d songs and %d clips to two devices after an earlier "
                "run of some of them, with a second run of some posted meanwhile, %d resumed: "
                "%d duplicates, "
                "%d missing, %d orphans, %d partial files, %d records left, %d converted files "
                "left\n",
                rounds, count, clips, resumed, duplicates, missing, orphans, partials, leftRecords,
                leftFiles);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(orphans, 0);
    EXPECT_EQ(partials, 0);
    EXPECT_EQ(leftRecords, 0);
    EXPECT_EQ(leftFiles, 0);
}

// The real converter, its private runtime folder and the folder its outputs go to.
struct Converter {
    explicit Converter(const TempFolder& work)
        : bin("VELMORA_BIN", QStringLiteral(VELMORA_CONVERTER_DIR)),
          runtime("XDG_RUNTIME_DIR", work.file("run")), out(work.file("out")) {
        QDir().mkpath(work.file("run"));
        auto& standard = foundation::UserDefaults::standardUserDefaults();
        standard.setObject(out, QString::fromLatin1(access::kPFTmpFilePath));
        standard.setObject(0, QString::fromLatin1(access::kPFConvertQulity));
    }
    ScopedEnv bin, runtime;
    QString out;
};

// The next start after a kill that came once the one clip was on the device: nothing offered,
// no record left, and the converted file in the Trash.
void expectTheClipSentAndItsConvertedFileTrashed(foundation::UserDefaults& defaults, const Pod& pod,
                                                 const QString& movies, const QString& converted) {
    auto& service = ml::MediaLibrary::shared();
    service.quit();
    service.launch();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return service.isRunning(); }, 5000));
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::None);
    auto win = std::make_shared<FakeWindowAccess>();
    win->devices = {pod.listed()};
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(std::make_shared<TransferMgr>(liveTransferAccess(), defaults),
                                 liveConvertEngine(), win, nullptr, taskbar, defaults);
    EXPECT_TRUE(defaults.dictionaryForKey(transfer::kConvertRemainedFiles).isEmpty());
    EXPECT_TRUE(TransferRecord(defaults).read().isEmpty());
    EXPECT_EQ(win->trashed, QStringList{converted});
    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, pod.id, movies);
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), 1u);
}

// Killed while it asks whether the converted file goes to the library: the next start
// moves the file, which nothing pending names, to the Trash instead of leaving it for good.
TEST_F(KillTest, AConvertedFileLeftByAKillDuringTheLibraryQuestionGoesAtTheNextStart) {
    TempFolder work;
    const Converter converter(work);
    const QString& out = converter.out;
    const Pod pod = mountPod();
    const QVariantMap toMovies = moviesOf(pod);
    const QString movies = toMovies.value("categoryID").toString();
    const QVariantList list{item(mac(clip(work, "asked.avi", 1)), toMovies)};
    QProcess child;
    ASSERT_TRUE(runUntilMarker(child, work, list, {QStringLiteral("question"), out}));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    const QString converted = out + "/asked.mp4";
    ASSERT_TRUE(QFileInfo(converted).isFile());

    foundation::UserDefaults defaults(work.file("defaults.plist"));
    expectTheClipSentAndItsConvertedFileTrashed(defaults, pod, movies, "asked.mp4");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Killed once the converted file is on the device and before the run goes on: the next start
// finds no record left over, offers nothing, and the converted file goes to the Trash.
TEST_F(KillTest, AKillJustAfterTheConvertedFilesAreSentLeavesNoRecord) {
    TempFolder work;
    const Converter converter(work);
    const Pod pod = mountPod();
    const QVariantMap toMovies = moviesOf(pod);
    const QString movies = toMovies.value("categoryID").toString();
    QStringList titles;
    QVariantList list = songsFor(pod, QStringLiteral("Sent"), 2, titles);
    list.append(item(mac(clip(work, "sent.avi", 1)), toMovies));
    QProcess child;
    ASSERT_TRUE(runUntilMarker(child, work, list, {QStringLiteral("sent"), converter.out}));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();

    foundation::UserDefaults defaults(work.file("defaults.plist"));
    expectTheClipSentAndItsConvertedFileTrashed(defaults, pod, movies, "sent.mp4");
}

// Songs pending for one device and a clip recorded for conversion for each of two devices:
// the resume sends the songs, then converts each clip and sends it to its own device.
TEST_F(KillTest, ATwoDeviceResumeSendsEachPiecesFilesToItsOwnDevice) {
    TempFolder work;
    const Converter converter(work);
    const Pod a = mountPod(QStringLiteral("Pod")), b = mountPod(QStringLiteral("Other"));
    QStringList titles;
    const QVariantList songs = songsFor(a, QStringLiteral("Own"), 2, titles);
    const QVariantMap clipA = item(mac(clip(work, "fora.avi", 1)), moviesOf(a));
    const QVariantMap clipB = item(mac(clip(work, "forb.avi", 1)), moviesOf(b));
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    ASSERT_TRUE(TransferRecord(defaults).write(songs, a.id, "Pod", "DNC_iPod_Classic"));
    ASSERT_TRUE(ConvertRecord(defaults).write({clipB}, {}, b.id, "Pod", "DNC_iPod_Classic"));
    ASSERT_TRUE(ConvertRecord(defaults).write({clipA}, {}, a.id, "Pod", "DNC_iPod_Classic"));

    resumeAsANewStart(defaults, QList<Pod>{a, b}, true);
    const auto names = [](const Pod& pod, const QString& category) {
        QStringList out;
        const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, pod.id, category);
        EXPECT_TRUE(tracks);
        if (tracks)
            for (const ml::TrackInfo& t : *tracks)
                out.append(t.name);
        out.sort();
        return out;
    };
    titles.sort();
    EXPECT_EQ(names(a, a.music), titles);
    EXPECT_EQ(names(a, moviesOf(a).value("categoryID").toString()), QStringList{"fora"});
    EXPECT_EQ(names(b, moviesOf(b).value("categoryID").toString()), QStringList{"forb"});
    EXPECT_EQ(names(b, b.music), QStringList());
    EXPECT_TRUE(TransferRecord(defaults).read().isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey(transfer::kConvertRemainedFiles).isEmpty());
}

// One song owed three times (a playlist listing it thrice), then a newer run that named it
// once and was killed as well: the copy the newer run took over is one of the three, not all
// of them, and the resume sends three.
TEST_F(KillTest, ASongOwedThreeTimesStaysOwedThreeTimesWhenANewerRunNamesItOnce) {
    const Pod pod = mountPod();
    ASSERT_FALSE(pod.music.isEmpty());
    QStringList titles;
    const QVariantList songs = songsFor(pod, QStringLiteral("Thrice"), 2, titles);
    const QVariant song = songs[0], other = songs[1];
    TempFolder work;
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    const auto owed = [&] {
        QStringList paths;
        for (const QVariant& request : TransferRecord(defaults).read().value("Data").toList())
            paths.append(request.toMap().value("srcDict").toMap().value("path").toString());
        paths.sort();
        return paths;
    };
    const QString songPath = song.toMap().value("srcDict").toMap().value("path").toString();
    const QString otherPath = other.toMap().value("srcDict").toMap().value("path").toString();
    ASSERT_TRUE(TransferRecord(defaults).write({song, other, song, song}, pod.id, "Pod",
                                               "DNC_iPod_Classic"));
    ASSERT_TRUE(TransferRecord(defaults).write({song}, pod.id, "Pod", "DNC_iPod_Classic"));
    EXPECT_EQ(owed(), (QStringList{songPath, songPath, songPath, otherPath}));
    // Named more often than it was owed: the newer count holds.
    ASSERT_TRUE(TransferRecord(defaults).write({other, other}, pod.id, "Pod", "DNC_iPod_Classic"));
    EXPECT_EQ(owed(), (QStringList{songPath, songPath, songPath, otherPath, otherPath}));

    resumeAsANewStart(defaults, pod);
    expectEachTitleOnce(defaults, pod, {titles[0], titles[0], titles[0], titles[1], titles[1]});
}

// The device's volume folder renamed away while its songs are copied: the window counts as
// sent only what the renamed volume's database lists with its file, and names every other
// song as failed with a reason.
TEST_F(KillTest, AVolumeRenamedDuringTheCopyCountsOnlyWhatItsDatabaseLists) {
    const Pod pod = mountPod();
    ASSERT_FALSE(pod.music.isEmpty());
    QStringList titles;
    const QVariantList list = songsFor(pod, QStringLiteral("Moved"), 3, titles);
    TempFolder work;
    foundation::UserDefaults defaults(work.file("defaults.plist"));
    auto win = std::make_shared<FakeWindowAccess>();
    win->devices = {pod.listed()};
    auto mgr = std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(mgr, nullptr, win, nullptr, taskbar, defaults);
    auto& center = foundation::NotificationCenter::defaultCenter();
    const QString moved = pod.volume + QStringLiteral(" moved");
    mounted.append(moved);
    // Renamed as soon as the first song is in, while the next is on its way.
    bool renamed = false;
    QString status;
    center.addObserver(this, QString::fromLatin1(kTransferSuccessNotification), nullptr,
                       [&](const foundation::Notification&) {
                           if (!renamed)
                               renamed = QDir().rename(pod.volume, moved);
                       });
    center.addObserver(this, QString::fromLatin1(kTransferFinishNotification), nullptr,
                       [&](const foundation::Notification&) { status = ctl.view().statusText; });
    center.postNotificationName(QStringLiteral("TransferDataNotification"), nullptr,
                                {{QStringLiteral("Data"), list}});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() != "none"; }, 5000));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return ctl.wndState() == "none" && !mgr->isRunning(); }, 60000));
    center.removeObserver(this);
    ASSERT_TRUE(renamed);

    const gpod::ReadBack back = gpod::readDevice(QFile::encodeName(moved).toStdString());
    ASSERT_TRUE(back.ok);
    int arrived = 0;
    for (const gpod::ReadTrack& t : back.tracks)
        arrived += t.fileExists;
    const int failed = 3 - arrived;
    const QVariantList owed = TransferRecord(defaults).read().value("Data").toList();
    if (!owed.isEmpty()) {
        // The volume's going was noticed before the run ended, as an unplug: the window hid,
        // and what it did not send stays owed for the device's return. Still no file is told
        // sent that did not arrive.
        EXPECT_TRUE(status.startsWith(
            localizedFormat("已传输%d / %d个文件", {QString::number(arrived), "3"})))
            << status.toStdString();
        EXPECT_GE(owed.size(), failed);
        return;
    }
    EXPECT_EQ(status, failed == 0 ? localizedFormat("已传输%d / %d个文件", {"3", "3"})
                                  : localizedFormat(
                                        "已传输%d / %d个文件，%d个失败",
                                        {QString::number(arrived), "3", QString::number(failed)}));
    const QVariantList rows = ctl.tranferFailedWnd().rows();
    EXPECT_EQ(rows.size(), failed);
    for (int row = 0; row < rows.size(); ++row)
        EXPECT_FALSE(ctl.tranferFailedWnd().objectValue("failureReason", row).isEmpty());
}

TEST_F(KillTest, AKilledConversionResumesWithEachClipOnTheDeviceOnceAndNoPartialFile) {
    TempFolder work;
    const Converter converter(work);
    const QString& out = converter.out;

    const Pod pod = mountPod();
    const QString id = pod.id, volume = pod.volume;
    const QString movies =
        categoryOfKind(access::IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMovies);
    ASSERT_FALSE(movies.isEmpty());
    const QVariantMap toPod{{"type", "Device"}, {"deviceID", id}, {"categoryID", movies}};
    const QVariantList list{item(mac(clip(work, "first.avi", 2)), toPod),
                            item(mac(clip(work, "second.avi", 40)), toPod)};
    const QString plist = work.file("defaults.plist");

    // The first clip converted, the second paused half way; the child and its converter die
    // at once, as at a power cut.
    QProcess child;
    ASSERT_TRUE(runUntilMarker(child, work, list, {QStringLiteral("-1"), out}));
    foundation::runLoopUntil([] { return false; }, 200);
    QFile pids(work.file("marker"));
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    for (const QByteArray& pid : pids.readAll().split('\n'))
        if (!pid.isEmpty())
            ::kill(pid_t(pid.toInt()), SIGKILL);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();

    foundation::UserDefaults defaults(plist);
    EXPECT_EQ(unfinishedWorkAtStartup(defaults), StartupWindow::Resume);
    const QVariantMap record = defaults.dictionaryForKey(transfer::kConvertRemainedFiles);
    EXPECT_EQ(record.value("Data").toList(), QVariantList{list.back()});
    EXPECT_EQ(record.value("ConvertedFiles").toList().size(), 1);
    const QString partial = record.value(kConvertingOutput).toString();
    EXPECT_EQ(partial, out + "/second.mp4");
    EXPECT_TRUE(QFileInfo(partial).isFile());

    auto& service = ml::MediaLibrary::shared();
    service.quit();
    service.launch();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return service.isRunning(); }, 5000));

    auto win = std::make_shared<FakeWindowAccess>();
    win->devices = {pod.listed()};
    auto mgr = std::make_shared<TransferMgr>(liveTransferAccess(), defaults);
    appkit::RecordingTaskbarProgress taskbar;
    TransferAndConvertWndCtl ctl(mgr, liveConvertEngine(), win, nullptr, taskbar, defaults);
    TransferNotCompletedWinCrl resume(win, defaults);
    ASSERT_TRUE(resume.awakeFromNib());
    EXPECT_EQ(resume.remainedType(), "Convert");
    resume.StartBtnClicked();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() == "converting"; }, 5000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return ctl.wndState() == "none"; }, 120000));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !mgr->isRunning(); }, 30000));
    foundation::runLoopUntil([] { return false; }, 1200);

    const auto tracks = access::IM_ZUVW_GetItemInCategory(nullptr, id, movies);
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), 2u);
    for (const ml::TrackInfo& t : *tracks) {
        const QString path =
            access::IM_ZUVW_GetItemPathInFinder(nullptr, id, movies, t.persistentID);
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
    const QStringList files = musicFiles(volume);
    EXPECT_EQ(files.size(), 2) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_FALSE(QFileInfo(f).fileName().startsWith('.')) << f.toStdString();
    // The converted files went to the library and then to the Trash; nothing else is left.
    EXPECT_EQ(win->trashed, (QStringList{"first.mp4", "second.mp4"}));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(defaults.dictionaryForKey(transfer::kConvertRemainedFiles).isEmpty());
    EXPECT_TRUE(TransferRecord(defaults).read().isEmpty());
}

} // namespace
} // namespace velmora::testing
