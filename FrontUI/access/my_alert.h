#pragma once

// A modal alert one of whose buttons stays disabled until a check, run on a timer while the
// alert is up, answers YES.

#include "platform/foundation/alerts.h"

#include <QString>

#include <functional>
#include <memory>

namespace velmora::access {

class MyAlert {
public:
    // Empty alternate or other titles mean no such button.
    MyAlert(const QString& message, const QString& defaultButton, const QString& alternateButton,
            const QString& otherButton, const QString& informativeText);
    static std::unique_ptr<MyAlert> initAlertWithMessageText(const QString& message,
                                                             const QString& defaultButton,
                                                             const QString& alternateButton,
                                                             const QString& otherButton,
                                                             const QString& informativeText);

    // Disables the button with exactly that title (none when no button has it); the check
    // runs every interval seconds during runModal and its first YES enables the button.
    void setDisableButtonTitle(const QString& title, double interval, std::function<bool()> check);
    // 1 for the default button, 0 for the alternate, -1 for the other.
    int runModal();

    const foundation::Alert& alert() const { return alert_; }

private:
    foundation::Alert alert_;
    double interval_ = 0;
    std::function<bool()> check_;
};

} // namespace velmora::access
