/*
 * Tests localizedString() over property-list tables in l10n under VELMORA_RESOURCES, falling back
 * from the locale's table to English and then to the key itself. It also tests the alert presenter
 * that runModalAlert() uses, with ScriptedAlerts recording each alert and answering it.
 */
#include "platform/foundation/alerts.h"
#include "platform/foundation/files.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"

#include "support/scoped_env.h"

#include <gtest/gtest.h>

using namespace velmora::foundation;
using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

namespace {

// A key that only the English table holds, so its lookup must fall through from German to English.
const QString modalKey = QStringLiteral("请确保iTunes没有模态窗口后点击继续。");

struct Localization : ::testing::Test {
    TempFolder resources;
    // Points resource lookup at the temporary folder for every test that uses this fixture.
    ScopedEnv where{"VELMORA_RESOURCES", resources.path()};
    void SetUp() override {
        ASSERT_TRUE(createDirectory(resources.file("l10n")));
        ASSERT_TRUE(writePropertyList(
            resources.file("l10n/en.plist"),
            QVariantMap{{modalKey, "Close the modal windows first."}, {"OK", "OK"}}));
        // The list under "bad" is not a string, so the lookup treats that key as untranslated.
        ASSERT_TRUE(writePropertyList(resources.file("l10n/de.plist"),
                                      QVariantMap{{"OK", "Gut"}, {"bad", QVariantList{}}}));
    }
};

} // namespace

TEST_F(Localization, TablesByLanguageThenEnglishThenTheKey) {
    // LANGUAGE is emptied so that LC_ALL alone picks the language, here German.
    ScopedEnv language("LANGUAGE", "");
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(localizedString("OK"), "Gut");
    EXPECT_EQ(localizedString(modalKey), "Close the modal windows first.");
    EXPECT_EQ(localizedString("unknown key"), "unknown key");
    EXPECT_EQ(localizedString("bad"), "bad");
    // The C locale falls back to the English table.
    ScopedEnv english("LC_ALL", "C");
    EXPECT_EQ(localizedString("OK"), "OK");
}

TEST(Alerts, ScriptedPresenterRecordsAndAnswers) {
    auto scripted = std::make_shared<ScriptedAlerts>();
    setAlertPresenter(scripted);
    scripted->respondWith(AlertAlternateReturn);
    EXPECT_EQ(runModalAlert({"first", "Continue", "Cancel", "", ""}), AlertAlternateReturn);
    // This alert names no buttons, and AlertDefaultReturn is what comes back.
    EXPECT_EQ(runModalAlert({"second", "", "", "", "details"}), AlertDefaultReturn);
    ASSERT_EQ(scripted->shown().size(), 2u);
    EXPECT_EQ(scripted->shown()[0].alternateButton, "Cancel");
    EXPECT_EQ(scripted->shown()[1].informativeText, "details");
    // Passing null puts back a presenter other than the scripted one, never leaving none.
    setAlertPresenter(nullptr);
    EXPECT_NE(alertPresenter(), scripted);
    EXPECT_NE(alertPresenter(), nullptr);
}

TEST(Alerts, ScriptedPressOnADisabledButtonWaitsForIt) {
    auto scripted = std::make_shared<ScriptedAlerts>();
    setAlertPresenter(scripted);
    Alert alert{"held", "Continue", "Cancel", "", ""};
    alert.disabledButton = AlertDefaultReturn;
    // The flag is shared with the presenter, and the timer sets it after 0.05 seconds.
    alert.buttonEnabled = std::make_shared<std::atomic<bool>>(false);
    auto enable = Timer::scheduledTimer(
        0.05, false, [flag = alert.buttonEnabled](Timer&) { flag->store(true); });
    EXPECT_EQ(runModalAlert(alert), AlertDefaultReturn);
    // The flag is already set when the alert returns, so the default press waited for it.
    EXPECT_TRUE(alert.buttonEnabled->load());
    EXPECT_EQ(scripted->buttonWaits(), 1);
    EXPECT_EQ(scripted->buttonWaitsTimedOut(), 0);

    // Another button is pressed at once; a button that never comes on ends the wait.
    alert.buttonEnabled->store(false);
    scripted->respondWith(AlertAlternateReturn);
    EXPECT_EQ(runModalAlert(alert), AlertAlternateReturn);
    EXPECT_EQ(scripted->buttonWaits(), 1);
    // With a limit of 50 and the flag left off, the wait ends unmet and is counted, yet the
    // default return still comes back.
    scripted->setButtonWaitLimit(50);
    EXPECT_EQ(runModalAlert(alert), AlertDefaultReturn);
    EXPECT_EQ(scripted->buttonWaitsTimedOut(), 1);
    setAlertPresenter(nullptr);
}
