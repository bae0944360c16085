/*
 * Drives MyAlert through pluggable alert presenters to check how a button chosen by its title is
 * held disabled while a periodic check runs. Each test installs a presenter, either the SlowReader
 * below or ScriptedAlerts. It then builds an alert, passes setDisableButtonTitle an interval and a
 * check, and inspects disabledButton, the check count and the presenter's counters. TearDown
 * removes the presenter so none carries into the next test.
 */
#include "FrontUI/access/catalogue/catalogue_fixture.h"

#include "FrontUI/access/my_alert.h"
#include "platform/foundation/files.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"

using namespace velmora::access;
namespace foundation = velmora::foundation;

namespace {

// Keeps the alert up for a while, as a person reading it would, and remembers it.
class SlowReader : public foundation::AlertPresenter {
public:
    explicit SlowReader(std::function<bool()> doneReading) : done_(std::move(doneReading)) {}
    // Copies the alert as it was presented, then keeps the run loop turning for up to 3000 ms
    // until done_ holds, so timers the alert started can fire meanwhile. The answer is always the
    // other button.
    int runModal(const foundation::Alert& alert) override {
        seen = alert;
        foundation::runLoopUntil(done_, 3000);
        return foundation::AlertOtherReturn;
    }
    foundation::Alert seen;

private:
    std::function<bool()> done_;
};

class MyAlertTest : public ::testing::Test {
protected:
    void TearDown() override { foundation::setAlertPresenter(nullptr); }
    // Waits ms milliseconds while still handling run-loop events: the predicate never holds, so
    // only the time limit ends the wait.
    static void spin(int ms) {
        foundation::runLoopUntil([] { return false; }, ms);
    }
    int checks = 0;
};

TEST_F(MyAlertTest, UnknownTitleDisablesNothingButTheCheckRunsUntilTheAlertEnds) {
    // The reader stops once the check has run three times, at an interval of 0.02, which is well
    // inside its 3000 ms limit.
    auto reader = std::make_shared<SlowReader>([this] { return checks >= 3; });
    foundation::setAlertPresenter(reader);
    MyAlert alert("Message", "OK", "Cancel", "", "");
    alert.setDisableButtonTitle("Continue", 0.02, [this] {
        ++checks;
        return false;
    });
    EXPECT_FALSE(alert.alert().disabledButton.has_value());

    EXPECT_EQ(alert.runModal(), foundation::AlertOtherReturn);
    EXPECT_FALSE(reader->seen.disabledButton.has_value());
    EXPECT_GE(checks, 3);
    // Had the check kept firing after runModal returned, the count would grow during the 100 ms
    // spin below.
    const int afterRun = checks;
    spin(100);
    EXPECT_EQ(checks, afterRun) << "the timer goes with the alert";
}

TEST_F(MyAlertTest, FindsTheButtonByItsExactTitleWhateverItsPlace) {
    MyAlert alert("Message", "Continue", "Later", "Never", "");
    // The buttons are default Continue, alternate Later and other Never; each call replaces the
    // earlier target rather than adding one.
    alert.setDisableButtonTitle("Later", 1.0, [] { return true; });
    EXPECT_EQ(alert.alert().disabledButton, foundation::AlertAlternateReturn);
    alert.setDisableButtonTitle("Never", 1.0, [] { return true; });
    EXPECT_EQ(alert.alert().disabledButton, foundation::AlertOtherReturn);
    alert.setDisableButtonTitle("later", 1.0, [] { return true; });
    EXPECT_FALSE(alert.alert().disabledButton.has_value()) << "titles match exactly";
    alert.setDisableButtonTitle("Continue", 1.0, [] { return true; });
    EXPECT_EQ(alert.alert().disabledButton, foundation::AlertDefaultReturn);
    EXPECT_FALSE(alert.alert().buttonEnabled->load());
}

TEST_F(MyAlertTest, FirstYesEnablesTheButtonAndStopsTheChecks) {
    auto scripted = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(scripted);
    MyAlert alert("Message", "Continue", "", "", "");
    alert.setDisableButtonTitle("Continue", 0.02, [this] { return ++checks >= 3; });

    EXPECT_EQ(alert.runModal(), foundation::AlertDefaultReturn);
    EXPECT_EQ(checks, 3);
    // buttonWaits shows one wait for the disabled button, and buttonWaitsTimedOut shows that wait
    // did not end by timing out.
    EXPECT_EQ(scripted->buttonWaits(), 1);
    EXPECT_EQ(scripted->buttonWaitsTimedOut(), 0);
    spin(100);
    EXPECT_EQ(checks, 3);

    // A second run starts held back again.
    checks = 0;
    // A new run disables the button again, so the check runs three more times and a second wait is
    // counted.
    EXPECT_EQ(alert.runModal(), foundation::AlertDefaultReturn);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(scripted->buttonWaits(), 2);
}

TEST_F(MyAlertTest, PressOnAnotherButtonDoesNotWait) {
    auto scripted = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(scripted);
    // The scripted press lands on the alternate button, so no wait for the disabled default is
    // counted, and with an interval of 5.0 the check never runs.
    scripted->respondWith(foundation::AlertAlternateReturn);
    auto alert = MyAlert::initAlertWithMessageText("Message", "Continue", "Cancel", "", "");
    alert->setDisableButtonTitle("Continue", 5.0, [this] { return ++checks > 0; });
    EXPECT_EQ(alert->runModal(), foundation::AlertAlternateReturn);
    EXPECT_EQ(scripted->buttonWaits(), 0);
    EXPECT_EQ(checks, 0);
}

} // namespace

namespace {

TEST_F(MyAlertTest, UntranslatedTitleFindsItsTranslatedButton) {
    velmora::testing::TempFolder resources;
    // A German table maps Continue to Weiter, and the resource root and LANGUAGE point at it, so
    // the untranslated title is matched to its translated button.
    ASSERT_TRUE(foundation::createDirectory(resources.file("l10n")));
    ASSERT_TRUE(foundation::writePropertyList(resources.file("l10n/de.plist"),
                                              QVariantMap{{"Continue", "Weiter"}}));
    velmora::testing::ScopedEnv where("VELMORA_RESOURCES", resources.path());
    velmora::testing::ScopedEnv language("LANGUAGE", "de");
    MyAlert alert("Message", "Weiter", "Abbrechen", "", "");
    alert.setDisableButtonTitle("Continue", 1.0, [] { return true; });
    EXPECT_EQ(alert.alert().disabledButton, foundation::AlertDefaultReturn);
}

} // namespace
