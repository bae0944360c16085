#pragma once
// Alerts as message boxes. A held-back button follows its enabling flag, checked on a
// foundation timer while the box is up; Return presses the default button only while it is
// enabled.

#include "platform/foundation/alerts.h"

class QMessageBox;
class QWidget;

namespace velmora::appkit {

class MessageBoxAlerts : public foundation::AlertPresenter {
public:
    explicit MessageBoxAlerts(double pollSeconds = 0.1);
    // Main thread; a call from a worker is handed to the main thread and waited for.
    int runModal(const foundation::Alert& alert) override;

    // The box being shown, for a test that presses its buttons.
    static QMessageBox* currentBox();

private:
    double pollSeconds_;
};

} // namespace velmora::appkit
