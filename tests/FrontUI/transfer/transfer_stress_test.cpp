// The transfer manager run again and again while other threads cancel it, stall its device
// (a pause in the middle of an addition) and unplug it, flip its flags and read its record.
// Every run must end with one finish notification, every request a run did not bring to its
// destination must still be in the record, and the whole must end within a deadline: a
// watchdog aborts a run that hangs.
//
// Size: VELMORA_STRESS_ROUNDS runs (default 80, 200 under a sanitizer) of VELMORA_STRESS_FILES
// requests (default 30); VELMORA_STRESS_DEADLINE seconds before the watchdog aborts (default
// 120).

#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "support/scoped_env.h"
#include "support/stress.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace velmora::testing {
namespace {

using namespace velmora::transfer;

const QString kDevice = QStringLiteral("00000000000000aa");
const QString kOtherDevice = QStringLiteral("00000000000000bb");

// Two devices whose additions wait for their commit, which an unplug loses; either can be
// stalled in the middle of an addition and unplugged from any thread.
class UnsteadyDevice : public TransferAccess {
public:
    std::atomic<bool> connected{true}, otherConnected{true}, stalled{false};
    // Device tracks by file ID, set up before the runs.
    std::map<QString, QString> tracks;

    bool isConnected(const QString& id) const {
        return id == kOtherDevice ? otherConnected.load() : connected.load();
    }
    AddOutcome addItemInCategory(const QString& deviceID, const QString&, const QString& path,
                                 const QVariantMap&) override {
        for (int waited = 0; stalled && waited < 50; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!isConnected(deviceID))
            throw access::BridgeException(access::kScriptExceptionName, QStringLiteral("gone"));
        std::lock_guard lock(mutex_);
        staged_[deviceID].append(path);
        return AddOutcome{QString::number(++ids_, 16), {}, false};
    }
    QString itemPathInFinder(const QString& deviceID, const QString&,
                             const QString& fileID) override {
        if (!isConnected(deviceID))
            return {};
        const auto it = tracks.find(fileID);
        return it == tracks.end() ? QString() : it->second;
    }
    QString libraryItemPath(const QString&, const QString&) override { return {}; }
    QString sdVideoPath(const QString& path) override { return path; }
    AddOutcome addToLibrary(const QString&, const QString&, const QVariantMap&) override {
        return {};
    }
    QString uniqueFileName(const QString& path) override { return path; }
    QString libraryCopyFolder() override { return {}; }
    bool isDRMFile(const QString&) override { return false; }
    bool isVideo(const QString&) override { return false; }
    bool isAudio(const QString&) override { return true; }
    // The songs here are stand-ins, not media a reader would open.
    bool isReadableMedia(const QString&) override { return true; }
    std::optional<DeviceInfo> currentDevice() override { return device(kDevice); }
    std::optional<DeviceInfo> device(const QString& id) override {
        if (!isConnected(id))
            return std::nullopt;
        return DeviceInfo{id, QStringLiteral("Pod"), QStringLiteral("DNC_iPod_Classic")};
    }
    bool isDeviceConnected(const QString& id) override { return isConnected(id); }
    std::optional<QString> flush(const QString& deviceID) override {
        std::lock_guard lock(mutex_);
        const QStringList staged = std::exchange(staged_[deviceID], {});
        if (!isConnected(deviceID))
            return QStringLiteral("device gone");
        for (const QString& path : staged)
            committed_.insert(deviceID + QLatin1Char('|') + path);
        return std::nullopt;
    }
    // What the devices committed since the last call, as "deviceID|path".
    QSet<QString> takeCommitted() {
        std::lock_guard lock(mutex_);
        staged_.clear();
        return std::exchange(committed_, {});
    }

private:
    std::mutex mutex_;
    std::map<QString, QStringList> staged_;
    QSet<QString> committed_;
    qint64 ids_ = 0;
};

QVariantMap request(const QVariantMap& src, const QVariantMap& dst) {
    return {{QString::fromLatin1(kSrcDict), src}, {QString::fromLatin1(kDstDict), dst}};
}

TEST(TransferStress, RunsCancelledStalledAndUnpluggedFromOtherThreadsLoseNoRequest) {
    const int rounds = envNumber("VELMORA_STRESS_ROUNDS", kSanitized ? 200 : 80);
    const int files = envNumber("VELMORA_STRESS_FILES", 30);
    Watchdog watchdog(envNumber("VELMORA_STRESS_DEADLINE", 120));

    TempFolder folder;
    foundation::UserDefaults defaults(folder.file(QStringLiteral("defaults.plist")));
    auto device = std::make_shared<UnsteadyDevice>();
    const QVariantMap toDevice{{QStringLiteral("type"), QStringLiteral("Device")},
                               {QStringLiteral("deviceID"), kDevice},
                               {QStringLiteral("categoryID"), QStringLiteral("1")}};
    // Two in three requests go to the device, the others come off it into a folder.
    QVariantList list;
    for (int i = 0; i < files; ++i) {
        const QString source = folder.file(QStringLiteral("song%1.mp3").arg(i));
        QFile out(source);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
        if (i % 3 != 2) {
            list.append(request(QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                                            {QStringLiteral("path"), source}},
                                toDevice));
            continue;
        }
        const QString id = QString::number(i);
        device->tracks[id] = source;
        list.append(request(
            QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                        {QStringLiteral("deviceID"), kDevice},
                        {QStringLiteral("categoryID"), QStringLiteral("1")},
                        {QStringLiteral("fileID"), id},
                        {QStringLiteral("fileMsg"),
                         QVariantMap{{QStringLiteral("filename"), QStringLiteral("track") + id}}}},
            QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                        {QStringLiteral("path"), folder.file(QStringLiteral("out"))}}));
    }

    auto mgr = std::make_shared<TransferMgr>(device, defaults);
    std::atomic<int> finishes{0};
    auto& center = foundation::NotificationCenter::defaultCenter();
    int observer = 0;
    center.addObserver(&observer, QString::fromLatin1(kTransferFinishNotification), mgr.get(),
                       [&](const foundation::Notification&) { ++finishes; });

    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    const auto every = [&](int seed, int maxGapMs, std::function<void(std::mt19937&)> act) {
        others.emplace_back([&stop, seed, maxGapMs, act = std::move(act)] {
            std::mt19937 random(seed);
            while (!stop) {
                act(random);
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<int>(0, maxGapMs * 1000)(random)));
            }
        });
    };
    every(1, 60, [&](std::mt19937& r) {
        if (r() % 4 == 0)
            mgr->cancelTransfer();
    });
    every(2, 20, [&](std::mt19937& r) { device->stalled = r() % 3 == 0; });
    every(3, 40, [&](std::mt19937& r) { device->connected = r() % 5 != 0; });
    every(4, 5, [&](std::mt19937& r) {
        mgr->setIsiTunesCopyFiles(r() % 2);
        mgr->setTransferHDFirst(r() % 2);
        (void)mgr->isRunning();
        (void)mgr->userCanceled();
    });
    every(5, 10, [&](std::mt19937&) {
        (void)TransferRecord(defaults).pieces();
        (void)mgr->record().allDone();
    });

    int lostRuns = 0, unfinishedRuns = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString out = folder.file(QStringLiteral("out"));
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        mgr->setTransferArray(list);
        mgr->startTransfer();
        ASSERT_TRUE(foundation::runLoopUntil([&] { return finishes == round + 1; }, 30000))
            << "round " << round << " never finished";
        // Each request arrived, or is still to do.
        const QSet<QString> committed = device->takeCommitted();
        // A request whose add waited for a commit that failed carries the staged track's ID;
        // it is the same request.
        QVariantList left;
        for (const QVariant& kept :
             TransferRecord(defaults).read().value(QStringLiteral("Data")).toList()) {
            QVariantMap request = kept.toMap();
            request.remove(QString::fromLatin1(kStagedTrackID));
            left.append(request);
        }
        const QStringList copied = QDir(out).entryList(QDir::Files);
        for (const QVariant& value : list) {
            const QVariantMap src = mapOf(value.toMap(), kSrcDict);
            const bool arrived = textOf(src, kType) == QLatin1String(kTypeMac)
                                     ? committed.contains(kDevice + '|' + textOf(src, kPath))
                                     : copied.contains("track" + textOf(src, kFileID) + ".mp3");
            if (!arrived && !left.contains(value)) {
                ++lostRuns;
                ADD_FAILURE() << "round " << round << " lost "
                              << qPrintable(textOf(src, kPath) + textOf(src, kFileID));
                break;
            }
        }
        if (!left.isEmpty())
            ++unfinishedRuns;
        // As the window does once the run has ended.
        mgr->record().remove();
    }
    stop = true;
    for (std::thread& t : others)
        t.join();
    center.removeObserver(&observer);
    std::printf("%d runs of %d requests, %d of them leaving work to do\n", rounds, files,
                unfinishedRuns);
    EXPECT_EQ(lostRuns, 0);
    EXPECT_TRUE(TransferRecord(defaults).read().isEmpty());
}

