#pragma once
// The process-wide media library on a temporary home and volumes folder, set before the
// service is first used, with helpers to mount devices and make media files.

#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/dispatch.h"
#include "platform/medialibrary/media_library.h"
#include "platform/medialibrary/script_binding.h"
#include "service_fixture.h"
#include "support/test_files.h"
#include "support/velmora_bin.h"

#include <QDir>
#include <QThread>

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
        access::DeviceDBManager::defaultDeviceDBManager().reload();
        for (const ml::SourceInfo& s : shared().sources())
            if (s.volumePath == QFileInfo(volume).absoluteFilePath())
                return s.persistentID.toLower();
        ADD_FAILURE() << "no source for " << name.toStdString();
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
};

} // namespace velmora::testing
