#pragma once
// Modal alerts behind one small interface. The windowed presenter comes with the user
// interface; tests and headless runs use ScriptedAlerts, which records what was shown.

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::foundation {

// What runModal answers for each button.
// AlertAbandonedReturn: the run ended while the alert was up, and nobody answered it.
enum AlertReturn {
    AlertDefaultReturn = 1,
    AlertAlternateReturn = 0,
    AlertOtherReturn = -1,
    AlertAbandonedReturn = -2
};

struct Alert {
    QString messageText;
    QString defaultButton;   // empty: a single "OK" button
    QString alternateButton; // empty: none
    QString otherButton;     // empty: none
    QString informativeText;

    // A button that cannot be pressed while `buttonEnabled` is false; the one who shows the
    // alert flips the flag from the main loop while the alert is up.
    std::optional<AlertReturn> disabledButton{};
    std::shared_ptr<std::atomic<bool>> buttonEnabled{};

    bool isButtonEnabled(int response) const {
        return !disabledButton || *disabledButton != response || !buttonEnabled ||
               buttonEnabled->load();
    }
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert modally on the main thread and answers the button pressed.
    virtual int runModal(const Alert& alert) = 0;
};

// Answers scripted responses in order, the default button once they run out, and logs and
// records every alert. A response on a disabled button waits, keeping the main loop running,
// until the button is enabled or the wait limit passes; the response is answered either way.
// A response may come with something that happens while its alert is up (a write landing, an
// unplug), run on the alert's thread before the button is pressed.
class ScriptedAlerts : public AlertPresenter {
public:
    void respondWith(int response, std::function<void()> whileUp = {});
    std::vector<Alert> shown() const;
    int runModal(const Alert& alert) override;

    void setButtonWaitLimit(int ms);
    // Runs that had to wait for their button, and those whose button never came on.
    int buttonWaits() const;
    int buttonWaitsTimedOut() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<int, std::function<void()>>> responses_;
    std::vector<Alert> shown_;
    int waitLimitMs_ = 15000;
    int waits_ = 0;
    int timedOut_ = 0;
};

// The presenter in use; a ScriptedAlerts until one is set. Setting null restores that.
std::shared_ptr<AlertPresenter> alertPresenter();
void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// Shows the alert through the presenter in use.
int runModalAlert(const Alert& alert);

} // namespace velmora::foundation
