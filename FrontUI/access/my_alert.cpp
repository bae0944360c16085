/*
 * Builds a modal alert in which one chosen button stays disabled until a caller-supplied check
 * says yes. setDisableButtonTitle picks the button and creates a shared enabled flag. runModal
 * clears that flag, then starts a repeating timer that runs the check and writes its answer into
 * the flag while the platform alert is up. The timer stops at the first yes or when the alert
 * returns.
 */
#include "FrontUI/access/my_alert.h"

#include "platform/foundation/localization.h"
#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <utility>

namespace velmora::access {

namespace {

// A check of zero seconds would spin the main loop.
constexpr double kShortestCheckSeconds = 0.05;

} // namespace

// The titles are copied into the platform alert as given; no translation is done here.
MyAlert::MyAlert(const QString& message, const QString& defaultButton,
                 const QString& alternateButton, const QString& otherButton,
                 const QString& informativeText) {
    alert_.messageText = message;
    alert_.defaultButton = defaultButton;
    alert_.alternateButton = alternateButton;
    alert_.otherButton = otherButton;
    alert_.informativeText = informativeText;
}

std::unique_ptr<MyAlert> MyAlert::initAlertWithMessageText(const QString& message,
                                                           const QString& defaultButton,
                                                           const QString& alternateButton,
                                                           const QString& otherButton,
                                                           const QString& informativeText) {
    return std::make_unique<MyAlert>(message, defaultButton, alternateButton, otherButton,
                                     informativeText);
}

// Both the chosen button and its flag are cleared first, so a title that matches nothing leaves
// every button enabled. The check and interval are still stored in that case, and runModal still
// runs the check.
void MyAlert::setDisableButtonTitle(const QString& title, double interval,
                                    std::function<bool()> check) {
    interval_ = interval;
    check_ = std::move(check);
    alert_.disabledButton.reset();
    alert_.buttonEnabled.reset();

    // The exact title first; a caller naming a button by its untranslated title still finds
    // it in a translated alert.
    const std::pair<const QString*, foundation::AlertReturn> buttons[] = {
        {&alert_.defaultButton, foundation::AlertDefaultReturn},
        {&alert_.alternateButton, foundation::AlertAlternateReturn},
        {&alert_.otherButton, foundation::AlertOtherReturn},
    };
    const QString translated = foundation::localizedString(title);
    // The untranslated title is tried before the translated one, and buttons are tried in default,
    // alternate, other order. The first match wins: if two buttons share a title, the earlier one
    // is disabled. Empty titles never match, so an absent button is never chosen.
    for (const QString& wanted : {title, translated}) {
        for (const auto& [buttonTitle, role] : buttons)
            if (!buttonTitle->isEmpty() && *buttonTitle == wanted) {
                alert_.disabledButton = role;
                alert_.buttonEnabled = std::make_shared<std::atomic<bool>>(false);
                return;
            }
    }
}

int MyAlert::runModal() {
    // Every run starts with the button off until the check lets it on.
    if (alert_.buttonEnabled)
        alert_.buttonEnabled->store(false);
    std::shared_ptr<foundation::Timer> timer;
    if (check_) {
        // The period is at least 0.05 s, so an interval of 0 checks every 0.05 s. The lambda holds
        // its own copies of the check and the shared flag, so neither depends on this object while
        // the timer runs. The first yes stops the timer, so the button stays enabled once it has
        // been enabled.
        timer = foundation::Timer::scheduledTimer(
            std::max(interval_, kShortestCheckSeconds), true,
            [check = check_, enabled = alert_.buttonEnabled](foundation::Timer& t) {
                const bool answer = check();
                if (enabled)
                    enabled->store(answer);
                if (answer)
                    t.invalidate();
            });
    }
    const int response = foundation::runModalAlert(alert_);
    // Stopping the timer here keeps the check from running after the alert has closed.
    if (timer)
        timer->invalidate();
    return response;
}

} // namespace velmora::access
