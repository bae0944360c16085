// A transfer window run on a device volume that stops for good, so that the test can kill it
// there: kill_child <requests.json> <defaults.plist> <marker> <adds> [<converted folder>].
// The list is sent through the window's logic on the real engine and media library; after
// the given number of additions the next one writes the marker and never returns. With
// "commit" for adds, every addition goes through and the marker is written once the device's
// database has been committed, before the run has noted it. With a
// converted folder the list is converted by the real converter first: once the first job is
// done and the last one under way, that one is paused and the marker names the child's
// children (the converter) so that the test can kill them too. With "question" for adds,
// everything goes through and the marker is written once the question about the converted
// files is up, which is never answered; with "sent", once the converted files are sent. With
// VELMORA_KILL_SECOND naming another list, that list is posted right after the first.

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/transfer/transfer_request.h"
#include "FrontUI/transfer/windows/live_convert_engine.h"
#include "FrontUI/transfer/windows/transfer_and_convert.h"
#include "platform/foundation/alerts.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

using namespace velmora;
using namespace velmora::transfer;

namespace {

class StallingAccess : public TransferAccess {
public:
    StallingAccess(QString marker, int adds) : marker_(std::move(marker)), adds_(adds) {}
    AddOutcome addItemInCategory(const QString& d, const QString& c, const QString& p,
                                 const QVariantMap& i) override {
        if (adds_-- == 0)
            stall();
        return live_->addItemInCategory(d, c, p, i);
    }
    QString itemPathInFinder(const QString& d, const QString& c, const QString& f) override {
        return live_->itemPathInFinder(d, c, f);
    }
    QString libraryItemPath(const QString& c, const QString& f) override {
        return live_->libraryItemPath(c, f);
    }
    QString sdVideoPath(const QString& p) override { return live_->sdVideoPath(p); }
    AddOutcome addToLibrary(const QString& c, const QString& p, const QVariantMap& i) override {
        return live_->addToLibrary(c, p, i);
    }
    QString uniqueFileName(const QString& p) override { return live_->uniqueFileName(p); }
    QString libraryCopyFolder() override { return live_->libraryCopyFolder(); }
    bool isDRMFile(const QString& p) override { return live_->isDRMFile(p); }
    bool isVideo(const QString& p) override { return live_->isVideo(p); }
    bool isAudio(const QString& p) override { return live_->isAudio(p); }
    std::optional<DeviceInfo> currentDevice() override { return live_->currentDevice(); }
    std::optional<DeviceInfo> device(const QString& id) override { return live_->device(id); }
    bool isDeviceConnected(const QString& id) override { return live_->isDeviceConnected(id); }
    std::optional<QString> flush(const QString& id) override {
        auto failure = live_->flush(id);
        if (adds_ < -1000)
            stall();
        return failure;
    }

private:
    [[noreturn]] void stall() {
        QFile(marker_).open(QIODevice::WriteOnly);
        for (;;)
            QThread::sleep(1);
    }

    std::shared_ptr<TransferAccess> live_ = liveTransferAccess();
    QString marker_;
    int adds_;
};

// The devices of the list, under manual management and belonging to this library.
class ManagedDevice : public transfer_windows::WindowAccess {
public:
    explicit ManagedDevice(access::DeviceDBList devices) : devices_(std::move(devices)) {}
    access::DeviceDBList deviceDBArray() override { return devices_; }
    access::DeviceDBPtr curDeviceDB() override { return devices_.front(); }
    void setCurDeviceDB(const access::DeviceDBPtr&) override {}
    bool isDeviceExist(const access::DeviceDBPtr&) override { return true; }
    QString MacIcnsName() override { return {}; }
    void activeiTunes() override {}
    bool isDeviceMatchWithiTunes(const QString&) override { return true; }
    bool isDeviceSupportManuallyManage(const QString&) override { return true; }
    bool makeDeviceSupportManuallyManage(const QString&) override { return true; }
    bool deviceMgrMakeDeviceSupportManuallyManage(const QString&) override { return true; }
    bool isiTunesCopyFiles() override { return true; }
    std::optional<QVariantMap> addItemInLibrary(const QString&, const QString&) override {
        return std::nullopt;
    }
    bool moveToTrash(const QString&) override { return false; }
    void stopAllPlayer() override {}
    bool showProtectedFilesAlert(const QString&, const QString&, const QString&) override {
        return false;
    }

private:
    access::DeviceDBList devices_;
};

// Leaves every question up for good, once the marker says so.
class UnansweredAlerts : public foundation::AlertPresenter {
public:
    explicit UnansweredAlerts(QString marker) : marker_(std::move(marker)) {}
    int runModal(const foundation::Alert&) override {
        QFile(marker_).open(QIODevice::WriteOnly);
        for (;;)
            QThread::sleep(1);
    }

private:
    QString marker_;
};

// Every process this one started, one per line.
QByteArray childProcesses() {
    QByteArray out;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : children.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    out += pid.trimmed() + '\n';
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5 && argc != 6)
        return 2;
    const bool convert = argc == 6;
    if (convert) {
        auto& standard = foundation::UserDefaults::standardUserDefaults();
        standard.setObject(QString::fromLocal8Bit(argv[5]),
                           QString::fromLatin1(access::kPFTmpFilePath));
        standard.setObject(0, QString::fromLatin1(access::kPFConvertQulity));
    }
    auto& library = medialibrary::MediaLibrary::shared();
    medialibrary::registerScriptApplications(library);
    library.launch();
    while (!library.isRunning())
        QThread::msleep(20);
    access::DeviceDBManager::defaultDeviceDBManager().reload();

