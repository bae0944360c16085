#pragma once

// The DVD pane: the video DVDs in the computer's drives.

#include <QString>

class QLabel;
class QWidget;

namespace velmora::folders {

class DVDViewCtl {
public:
    DVDViewCtl();
    ~DVDViewCtl();
    DVDViewCtl(const DVDViewCtl&) = delete;
    DVDViewCtl& operator=(const DVDViewCtl&) = delete;

    QWidget* view() const { return view_; }
    // The picture name of the device the titles are converted for.
    void setDeviceType(const QString& deviceIconName) { deviceType_ = deviceIconName; }
    const QString& deviceType() const { return deviceType_; }
    void adjustItemView();

private:
    QWidget* view_;
    QLabel* message_;
    QString deviceType_;
};

} // namespace velmora::folders
