#pragma once
// The hint shown at the first start, until the user ticks its box.

#include <QDialog>
#include <QPointer>
#include <QString>

namespace velmora::widgets {

inline const QString alertDisplayState = QStringLiteral("alertDisplayState");

class CustomAlert {
public:
    // Builds "CustomAlert"; the description name given is not used.
    explicit CustomAlert(const QString& windowNibName = {});
    ~CustomAlert();
    CustomAlert(const CustomAlert&) = delete;
    CustomAlert& operator=(const CustomAlert&) = delete;

    // Shows the hint modally unless "alertDisplayState" is set; stores the box's state.
    void firstStartupAlert();
    void OK();
    QDialog* window() const { return window_.data(); }

private:
    QPointer<QDialog> window_;
};

} // namespace velmora::widgets
