// Ctrl+Q reaches the quit from any window, whatever has the keyboard in it; other keys pass.
#include "platform/appkit/quit_key.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

TEST(QuitKey, CtrlQInAnyWindowQuitsOnceAndOtherKeysPass) {
    int quits = 0;
    QuitKey key([&] { ++quits; });
    qApp->installEventFilter(&key);
    QWidget plain;
    plain.show();
    QLineEdit field;
    field.show();
    QTest::keyClick(&plain, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClicks(&field, QStringLiteral("q"));
    QTest::keyClick(&field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(field.text(), QStringLiteral("q"));
    QTest::keyClick(&field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
    qApp->removeEventFilter(&key);
}

} // namespace
} // namespace velmora::appkit
