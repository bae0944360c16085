#pragma once
// Waits for a condition while the event loop runs, with a generous limit; never measures.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace velmora::testing {

template <typename Condition> bool waitUntil(Condition condition, int limitMs = 20000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace velmora::testing
