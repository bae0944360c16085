/*
 * Sets up the transfer window tests: a real TransferMgr over the engine's FakeAccess, and a
 * TransferAndConvertWndCtl that reaches that manager, the StandInConverter, FakeWindowAccess,
 * FakeHost, the recording taskbar and the defaults. Every fake keeps its answers and counters in
 * public fields, so a test sets a flag such as match or refusedByLibrary before acting and reads
 * trashed or toolCalls afterwards. SetUp installs scripted alerts, puts the global window state at
 * MainWindow, gives the pod Music and Movies categories and connects it. It also records each view
 * change and each showing of the failed-files window. Conversion moves only when a test calls
 * step, and the controller sees time only through the ManualClock that finishTransfer advances.
 */
#pragma once
// The transfer window's logic on the real transfer manager (over the engine's fake access
// layer), with a fake device manager and library, a stand-in converter driven step by step,
// scripted alerts, a recording taskbar and a manual clock.

#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "FrontUI/transfer/windows/unfinished_work.h"
#include "engine_fixture.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/manual_clock.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::testing {

using namespace velmora::transfer_windows;

inline const QString kPodID = QStringLiteral("00000000000000aa");

// Each query answers from a public field, and each action is counted or logged for the tests to
// check.
class FakeWindowAccess : public WindowAccess {
public:
    DeviceDBList devices;
    DeviceDBPtr current;
    // Answers for the manual-management checks: whether the device matches the library, whether it
    // is already manually managed, and whether the tool or the device manager manages to switch
    // it.
    bool match = true, manual = true, toolSwitches = true, deviceMgrSays = true;
    // neverShowAgain is what the protected-files alert returns, so true stands for the user
    // silencing it.
    bool copyFiles = true, neverShowAgain = false;
    int toolCalls = 0, deviceMgrCalls = 0, playerStops = 0, protectedAlerts = 0;
    // File names only, in call order, so the tests can compare them without the temporary folder's
    // path.
    QStringList trashed;
    // Matched by file name, so any added path whose name is in the set is refused.
    QSet<QString> refusedByLibrary;
    QStringList addedToLibrary;

    DeviceDBList deviceDBArray() override { return devices; }
    DeviceDBPtr curDeviceDB() override { return current; }
    void setCurDeviceDB(const DeviceDBPtr& d) override { current = d; }
    // Presence is judged by device ID within devices, so a separately created DeviceDB with the
    // same ID counts as present. A null pointer never does.
    bool isDeviceExist(const DeviceDBPtr& d) override {
        return d && deviceWithID(devices, d->deviceID()) != nullptr;
    }
    QString MacIcnsName() override { return QStringLiteral("HW_MacBookPro"); }
    void activeiTunes() override {}
    bool isDeviceMatchWithiTunes(const QString&) override { return match; }
    bool isDeviceSupportManuallyManage(const QString&) override { return manual; }
    bool makeDeviceSupportManuallyManage(const QString&) override {
        ++toolCalls;
        return toolSwitches;
    }
    bool deviceMgrMakeDeviceSupportManuallyManage(const QString&) override {
        ++deviceMgrCalls;
        return deviceMgrSays;
    }
    bool isiTunesCopyFiles() override { return copyFiles; }
    // Every call is logged, refused or not. Success returns a map with fileid "7".
    std::optional<QVariantMap> addItemInLibrary(const QString& path, const QString&) override {
        addedToLibrary.append(path);
        if (refusedByLibrary.contains(QFileInfo(path).fileName()))
            return std::nullopt;
        return QVariantMap{{QStringLiteral("fileid"), QStringLiteral("7")}};
    }
    // The name is logged before the delete, so a removal that fails still shows up in trashed. The
    // result is QFile::remove's result.
    bool moveToTrash(const QString& path) override {
        trashed.append(QFileInfo(path).fileName());
        return QFile::remove(path);
    }
    void stopAllPlayer() override { ++playerStops; }
    bool showProtectedFilesAlert(const QString&, const QString&, const QString&) override {
        ++protectedAlerts;
        return neverShowAgain;
    }
};

// Converts nothing: each step finishes the job in progress by writing its output (or failing
// it), as the conversion manager reports its jobs.
class StandInConverter : public ConvertEngine {
public:
    // Outputs go into this folder and are named after the source's complete base name.
    explicit StandInConverter(QString outputFolder) : folder_(std::move(outputFolder)) {}

    QVariantList jobs;
    // Index of the job in progress, or -1 when no run is active. running() tests only this.
    int current = -1;
    bool paused = false;
    QString iconName;
    // Called at the end of startConvert, after current is set, so a test can inspect the records
    // at the moment a conversion begins.
    std::function<void()> onStart;
    int starts = 0;

