#pragma once
// Modal alerts behind one small interface. The windowed presenter comes with the user
// interface; tests and headless runs use ScriptedAlerts, which records what was shown.

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::foundation {

// What runModal answers for each button.
enum AlertReturn { AlertDefaultReturn = 1, AlertAlternateReturn = 0, AlertOtherReturn = -1 };

struct Alert {
    QString messageText;
    QString defaultButton;   // empty: a single "OK" button
    QString alternateButton; // empty: none
    QString otherButton;     // empty: none
    QString informativeText;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert modally on the main thread and answers the button pressed.
    virtual int runModal(const Alert& alert) = 0;
};

// Answers scripted responses in order, the default button once they run out, and logs and
// records every alert.
class ScriptedAlerts : public AlertPresenter {
public:
    void respondWith(int response);
    std::vector<Alert> shown() const;
    int runModal(const Alert& alert) override;

private:
    mutable std::mutex mutex_;
    std::deque<int> responses_;
    std::vector<Alert> shown_;
};

// The presenter in use; a ScriptedAlerts until one is set. Setting null restores that.
std::shared_ptr<AlertPresenter> alertPresenter();
void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// Shows the alert through the presenter in use.
int runModalAlert(const Alert& alert);

} // namespace velmora::foundation
