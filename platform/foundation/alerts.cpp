#include "platform/foundation/alerts.h"

#include "platform/foundation/log.h"

namespace velmora::foundation {

namespace {

std::mutex presenterMutex;

std::shared_ptr<AlertPresenter>& current() {
    static std::shared_ptr<AlertPresenter> presenter = std::make_shared<ScriptedAlerts>();
    return presenter;
}

} // namespace

void ScriptedAlerts::respondWith(int response) {
    std::lock_guard lock(mutex_);
    responses_.push_back(response);
}

std::vector<Alert> ScriptedAlerts::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

int ScriptedAlerts::runModal(const Alert& alert) {
    logMessage(QStringLiteral("alert: %1 %2").arg(alert.messageText, alert.informativeText));
    std::lock_guard lock(mutex_);
    shown_.push_back(alert);
    if (responses_.empty()) {
        return AlertDefaultReturn;
    }
    const int response = responses_.front();
    responses_.pop_front();
    return response;
}

std::shared_ptr<AlertPresenter> alertPresenter() {
    std::lock_guard lock(presenterMutex);
    return current();
}

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    current() = presenter ? std::move(presenter) : std::make_shared<ScriptedAlerts>();
}

int runModalAlert(const Alert& alert) {
    return alertPresenter()->runModal(alert);
}

} // namespace velmora::foundation