    void setEncodeParam(const QString& icon) override { iconName = icon; }
    void setConvertArray(const QVariantList& requests) override { jobs = requests; }
    void startConvert() override {
        ++starts;
        // An empty job list starts nothing and leaves running() false, but starts is still
        // counted.
        current = jobs.isEmpty() ? -1 : 0;
        if (onStart)
            onStart();
    }
    // Returns -1 when idle. Otherwise it flips paused and returns 0 when now paused and 1 when
    // resumed.
    int pauseOrResumeConvert() override {
        if (current < 0)
            return -1;
        paused = !paused;
        return paused ? 0 : 1;
    }
    void cancelConvert() override {
        // Only the output of the job in progress is removed. Outputs of jobs already finished stay
        // on disk.
        if (current >= 0)
            QFile::remove(currentOutputPath());
        jobs.clear();
        current = -1;
    }
    // For example, a source a.avi gives <folder>/a.mp4, and a source of an audio type gets .mp3
    // instead. Past the end of the job list, or with no run, the path is empty.
    QString currentOutputPath() const override {
        if (current < 0 || current >= jobs.size())
            return {};
        const QString src = transfer::textOf(
            transfer::mapOf(jobs[current].toMap(), transfer::kSrcDict), transfer::kPath);
        return folder_ + QLatin1Char('/') + QFileInfo(src).completeBaseName() +
               (isAudioType(src) ? QStringLiteral(".mp3") : QStringLiteral(".mp4"));
    }
    // The same pointer that post() passes as the sender.
    const void* notificationSender() const override { return this; }

    bool running() const { return current >= 0; }
    // The percent is sent as text, so 40 becomes "40%".
    void progress(int percent) {
        post(kConvertingNotification,
             {{QStringLiteral("percent"), QStringLiteral("%1%").arg(percent)}});
    }
    // Finishes the job in progress; the last one also ends the run.
    void step(bool ok = true) {
        // A step with no job in progress fails the test here and returns before it can index jobs.
        ASSERT_TRUE(running());
        const QVariantMap job = jobs[current].toMap();
        // Read before current moves, because currentOutputPath depends on the current index.
        const QString out = currentOutputPath();
        QVariantMap info;
        if (ok) {
            QFile f(out);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // On success a real output file is written. It is reported as a Mac-side file carrying
            // the job's dstDict and the converted marker.
            f.write("converted");
            info.insert(
                QStringLiteral("ConvertedFile"),
                QVariantMap{{QStringLiteral("srcDict"),
                             QVariantMap{{QStringLiteral("path"), out},
                                         {QStringLiteral("type"), QStringLiteral("Mac")}}},
                            {QStringLiteral("dstDict"), job.value(QStringLiteral("dstDict"))},
                            {QStringLiteral("converted"), QStringLiteral("converted")}});
        } else {
            // A failure reports only the source path, under failedFile, and writes no output.
            info.insert(
                QStringLiteral("failedFile"),
                transfer::textOf(transfer::mapOf(job, transfer::kSrcDict), transfer::kPath));
        }
        // With four jobs, a step at current 3 is the last, so current becomes -1.
        const bool last = current + 1 >= jobs.size();
        // current moves before anything is posted, so handlers already see the next job's output
        // path, or no run after the last job.
        current = last ? -1 : current + 1;
        post(kConvertFinishOneNotification, info);
        if (last) {
            jobs.clear();
            post(kConvertAllFinishNotification, {});
        }
    }

private:
    void post(const char* name, const QVariantMap& info) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(name), this, info);
    }
    QString folder_;
};

// Counts hides of the main window and always hands out the same library DeviceDB.
class FakeHost : public widgets::TransferHost {
public:
    int hides = 0;
    DeviceDBPtr library = access::DeviceDB::create(QStringLiteral("iTunesDisguiseID"),
                                                   QStringLiteral("iTunes"), QString());
    void hideMainWindow() override { ++hides; }
    DeviceDBPtr libraryDeviceDB() override { return library; }
};

