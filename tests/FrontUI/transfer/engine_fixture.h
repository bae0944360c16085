#pragma once
// A transfer manager on a fake access layer and user defaults of its own, with the
// notifications it posts collected on the main thread.

#include "FrontUI/access/scripting/script_bridge.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace velmora::testing {

using namespace velmora::transfer;

class FakeAccess : public TransferAccess {
public:
    // The answer to an addition by file path; by default a new ID.
    std::function<AddOutcome(const QString&)> answer = [](const QString&) {
        return AddOutcome{QStringLiteral("1"), {}, false};
    };
    int addDelayMs = 0;
    bool throwOnAdd = false;
    QSet<QString> throwingLookups; // file IDs
    std::map<QString, QString> devicePaths, libraryPaths, twins;
    QSet<QString> drm;
    std::optional<DeviceInfo> current;
    bool connected = true;
    std::optional<QString> flushFailure;
    // Which tracks a failed flush keeps (by file path); none when unset.
    std::function<bool(const QString&)> keptByFailedFlush;

    std::mutex mutex;
    QStringList added, flushed;
    // Tracks by ID: staged since the last flush, and kept on the device by a failed one.
    std::map<QString, QString> staged, kept;
    std::atomic<int> addsStarted{0};

    AddOutcome addItemInCategory(const QString& deviceID, const QString&, const QString& path,
                                 const QVariantMap&) override {
        ++addsStarted;
        QThread::msleep(addDelayMs);
        if (throwOnAdd || absent.contains(deviceID))
            throw access::BridgeException(access::kScriptExceptionName, QStringLiteral("gone"));
        std::lock_guard lock(mutex);
        added.append(path);
        AddOutcome outcome = answer(path);
        if (outcome.fileID)
            staged[*outcome.fileID] = path;
        return outcome;
    }
    QString itemPathInFinder(const QString&, const QString&, const QString& fileID) override {
        if (throwingLookups.contains(fileID))
            throw access::BridgeException(access::kScriptExceptionName, QStringLiteral("x"));
        std::lock_guard lock(mutex);
        if (const auto it = devicePaths.find(fileID); it != devicePaths.end())
            return it->second;
        const auto it = kept.find(fileID);
        return it == kept.end() ? QString() : it->second;
    }
    QString libraryItemPath(const QString&, const QString& fileID) override {
        const auto it = libraryPaths.find(fileID);
        return it == libraryPaths.end() ? QString() : it->second;
    }
    QString sdVideoPath(const QString& path) override {
        const auto it = twins.find(path);
        return it == twins.end() ? path : it->second;
    }
    AddOutcome addToLibrary(const QString&, const QString& path, const QVariantMap&) override {
        std::lock_guard lock(mutex);
        added.append(path);
        return answer(path);
    }
    QString uniqueFileName(const QString& path) override { return path; }
    QString libraryCopyFolder() override { return {}; }
    bool isDRMFile(const QString& path) override { return drm.contains(path); }
    bool isVideo(const QString& path) override {
        return path.endsWith(QLatin1String(".avi")) || path.endsWith(QLatin1String(".mp4"));
    }
    bool isAudio(const QString& path) override { return path.endsWith(QLatin1String(".mp3")); }
    // The media check's answer; every file plays unless told otherwise.
    std::function<bool(const QString&)> readable;
    bool isReadableMedia(const QString& path) override { return !readable || readable(path); }
    std::optional<DeviceInfo> currentDevice() override { return current; }
    // Devices that are not plugged in: the device list does not know them.
    QSet<QString> absent;
    std::optional<DeviceInfo> device(const QString& id) override {
        if (absent.contains(id))
            return std::nullopt;
        return DeviceInfo{id, QStringLiteral("Pod"), QStringLiteral("DNC_iPod_Classic")};
    }
    bool isDeviceConnected(const QString& id) override { return connected && !absent.contains(id); }
    // Called on the run's thread as a copy off the device starts.
    std::function<void()> onCopyOff;
    QString deviceVolume(const QString&) override {
        if (onCopyOff)
            onCopyOff();
        return {};
    }
    std::optional<QString> flush(const QString& deviceID) override {
        std::lock_guard lock(mutex);
        flushed.append(deviceID);
        if (absent.contains(deviceID))
            return QStringLiteral("device gone");
        // A failed commit that keeps some of the tracks staged, as the device then lists them.
        if (flushFailure && keptByFailedFlush)
            for (const auto& [id, path] : staged)
                if (keptByFailedFlush(path))
                    kept[id] = path;
        staged.clear();
        return flushFailure;
    }
};

