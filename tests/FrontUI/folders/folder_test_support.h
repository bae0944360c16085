#pragma once
// Shared by the folder pane's tests: a recorder of posted notifications and scripted alerts.

#include "platform/foundation/alerts.h"
#include "platform/foundation/notifications.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace velmora::folders::testing {

class Recorder {
public:
    explicit Recorder(const QString& name) {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr,
            [this](const foundation::Notification& note) { posts.push_back(note); });
    }
    ~Recorder() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<foundation::Notification> posts;
};

// Alerts answered by script and recorded for the length of a test.
class AlertScope {
public:
    AlertScope() : alerts(std::make_shared<foundation::ScriptedAlerts>()) {
        foundation::setAlertPresenter(alerts);
    }
    ~AlertScope() { foundation::setAlertPresenter(nullptr); }
    size_t count() const { return alerts->shown().size(); }
    std::shared_ptr<foundation::ScriptedAlerts> alerts;
};

inline void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace velmora::folders::testing