    QFile requests(QString::fromLocal8Bit(argv[1]));
    if (!requests.open(QIODevice::ReadOnly))
        return 2;
    const QVariantList data = QJsonDocument::fromJson(requests.readAll()).toVariant().toList();
    const QVariantMap dst = mapOf(data.value(0).toMap(), kDstDict);
    const QString deviceID = textOf(dst, kDeviceID);
    auto device = access::DeviceDB::create(deviceID, QStringLiteral("Pod"),
                                           QStringLiteral("DNC_iPod_Classic"));
    if (convert)
        device->setArrCategory(
            {access::CategoryDB::create(QStringLiteral("Movies"), textOf(dst, kCategoryID),
                                        QStringLiteral("Movies"), deviceID)});
    access::DeviceDBList devices{device};
    for (const QVariant& request : data) {
        const QString other = textOf(mapOf(request.toMap(), kDstDict), kDeviceID);
        if (!other.isEmpty() &&
            std::none_of(devices.begin(), devices.end(),
                         [&](const access::DeviceDBPtr& d) { return d->deviceID() == other; }))
            devices.push_back(access::DeviceDB::create(other, QStringLiteral("Pod %1").arg(other),
                                                       QStringLiteral("DNC_iPod_Classic")));
    }

    const bool question = qstrcmp(argv[4], "question") == 0;
    const bool sent = qstrcmp(argv[4], "sent") == 0;
    if (question)
        foundation::setAlertPresenter(
            std::make_shared<UnansweredAlerts>(QString::fromLocal8Bit(argv[3])));
    foundation::UserDefaults defaults(QString::fromLocal8Bit(argv[2]));
    auto mgr = std::make_shared<TransferMgr>(
        std::make_shared<StallingAccess>(QString::fromLocal8Bit(argv[3]),
                                         qstrcmp(argv[4], "commit") == 0 ? -1000000
                                         : question || sent              ? -1
                                                                         : atoi(argv[4])),
        defaults);
    appkit::RecordingTaskbarProgress taskbar;
    std::shared_ptr<transfer_windows::ConvertEngine> engine;
    if (convert)
        engine = transfer_windows::liveConvertEngine();
    transfer_windows::TransferAndConvertWndCtl window(
        mgr, engine, std::make_shared<ManagedDevice>(devices), nullptr, taskbar, defaults);
    const QString marker = QString::fromLocal8Bit(argv[3]);
    bool paused = false;
    if (engine)
        foundation::NotificationCenter::defaultCenter().addObserver(
            &window, QString::fromLatin1(transfer_windows::kConvertingNotification),
            engine->notificationSender(), [&](const foundation::Notification& n) {
                const int percent = n.userInfo.value(QStringLiteral("percent"))
                                        .toString()
                                        .remove(QLatin1Char('%'))
                                        .toInt();
                if (paused || window.arrConvertedFiles().isEmpty() ||
                    window.arrRemember().size() != 1 || percent < 1 || percent > 90)
                    return;
                paused = true;
                window.btn_pause_clicked();
                QFile out(marker);
                if (out.open(QIODevice::WriteOnly))
                    out.write(childProcesses());
            });
    // "sent": stops once the converted files have been sent, before the run has gone on.
    if (qstrcmp(argv[4], "sent") == 0)
        foundation::NotificationCenter::defaultCenter().addObserver(
            &window, QString::fromLatin1(kTransferFinishNotification), mgr.get(),
            [&](const foundation::Notification& n) {
                if (n.userInfo.value(QString::fromLatin1(kDelete)).toList().isEmpty())
                    return;
                QFile(marker).open(QIODevice::WriteOnly);
                for (;;)
                    QThread::sleep(1);
            });
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kTransferDataNotification), nullptr,
        {{QString::fromLatin1(kData), data}});
    // A second list, posted while the first is under way, waits for it.
    if (const QString second = qEnvironmentVariable("VELMORA_KILL_SECOND"); !second.isEmpty()) {
        QFile more(second);
        if (!more.open(QIODevice::ReadOnly))
            return 2;
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(kTransferDataNotification), nullptr,
            {{QString::fromLatin1(kData),
              QJsonDocument::fromJson(more.readAll()).toVariant().toList()}});
    }
    return app.exec();
}
