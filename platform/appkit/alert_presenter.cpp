#include "platform/appkit/alert_presenter.h"

#include "platform/appkit/quit_key.h"
#include "platform/appkit/shown_text.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/run_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <map>

namespace velmora::appkit {

namespace {

QPointer<QMessageBox> shownBox;

// Return and Enter press the default button when it is enabled, and nothing else.
class ReturnFilter : public QObject {
public:
    ReturnFilter(QMessageBox* box, QPushButton* defaultButton)
        : QObject(box), defaultButton_(defaultButton) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        if (event->type() == QEvent::KeyPress && defaultButton_->isEnabled()) {
            defaultButton_->click();
        }
        event->accept();
        return true;
    }

private:
    QPushButton* defaultButton_;
};

// The window the box belongs to, which it opens over: the active one, else (nothing has the
// keyboard yet, as when a window has just been hidden) the last shown window with a title
// bar. A frameless or tool window would leave the box without a window of its own.
QWidget* ownerWindow() {
    const auto titled = [](const QWidget* w) {
        return w && w->isVisible() && w->isWindow() && w->windowType() != Qt::Tool &&
               w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip &&
               w->windowType() != Qt::Sheet && !w->windowFlags().testFlag(Qt::FramelessWindowHint);
    };
    QWidget* active = QApplication::activeWindow();
    if (titled(active))
        return active;
    QWidget* owner = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (titled(window) && !qobject_cast<QMessageBox*>(window))
            owner = window;
    return owner;
}

} // namespace

MessageBoxAlerts::MessageBoxAlerts(double pollSeconds) : pollSeconds_(pollSeconds) {}

QMessageBox* MessageBoxAlerts::currentBox() {
    return shownBox.data();
}

int MessageBoxAlerts::runModal(const foundation::Alert& alert) {
    if (!foundation::isMainThread()) {
        int response = foundation::AlertDefaultReturn;
        foundation::performOnMainThread([&] { response = runModal(alert); }, true);
        return response;
    }
    QMessageBox box(ownerWindow());
    box.setIcon(QMessageBox::Warning);
    // Messages name devices, tracks and paths.
    setShownTexts(box, alert.messageText, alert.informativeText);
    box.setWindowModality(Qt::ApplicationModal);

    std::map<QAbstractButton*, int> codes;
    const QString defaultTitle = alert.defaultButton.isEmpty()
                                     ? foundation::localizedString(QStringLiteral("OK"))
                                     : alert.defaultButton;
    QPushButton* defaultButton = box.addButton(defaultTitle, QMessageBox::AcceptRole);
    codes[defaultButton] = foundation::AlertDefaultReturn;
    QPushButton* alternate = nullptr;
    if (!alert.alternateButton.isEmpty()) {
        alternate = box.addButton(alert.alternateButton, QMessageBox::RejectRole);
        codes[alternate] = foundation::AlertAlternateReturn;
    }
    if (!alert.otherButton.isEmpty()) {
        codes[box.addButton(alert.otherButton, QMessageBox::ActionRole)] =
            foundation::AlertOtherReturn;
    }
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Centred on its window the box would hide the controls in the middle of it (the main
    // window's transfer buttons): it stands at the window's top, as attached dialogs do.
    if (QWidget* parent = box.parentWidget()) {
        box.adjustSize();
        const QRect frame = parent->window()->geometry();
        box.move(frame.center().x() - box.width() / 2, frame.top() + frame.height() / 10);
    }
    box.setDefaultButton(defaultButton);
    if (alternate != nullptr) {
        box.setEscapeButton(alternate);
    }
    for (auto& [button, code] : codes) {
        // The box's own default handling would otherwise reach an enabled neighbour.
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            push->setAutoDefault(false);
        }
    }
    auto* returnFilter = new ReturnFilter(&box, defaultButton);
    box.installEventFilter(returnFilter);
    for (auto& [button, code] : codes) {
        button->installEventFilter(returnFilter);
    }

    std::shared_ptr<foundation::Timer> poll;
    if (alert.disabledButton) {
        QAbstractButton* held = nullptr;
        for (auto& [button, code] : codes) {
            if (code == *alert.disabledButton) {
                held = button;
            }
        }
        if (held != nullptr) {
            const int code = *alert.disabledButton;
            held->setEnabled(alert.isButtonEnabled(code));
            QPointer<QAbstractButton> guard(held);
            poll = foundation::Timer::scheduledTimer(
                pollSeconds_, true, [guard, alert, code](foundation::Timer&) {
                    if (guard) {
                        guard->setEnabled(alert.isButtonEnabled(code));
                    }
                });
        }
    }

    QPointer<QMessageBox> previous = shownBox;
    shownBox = &box;
    // Without a window manager a box is not stacked over its window by itself.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    // Closing the box answers its escape button, which may be the one held back: then it
    // stays up.
    do {
        box.exec();
    } while (box.clickedButton() != nullptr && !box.clickedButton()->isEnabled());
    shownBox = previous;
    if (poll) {
        poll->invalidate();
    }
    const auto found = codes.find(box.clickedButton());
    if (found != codes.end()) {
        return found->second;
    }
    // Closed by the end of the run, not by the user: no button speaks for them.
    if (quitRequested()) {
        return foundation::AlertAbandonedReturn;
    }
    return alternate != nullptr ? foundation::AlertAlternateReturn : foundation::AlertDefaultReturn;
}

} // namespace velmora::appkit
