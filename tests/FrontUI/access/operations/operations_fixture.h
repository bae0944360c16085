#pragma once
// The process-wide media library on a temporary home and volumes folder, set before the
// service is first used, with helpers to mount devices and make media files.

#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"
#include "service_fixture.h"
#include "support/gpod_device.h"
#include "support/test_files.h"
#include "support/velmora_bin.h"

#include <QDir>
#include <QThread>

#include <chrono>
#include <future>

namespace velmora::testing {

class SharedLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("HOME", home.path().toUtf8());
        qputenv("VELMORA_VOLUMES", volumes.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        // Run by hand, the program still finds devlatch beside it.
        if (qEnvironmentVariableIsEmpty("VELMORA_BIN")) {
            const std::filesystem::path bin = velmoraBin("devlatch");
            if (!bin.empty())
                qputenv("VELMORA_BIN", QByteArray::fromStdString(bin.string()));
        }
        ml::registerScriptApplications(ml::MediaLibrary::shared());
    }
    void TearDown() override { ml::unregisterScriptApplications(); }
    TempFolder home, volumes;
};

inline SharedLibraryEnvironment* sharedEnvironment = static_cast<SharedLibraryEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new SharedLibraryEnvironment));

// A service of its own, launched on its own home folder with the given file operations; the
// scripts reach it instead of the shared one while it lives.
struct OwnLibrary {
    TempFolder home;
    std::unique_ptr<ml::MediaLibrary> service;

    explicit OwnLibrary(std::shared_ptr<ml::FileIo> io) {
        ml::MediaLibrary::Options options;
        options.home = home.path();
        options.volumesFolder = home.file(QStringLiteral("Volumes"));
        options.launchTime = std::chrono::milliseconds(0);
        options.io = std::move(io);
        service = std::make_unique<ml::MediaLibrary>(options);
        service->launch();
        ml::registerScriptApplications(*service);
    }
    ~OwnLibrary() { ml::registerScriptApplications(ml::MediaLibrary::shared()); }
    OwnLibrary(const OwnLibrary&) = delete;
    OwnLibrary& operator=(const OwnLibrary&) = delete;
};

class OperationsTest : public ServiceTest {
protected:
    const QString library = QString::fromLatin1(access::kLibraryDeviceID);

    void SetUp() override { startLibrary(); }
    void TearDown() override {
        for (const QString& v : mounted)
            QDir(v).removeRecursively();
        access::DeviceDBManager::defaultDeviceDBManager().reload();
    }

    static ml::MediaLibrary& shared() { return ml::MediaLibrary::shared(); }

    static void startLibrary() {
        shared().launch();
        while (!shared().isRunning())
            QThread::msleep(20);
    }

    // A device volume in the shared volumes folder, by hand-management when asked, with the
    // serial number file when one is given.
    QString mountDevice(const QString& name, bool manual = true, const QByteArray& serial = {}) {
        const QString volume = sharedEnvironment->volumes.file(name);
        QDir().mkpath(volume);
        mounted.append(volume);
        EXPECT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), name.toStdString()));
        if (manual)
            setManual(volume);
        if (!serial.isEmpty())
            writeFile(volume + QStringLiteral("/serial_number.txt"), serial);
        return sourceOfVolume(volume);
    }

    // A device volume written by libgpod in the shared volumes folder, managed by hand, with
    // the preference files its own software leaves; nullopt (a failure noted) when none was
    // written. Tests that call it link gpod_fixtures.
    std::optional<gpod::Made> mountGpodDevice(const QString& name, gpod::Device device) {
        device.name = name.toStdString();
        device.preferenceFiles = true;
        device.manualManagement = true;
        auto made =
            gpod::makeDevice(QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(),
                             name.toStdString(), device);
        if (!made) {
            ADD_FAILURE() << "libgpod wrote no device";
            return std::nullopt;
        }
        mounted.append(QString::fromStdString(made->volume));
        return made;
    }

    // The source ID of a device volume just made in the volumes folder.
    static QString sourceOfVolume(const QString& volume) {
        access::DeviceDBManager::defaultDeviceDBManager().reload();
        for (const ml::SourceInfo& s : shared().sources())
            if (s.volumePath == QFileInfo(volume).absoluteFilePath())
                return s.persistentID.toLower();
        ADD_FAILURE() << "no source for " << volume.toStdString();
        return {};
    }

    // The ID of a category of the given kind in a category list.
    static QString categoryOfKind(const std::optional<QVariantList>& list, const QString& kind) {
        for (const QVariant& c : list.value_or(QVariantList()))
            if (c.toMap().value(QStringLiteral("categorykind")) == kind)
                return c.toMap().value(QStringLiteral("categoryid")).toString();
        return {};
    }

    QStringList mounted;

    // Pauses the library as the player does once a held copy has begun, and then lets the copy
    // go; the pause must not have waited for it.
    static void expectPauseDuringCopy(std::future<void>& copying, std::promise<void>& letGo) {
        if (copying.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            letGo.set_value();
            FAIL() << "the copy never began";
        }
        auto paused = std::async(std::launch::async, [] { return access::IM_ZUV_PauseiTuens(); });
        const bool answeredDuringCopy =
            paused.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        letGo.set_value();
        EXPECT_TRUE(answeredDuringCopy) << "the pause waited for the copy";
        EXPECT_TRUE(paused.get());
    }
};

} // namespace velmora::testing
