/*
 * Tests how MessageBoxAlerts shows a foundation::Alert as a modal message box and turns the button
 * pressed into a return code. Each test queues its steps on a zero-delay timer, so they run inside
 * the modal run that runModal starts. The steps reach the live box through the static currentBox
 * and press buttons or send keys to it. Where a button is held back, the shared atomic flag and a
 * ManualClock decide when the presenter's poll enables it again.
 */
#include "platform/appkit/alert_presenter.h"

#include "platform/foundation/manual_clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "support/shown_text.h"

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

using foundation::Alert;

// All three button slots are filled, so each one can be pressed by its title and its code checked.
Alert threeButtons() {
    Alert alert;
    alert.messageText = QStringLiteral("Message");
    alert.defaultButton = QStringLiteral("Continue");
    alert.alternateButton = QStringLiteral("Cancel");
    alert.otherButton = QStringLiteral("Later");
    return alert;
}

// Searches only the box that is shown at this moment, and returns null when no button has that
// text, so callers must name a title the box really has.
QPushButton* buttonTitled(const QString& title) {
    for (QAbstractButton* button : MessageBoxAlerts::currentBox()->buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

// Sends Return where a real key press would go: to the focused widget, or to the box itself when
// nothing has focus.
void pressReturn() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : MessageBoxAlerts::currentBox(),
                            &press);
}

// Runs the steps inside the alert's modal run, then the alert itself.
int runWhileShown(MessageBoxAlerts& alerts, const Alert& alert, std::function<void()> steps) {
    // The zero-delay timer fires only once runModal is inside its event loop, so the steps see a
    // shown box; an ASSERT failing in here ends only this lambda, not the test.
    QTimer::singleShot(0, [steps] {
        ASSERT_NE(MessageBoxAlerts::currentBox(), nullptr);
        steps();
    });
    return alerts.runModal(alert);
}

// Continue, Cancel and Later are the default, alternate and other buttons, and they answer 1, 0
// and -1.
TEST(MessageBoxAlerts, ButtonsAnswerOneZeroAndMinusOne) {
    MessageBoxAlerts alerts;
    const std::pair<QString, int> cases[] = {{"Continue", 1}, {"Cancel", 0}, {"Later", -1}};
    for (const auto& [title, code] : cases) {
        // The title is copied into the lambda because the lambda runs later, inside runModal.
        const QString pressed = title;
        EXPECT_EQ(
            runWhileShown(alerts, threeButtons(), [pressed] { buttonTitled(pressed)->click(); }),
            code);
    }
    // The box is cleared once each run has answered.
    EXPECT_EQ(MessageBoxAlerts::currentBox(), nullptr);
    // Return presses the default button.
    EXPECT_EQ(runWhileShown(alerts, threeButtons(), pressReturn), 1);
}

// The presenter is built with 0.1 and driven by the manual clock: the flag alone does not enable
// the button, only a clock step after the flag is set does.
TEST(MessageBoxAlerts, AHeldBackButtonComesOnAtThePollAfterItsFlag) {
    foundation::ManualClock clock;
    MessageBoxAlerts alerts(0.1);
    Alert alert = threeButtons();
    alert.disabledButton = foundation::AlertDefaultReturn;
    // The flag is shared between the test and the presenter, which reads it on each poll.
    alert.buttonEnabled = std::make_shared<std::atomic<bool>>(false);
    const int code = runWhileShown(alerts, alert, [&] {
        QPushButton* held = buttonTitled(QStringLiteral("Continue"));
        EXPECT_FALSE(held->isEnabled());
        // Return on the held-back button does nothing, nor does it reach another button.
        pressReturn();
        // The box is still up after Return, so the press on the disabled default answered nothing.
        ASSERT_NE(MessageBoxAlerts::currentBox(), nullptr);
        clock.advance(1.0);
        EXPECT_FALSE(held->isEnabled());
        alert.buttonEnabled->store(true);
        // Storing true changes nothing until the clock moves on.
        EXPECT_FALSE(held->isEnabled());
        clock.advance(0.1);
        EXPECT_TRUE(held->isEnabled());
        pressReturn();
    });
    EXPECT_EQ(code, 1);
    // Once the alert has answered, it leaves no timer waiting on the clock.
    EXPECT_EQ(clock.waitingTimers(), 0);
}

// Escape and close are both sent while the only button is held back, and neither ends the run;
// only clicking the button, enabled later, answers 1.
TEST(MessageBoxAlerts, ClosingNeverAnswersAHeldBackButton) {
    foundation::ManualClock clock;
    MessageBoxAlerts alerts;
    Alert alert;
    alert.messageText = QStringLiteral("Only one button");
    alert.defaultButton = QStringLiteral("Continue");
    alert.disabledButton = foundation::AlertDefaultReturn;
    alert.buttonEnabled = std::make_shared<std::atomic<bool>>(false);
    const int code = runWhileShown(alerts, alert, [&] {
        QMessageBox* box = MessageBoxAlerts::currentBox();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
        box->close();
        // This runs after close had its turn in the event loop, so a box that is still current
        // shows that the close did not end the run.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(MessageBoxAlerts::currentBox(), nullptr);
            alert.buttonEnabled->store(true);
            clock.advance(0.2);
            buttonTitled(QStringLiteral("Continue"))->click();
        });
    });
    EXPECT_EQ(code, 1);
}

// A device or file named like markup is named as it is, in the message and the detail alike.
TEST(MessageBoxAlerts, NamesAndPathsAreShownAsWritten) {
    MessageBoxAlerts alerts;
    Alert alert;
    alert.messageText = QStringLiteral("\"R&B <b>Bold</b> Pod\" was disconnected.");
    alert.informativeText = QStringLiteral("/media/<i>Pod</i>/R&amp;B <br>.mp3");
    QStringList shown;
    runWhileShown(alerts, alert, [&] {
        for (QLabel* label : MessageBoxAlerts::currentBox()->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                shown << testing::shownText(label);
        // The alert names no button, and the test expects the box to supply one titled OK.
        buttonTitled(QStringLiteral("OK"))->click();
    });
    // On failure, every text that was shown is printed, joined by bars.
    EXPECT_TRUE(shown.contains(alert.messageText)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(alert.informativeText))
        << shown.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace velmora::appkit