struct Posted {
    QString name;
    QVariantMap info;
    bool onMain;
    int code(const char* key) const { return info.value(QString::fromLatin1(key)).toInt(); }
    QString text(const char* key) const { return info.value(QString::fromLatin1(key)).toString(); }
    bool has(const char* key) const { return info.contains(QString::fromLatin1(key)); }
};

// Runs lists through a manager and collects what it posts, on the main thread.
class Runner {
public:
    explicit Runner(TransferMgr& mgr) : mgr_(mgr) {
        for (const char* name : {kTransferSuccessNotification, kTransferFailedNotification,
                                 kTransferFinishNotification})
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, QString::fromLatin1(name), &mgr_, [this](const foundation::Notification& n) {
                    posted.push_back({n.name, n.userInfo, foundation::isMainThread()});
                    if (onPost)
                        onPost(posted.back());
                });
    }
    ~Runner() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

    bool finished() const {
        return !posted.empty() && posted.back().name == QLatin1String(kTransferFinishNotification);
    }
    // Runs the list and waits for its finish; answers the per-file notifications.
    std::vector<Posted> run(const QVariantList& items) {
        posted.clear();
        mgr_.setTransferArray(items);
        mgr_.startTransfer();
        EXPECT_TRUE(foundation::runLoopUntil([this] { return finished(); }, 60000));
        return {posted.begin(), posted.end() - (finished() ? 1 : 0)};
    }
    QVariantMap finish() const { return finished() ? posted.back().info : QVariantMap(); }

    std::vector<Posted> posted;
    // Called on the main thread for each notification, after it was collected.
    std::function<void(const Posted&)> onPost;

private:
    TransferMgr& mgr_;
};

// The code of each per-file notification, "ok" for a success.
inline QStringList outcomes(const std::vector<Posted>& list) {
    QStringList out;
    for (const Posted& p : list)
        out.append(p.name == QLatin1String(kTransferFailedNotification) ? p.text(kTransferError)
                                                                        : QStringLiteral("ok"));
    return out;
}

// Request parts.
inline QVariantMap item(const QVariantMap& src, const QVariantMap& dst) {
    return {{QString::fromLatin1(kSrcDict), src}, {QString::fromLatin1(kDstDict), dst}};
}
inline QVariantMap mac(const QString& path) {
    return {{QStringLiteral("type"), QStringLiteral("Mac")}, {QStringLiteral("path"), path}};
}
inline QVariantMap toFolder(const QString& path) {
    return mac(path);
}

class EngineTest : public ::testing::Test {
protected:
    TempFolder folder;
    foundation::UserDefaults defaults{folder.file(QStringLiteral("defaults.plist"))};
    std::shared_ptr<FakeAccess> fake = std::make_shared<FakeAccess>();
    std::unique_ptr<TransferMgr> mgr = std::make_unique<TransferMgr>(fake, defaults);
    Runner runner{*mgr};
    std::vector<Posted>& posted = runner.posted;
    std::function<void(const Posted&)>& onPost = runner.onPost;

    std::vector<Posted> run(const QVariantList& items) { return runner.run(items); }
    QVariantMap finish() const { return runner.finish(); }

    QString file(const QString& name) {
        const QString path = folder.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return path;
    }
    static QVariantMap device(const QString& fileID, const QString& name = QStringLiteral("Song")) {
        return {{QStringLiteral("type"), QStringLiteral("Device")},
                {QStringLiteral("deviceID"), QStringLiteral("00000000000000aa")},
                {QStringLiteral("categoryID"), QStringLiteral("C")},
                {QStringLiteral("fileID"), fileID},
                {QStringLiteral("fileMsg"), QVariantMap{{QStringLiteral("filename"), name}}}};
    }
    static QVariantMap library(const QString& fileID, const QString& name) {
        QVariantMap src = device(fileID, name);
        src.insert(QStringLiteral("type"), QStringLiteral("iTunes"));
        return src;
    }
    static QVariantMap toDevice() {
        return {{QStringLiteral("type"), QStringLiteral("Device")},
                {QStringLiteral("deviceID"), QStringLiteral("00000000000000aa")},
                {QStringLiteral("categoryID"), QStringLiteral("C")}};
    }
};

} // namespace velmora::testing
