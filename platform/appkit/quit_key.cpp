#include "platform/appkit/quit_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace velmora::appkit {

QuitKey::QuitKey(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
    // A shortcut of a shown menu takes the key first; what reaches a window here found none.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Q as on every Linux desktop, whatever key scheme the platform reports.
    const bool quit = key->matches(QKeySequence::Quit) ||
                      key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q);
    if (key->isAutoRepeat() || !quit)
        return false;
    quit_();
    return true;
}

void installQuitKey(QApplication& application) {
    // exit(), not quit(): quit() first asks every window to close, and ours only minimise.
    application.installEventFilter(new QuitKey([] { QCoreApplication::exit(0); }, &application));
}

} // namespace velmora::appkit
