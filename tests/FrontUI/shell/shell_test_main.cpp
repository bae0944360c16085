// The application's offscreen tests: a temporary home, configuration and volumes folder
// before anything reads them.
#include "platform/foundation/threads.h"

#include <QApplication>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Sets up the environment before QApplication exists, so the tests see only the scratch home,
// config and volumes folders.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The scratch folder is removed when main returns, after the tests and the wait for detached
    // threads.
    QTemporaryDir scratch;
    for (const char* sub : {"home", "config", "volumes"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
    // A platform already chosen in the environment is kept. Otherwise the offscreen platform is
    // used, with one fixed screen when VELMORA_TEST_SCREEN is defined.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
#ifdef VELMORA_TEST_SCREEN
        // One screen of that size, as a laptop's.
        const QSize screen = VELMORA_TEST_SCREEN;
        const QString config = scratch.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        // Without the screen file the run cannot be set up, so main exits with 1 before any test
        // runs.
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QStringLiteral(R"({"screens": [{"name": "laptop", "x": 0, "y": 0,)"
                                  R"( "width": %1, "height": %2, "logicalDpi": 96,)"
                                  R"( "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(screen.width())
                       .arg(screen.height())
                       .toUtf8());
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    }
    qputenv("HOME", scratch.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
    qputenv("VELMORA_VOLUMES", scratch.filePath(QStringLiteral("volumes")).toUtf8());
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Detached threads are given up to 10000 to finish before the scratch folder they may use goes
    // away.
    velmora::foundation::Thread::waitForDetached(10000);
    return result;
}