// Collects notifications by name, in order.
class Collector {
public:
    // Each name is observed with no sender filter, and entries are appended in delivery order.
    explicit Collector(std::initializer_list<const char*> names) {
        for (const char* name : names)
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, QString::fromUtf8(name), nullptr, [this](const foundation::Notification& n) {
                    posted.push_back({n.name, n.userInfo, true});
                });
    }
    // The observer callbacks capture this, so they are removed here together with the Collector.
    ~Collector() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const char* name) const {
        return int(std::count_if(posted.begin(), posted.end(), [&](const Posted& p) {
            return p.name == QString::fromUtf8(name);
        }));
    }
    std::vector<Posted> posted;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared with the presenter, so a test can script the next response and read shown().
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
        getGlobalDictionary().setObject(QStringLiteral("MainWindow"),
                                        QStringLiteral("CurrentWindowState"));
        pod = access::DeviceDB::create(kPodID, QStringLiteral("Pod"),
                                       QStringLiteral("DNC_iPod_Classic"));
        // The pod starts with both categories. Tests that need Movies absent call
        // setMovies(false).
        setMovies(true);
        win->devices = {pod};
        // Each view change appends the global window state and a copy of the view. stateChanges
        // later collapses repeats.
        ctl->viewChanged = [this] {
            states.append(currentWindowState());
            views.push_back(ctl->view());
        };
        // Replaces the failed-files window's presentation. Each showing adds one list of names and
        // one list of reasons, in row order.
        ctl->tranferFailedWnd().present = [this](TransferFailedClueOnWnd& w) {
            failedShown.emplace_back();
            failedReasons.emplace_back();
            for (const QVariant& row : w.rows()) {
                failedShown.back().append(row.toMap().value(QStringLiteral("fileName")).toString());
                failedReasons.back().append(
                    row.toMap().value(QStringLiteral("failureReason")).toString());
            }
        };
    }
    // Unsets the presenter so the scripted alerts do not stay installed after the test.
    void TearDown() override { foundation::setAlertPresenter(nullptr); }

    void setMovies(bool on) {
        access::CategoryList categories{access::CategoryDB::create(
            QStringLiteral("Music"), QStringLiteral("1"), QStringLiteral("Music"), kPodID)};
        if (on)
            categories.push_back(access::CategoryDB::create(
                QStringLiteral("Movies"), QStringLiteral("2"), QStringLiteral("Movies"), kPodID));
        pod->setArrCategory(categories);
    }
    // Creates or truncates the file in the temporary folder with four bytes and returns its path.
    // The test fails if the file cannot be opened.
    QString file(const QString& name) {
        const QString path = folder.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return path;
    }
    // Destination: the pod's category "1", which is Music in setMovies.
    static QVariantMap toDevice() {
        return {{QStringLiteral("type"), QStringLiteral("Device")},
                {QStringLiteral("deviceID"), kPodID},
                {QStringLiteral("categoryID"), QStringLiteral("1")}};
    }
    // The source file is also created on disk, so the engine has something to copy.
    QVariantMap macToDevice(const QString& name) { return item(mac(file(name)), toDevice()); }
    // Posted with a null sender, and the info holds only Data.
    void post(const QVariantList& data, const char* name = "TransferDataNotification") {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromUtf8(name), nullptr, {{QStringLiteral("Data"), data}});
    }
    // Four songs posted to a slow device; answers them once the first is being sent.
    QVariantList postFourAndWaitForTheFirst() {
        // Each add takes 100 ms, so the run is still going when the caller acts.
        engineAccess->addDelayMs = 100;
        QVariantList list;
        for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"})
            list.append(macToDevice(QString::fromLatin1(name)));
        post(list);
        EXPECT_TRUE(
            foundation::runLoopUntil([&] { return engineAccess->added.size() >= 1; }, 5000));
        return list;
    }
    // Waits for the transfer's finish, then lets its one-second pause pass.
    bool finishTransfer() {
        // Waits up to 20 s for the run to end. It then spins the loop for 50 ms so queued
        // notifications are delivered, and only then moves the manual clock by one second.
        const bool done = foundation::runLoopUntil([this] { return !mgr->isRunning(); }, 20000);
        foundation::runLoopUntil([] { return false; }, 50);
        clock.advance(1.0);
        return done;
    }
    QVariantMap record(const char* name) {
        return defaults.dictionaryForKey(QString::fromUtf8(name));
    }
    // Only neighbouring repeats collapse: [A, A, B, A] gives [A, B, A].
    QStringList stateChanges() const {
        QStringList out;
        for (const QString& s : states)
            if (out.isEmpty() || out.back() != s)
                out.append(s);
        return out;
    }

    // Members are built in declaration order: folder before the defaults file inside it, defaults
    // and engineAccess before mgr, and ctl after everything it is handed.
    foundation::ManualClock clock;
    TempFolder folder;
    foundation::UserDefaults defaults{folder.file(QStringLiteral("defaults.plist"))};
    std::shared_ptr<FakeAccess> engineAccess = std::make_shared<FakeAccess>();
    std::shared_ptr<TransferMgr> mgr = std::make_shared<TransferMgr>(engineAccess, defaults);
    // Outputs are written into the same temporary folder as the source files.
    std::shared_ptr<StandInConverter> conv = std::make_shared<StandInConverter>(folder.path());
    std::shared_ptr<FakeWindowAccess> win = std::make_shared<FakeWindowAccess>();
    FakeHost host;
    appkit::RecordingTaskbarProgress taskbar;
    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    DeviceDBPtr pod;
    // The clock is handed over as a lambda, so the controller reads time only through the
    // ManualClock.
    std::unique_ptr<TransferAndConvertWndCtl> ctl = std::make_unique<TransferAndConvertWndCtl>(
        mgr, conv, win, &host, taskbar, defaults, [this] { return clock.now(); });
    QStringList states;
    std::vector<TransferWindowView> views;
    std::vector<QStringList> failedShown, failedReasons;
};

} // namespace velmora::testing
