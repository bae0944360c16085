#pragma once

// Progress of a run on the application's taskbar entry: a drawn 128x128 tile with a bar along
// its bottom edge, and a badge with the number of files still to do. Each of the two is
// redrawn at most twice a second; an update inside that half second is dropped.

#include "platform/appkit/taskbar_progress.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

class QProgressBar;

namespace velmora::transfer_windows {

class DockProgressIndicator {
public:
    // The clock answers seconds; the icon is drawn under the bar.
    DockProgressIndicator(appkit::TaskbarProgress& taskbar, std::function<double()> clock = {},
                          QImage applicationIcon = {});

    // The bar of the window that mirrors the values; may be null.
    void setProgress(QProgressBar* progress) { progress_ = progress; }

    void setMinValue(double value);
    void setMaxValue(double value);
    void setDoubleValue(double value);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    double doubleValue() const { return current_; }

    void setHiddenProgress(bool hidden);
    bool isHiddenProgress() const { return progressHidden_; }
    void setHiddenNumberLabel(bool hidden);
    bool isHiddenNumberLabel() const { return badgeShown_; }
    void setNumber(int number);
    int number() const { return number_; }
    void updateNumber();
    void updateDockTile();

    QColor piColor() const { return piColor_; }
    void setPiColor(const QColor& colour) { piColor_ = colour; }

    // Width of the filled part of the 118-wide inner bar.
    static double filledWidth(double min, double max, double current);
    // The tile for the values, as updateDockTile draws it.
    QImage drawTile() const;

private:
    // NO when the last accepted update is less than half a second old.
    bool accept(std::optional<double>& last);

    appkit::TaskbarProgress& taskbar_;
    std::function<double()> clock_;
    QImage icon_;
    QProgressBar* progress_ = nullptr;
    double max_ = 100.0;
    double min_ = 0.0;
    double current_ = 0.0;
    int number_ = 0;
    bool noNumberLabel_ = false;
    bool badgeShown_ = false;
    bool progressHidden_ = false;
    QColor piColor_ = Qt::red;
    std::optional<double> titleChangeTimeCtr_;
    std::optional<double> numberChangeTimeCtl_;
};

} // namespace velmora::transfer_windows
