// The application's offscreen tests: a temporary home, configuration and volumes folder
// before anything reads them.
#include "platform/foundation/threads.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    for (const char* sub : {"home", "config", "volumes"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", scratch.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
    qputenv("VELMORA_VOLUMES", scratch.filePath(QStringLiteral("volumes")).toUtf8());
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    velmora::foundation::Thread::waitForDetached(10000);
    return result;
}
