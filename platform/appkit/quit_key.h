#pragma once
// Ctrl+Q quits from every window the application shows. The Quit item of the main window's
// menu answers only while that window is shown; before a device is picked, and in the
// windows that stand in for it, the key must still end the run.

#include <QObject>

#include <functional>

class QApplication;

namespace velmora::appkit {

class QuitKey : public QObject {
public:
    explicit QuitKey(std::function<void()> quit, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> quit_;
};

// Watches every window's keys; the key ends the run with status 0.
void installQuitKey(QApplication& application);

} // namespace velmora::appkit
