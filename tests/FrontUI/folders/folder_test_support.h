#pragma once
// Shared by the folder pane's tests: a recorder of posted notifications and scripted alerts.

#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_thumbnails.h"

#include "platform/foundation/alerts.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"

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

// The names of the list's rows, in order.
inline QStringList rowNames(FolderListviewCtl* list) {
    QStringList out;
    for (const FileSystemItemPtr& row : list->dataSource()->rows())
        out.append(row->name());
    return out;
}

// Until the list's read or search of its folder has come.
inline bool waitForRows(FolderListviewCtl* list) {
    return foundation::runLoopUntil([list] { return !list->isReading(); }, 10000);
}

// Until the thumbnails' scan of their folder has come.
inline bool waitForScan(TNIKImageBrowserViewCtl* icons) {
    return foundation::runLoopUntil([icons] { return !icons->isScanning(); }, 10000);
}

inline void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace velmora::folders::testing
