// The folder pane's offscreen tests: a temporary home and configuration before anything
// reads them, so favourites, bookmarks, the trash and the defaults stay in the scratch.
#include "platform/foundation/threads.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    for (const char* sub :
         {"home", "config", "data", "home/Music", "home/Movies", "home/Videos", "home/Pictures"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", scratch.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    velmora::foundation::Thread::waitForDetached(10000);
    return result;
}
