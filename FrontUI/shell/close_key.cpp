/*
 * Installs an application-wide event filter that closes the key window's top-level window on the
 * platform close key or Ctrl+W. The key is consumed only when a window is actually closed.
 */
#include "FrontUI/shell/close_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace velmora::shell {

bool CloseKey::eventFilter(QObject* watched, QEvent* event) {
    // A shortcut takes the key first (the main window's File > Close); what reaches a window
    // here found none.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool close = key->matches(QKeySequence::Close) ||
                       key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_W);
    // Auto-repeat is ignored so that a held key closes one window, not each window that comes to
    // the front in turn.
    if (key->isAutoRepeat() || !close)
        return false;
    QWidget* window = static_cast<QWidget*>(watched)->window();
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
        !window->isVisible())
        return false;
    // A window without a close button, whether frameless or customised without the close hint,
    // lets the key pass.
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::FramelessWindowHint) ||
        (flags.testFlag(Qt::CustomizeWindowHint) && !flags.testFlag(Qt::WindowCloseButtonHint)))
        return false;
    window->close();
    return true;
}

void installCloseKey(QApplication& application) {
    // The filter is parented to the application, which deletes it.
    application.installEventFilter(new CloseKey(&application));
}

} // namespace velmora::shell