// Runs that overlap: each sends again some of the requests of the runs before it, whose
// records stay (as an unplug leaves them), to two devices unplugged and stalled apart, and the
// next run is posted while one is under way: its requests are recorded from another thread on
// a piece of their own, as the window records a list it holds, which that run replaces. After
// every run each request that has not arrived since it was last sent is recorded, once outside
// the next run's piece, and every request of the next run is on that piece.
TEST(TransferStress, OverlappingRunsToTwoDevicesRecordEachPendingRequestOnce) {
    const int rounds = envNumber("VELMORA_STRESS_ROUNDS", kSanitized ? 200 : 80);
    const int files = envNumber("VELMORA_STRESS_FILES", 30);
    Watchdog watchdog(envNumber("VELMORA_STRESS_DEADLINE", 120));

    TempFolder folder;
    foundation::UserDefaults defaults(folder.file(QStringLiteral("defaults.plist")));
    auto device = std::make_shared<UnsteadyDevice>();
    QVariantList list;
    for (int i = 0; i < files; ++i) {
        const QString source = folder.file(QStringLiteral("song%1.mp3").arg(i));
        QFile out(source);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
        for (const QString& id : {kDevice, kOtherDevice})
            list.append(request(QVariantMap{{QStringLiteral("type"), QStringLiteral("Mac")},
                                            {QStringLiteral("path"), source}},
                                QVariantMap{{QStringLiteral("type"), QStringLiteral("Device")},
                                            {QStringLiteral("deviceID"), id},
                                            {QStringLiteral("categoryID"), QStringLiteral("1")}}));
    }
    const auto keyOf = [](const QVariant& value) {
        const QVariantMap r = value.toMap();
        return textOf(mapOf(r, kDstDict), kDeviceID) + '|' + textOf(mapOf(r, kSrcDict), kPath);
    };

    auto mgr = std::make_shared<TransferMgr>(device, defaults);
    std::atomic<int> finishes{0};
    auto& center = foundation::NotificationCenter::defaultCenter();
    int observer = 0;
    center.addObserver(&observer, QString::fromLatin1(kTransferFinishNotification), mgr.get(),
                       [&](const foundation::Notification&) { ++finishes; });

    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    const auto every = [&](int seed, int maxGapMs, std::function<void(std::mt19937&)> act) {
        others.emplace_back([&stop, seed, maxGapMs, act = std::move(act)] {
            std::mt19937 random(seed);
            while (!stop) {
                act(random);
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<int>(0, maxGapMs * 1000)(random)));
            }
        });
    };
    every(1, 60, [&](std::mt19937& r) {
        if (r() % 4 == 0)
            mgr->cancelTransfer();
    });
    every(2, 20, [&](std::mt19937& r) { device->stalled = r() % 3 == 0; });
    every(3, 40, [&](std::mt19937& r) { device->connected = r() % 4 != 0; });
    every(4, 40, [&](std::mt19937& r) { device->otherConnected = r() % 4 != 0; });
    every(5, 10, [&](std::mt19937&) { (void)TransferRecord(defaults).pieces(); });

    std::mt19937 pick(7);
    // A stretch of the list, most of it sent before.
    const auto stretch = [&] {
        const int from = std::uniform_int_distribution<int>(0, int(list.size()) / 2)(pick);
        const int length = std::uniform_int_distribution<int>(1, int(list.size()) - from)(pick);
        return list.mid(from, length);
    };
    QSet<QString> pending; // sent and not arrived since
    int lost = 0, twice = 0, untaken = 0;
    QVariantList run = stretch();
    std::unique_ptr<TransferRecord> intake;
    for (int round = 0; round < rounds; ++round) {
        mgr->setSupersededRecords(intake ? QStringList{intake->id()} : QStringList{});
        mgr->setTransferArray(run);
        mgr->startTransfer();
        intake.reset();
        const QVariantList next = stretch();
        std::thread taker([&] {
            intake = std::make_unique<TransferRecord>(defaults);
            intake->write(next, kDevice, QStringLiteral("Pod"), QStringLiteral("DNC_iPod_Classic"));
        });
        const bool finished =
            foundation::runLoopUntil([&] { return finishes == round + 1; }, 30000);
        taker.join();
        ASSERT_TRUE(finished) << "round " << round << " never finished";
        const QSet<QString> committed = device->takeCommitted();
        for (const QVariant& value : run) {
            if (committed.contains(keyOf(value)))
                pending.remove(keyOf(value));
            else
                pending.insert(keyOf(value));
        }
        QStringList recorded, taken;
        for (const QVariant& piece : TransferRecord(defaults).pieces()) {
            const bool ofNext = textOf(piece.toMap(), kRecordID) == intake->id();
            for (const QVariant& kept : piece.toMap().value(QStringLiteral("Data")).toList())
                (ofNext ? taken : recorded).append(keyOf(kept));
        }
        for (const QString& key : std::as_const(pending))
            lost += !recorded.contains(key) && !taken.contains(key);
        twice += int(recorded.size() - QSet<QString>(recorded.begin(), recorded.end()).size());
        for (const QVariant& value : next)
            untaken += !taken.contains(keyOf(value));
        run = next;
    }
    stop = true;
    for (std::thread& t : others)
        t.join();
    center.removeObserver(&observer);
    std::printf("%d overlapping runs of up to %d requests to two devices, %d left pending: %d "
                "lost, %d recorded twice, %d requests of a posted run not recorded\n",
                rounds, int(list.size()), int(pending.size()), lost, twice, untaken);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(untaken, 0);
}

} // namespace
} // namespace velmora::testing
