/*
 * Keeps one process-wide alert presenter behind a mutex, a ScriptedAlerts made on first use, and
 * runModalAlert sends every alert through it. ScriptedAlerts hands out the responses queued by
 * respondWith in order and records each alert it is given. It then runs the response's side action
 * and, when the chosen button is disabled, waits until it comes on or the limit passes, counting
 * those waits and timeouts.
 */
#include "platform/foundation/alerts.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

#include <chrono>
#include <thread>
#include <tuple>

namespace velmora::foundation {

namespace {

std::mutex presenterMutex;

// The static is built once, on the first call; callers read or replace it only while holding
// presenterMutex.
std::shared_ptr<AlertPresenter>& current() {
    static std::shared_ptr<AlertPresenter> presenter = std::make_shared<ScriptedAlerts>();
    return presenter;
}

} // namespace

void ScriptedAlerts::respondWith(int response, std::function<void()> whileUp) {
    std::lock_guard lock(mutex_);
    responses_.emplace_back(response, std::move(whileUp));
}

std::vector<Alert> ScriptedAlerts::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

int ScriptedAlerts::runModal(const Alert& alert) {
    logMessage(QStringLiteral("alert: %1 %2").arg(alert.messageText, alert.informativeText));
    int response = AlertDefaultReturn;
    std::function<void()> whileUp;
    int limitMs = 0;
    {
        std::lock_guard lock(mutex_);
        shown_.push_back(alert);
        if (!responses_.empty()) {
            // The pop happens under the lock, so two threads showing alerts at once each take a
            // different scripted response.
            std::tie(response, whileUp) = std::move(responses_.front());
            responses_.pop_front();
        }
        // The limit is copied while locked, so the wait below runs without holding mutex_.
        limitMs = waitLimitMs_;
    }
    // whileUp runs outside the lock, so it may call respondWith or setButtonWaitLimit on this same
    // object without blocking on the non-recursive mutex.
    if (whileUp) {
        whileUp();
    }
    if (alert.isButtonEnabled(response)) {
        return response;
    }
    const auto enabled = [&alert, response] { return alert.isButtonEnabled(response); };
    bool cameOn = false;
    // On the main thread the loop keeps turning, so the code that flips buttonEnabled can run;
    // elsewhere a 5 ms poll is enough.
    if (isMainThread()) {
        cameOn = runLoopUntil(enabled, limitMs);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!(cameOn = enabled()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::lock_guard lock(mutex_);
    ++waits_;
    if (!cameOn) {
        ++timedOut_;
    }
    // A wait that timed out still answers the scripted response.
    return response;
}

void ScriptedAlerts::setButtonWaitLimit(int ms) {
    std::lock_guard lock(mutex_);
    waitLimitMs_ = ms;
}

int ScriptedAlerts::buttonWaits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

int ScriptedAlerts::buttonWaitsTimedOut() const {
    std::lock_guard lock(mutex_);
    return timedOut_;
}

std::shared_ptr<AlertPresenter> alertPresenter() {
    std::lock_guard lock(presenterMutex);
    return current();
}

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    // A null presenter is replaced by a fresh ScriptedAlerts, so alertPresenter never returns
    // null.
    current() = presenter ? std::move(presenter) : std::make_shared<ScriptedAlerts>();
}

int runModalAlert(const Alert& alert) {
    // The returned shared_ptr is a copy, so the presenter outlives a replacement made during
    // runModal, and presenterMutex is not held while the alert is up.
    return alertPresenter()->runModal(alert);
}

} // namespace velmora::foundation
