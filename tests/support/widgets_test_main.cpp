// Test main for suites with widgets: the offscreen platform unless another is asked for, and
// the application object on the thread running main().
#include "platform/foundation/threads.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Workers a test left running would post to the application object once it is gone.
    velmora::foundation::Thread::waitForDetached(10000);
    return result;
}
