/*
 * Exercises the dialogs: the delete confirmation, MyAlert's held button, stopping a player before
 * a delete, loading sheets closed by a notification, the backup dialogs and the first start hint.
 * The fixture points XDG_CONFIG_HOME at a temporary folder once for the suite, so user defaults
 * are written there. For each test it installs a ScriptedAlerts presenter that records alerts and
 * answers them from a queue; tests that need real message boxes swap it out. Modal runs are driven
 * through whenModal, and the steps given to it must end the run, or the modal call never returns.
 */
#include "FrontUI/widgets/dialogs/backup_dialog.h"
#include "FrontUI/widgets/dialogs/confirm_delete.h"
#include "FrontUI/widgets/dialogs/custom_alert.h"
#include "FrontUI/widgets/dialogs/loading_sheet.h"

#include "FrontUI/access/my_alert.h"
#include "FrontUI/access/notification_posting.h"
#include "platform/appkit/alert_presenter.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/manual_clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "support/scoped_env.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace velmora::widgets {
namespace {

using appkit::findOutlet;
using foundation::ScriptedAlerts;

class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before the defaults are first read.
        config_ = new velmora::testing::TempFolder;
        qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    }
    static void TearDownTestSuite() {
        // Pending defaults are written before the folder that holds them is deleted.
        foundation::UserDefaults::standardUserDefaults().synchronize();
        delete config_;
        config_ = nullptr;
    }
    void SetUp() override {
        scripted_ = std::make_shared<ScriptedAlerts>();
        foundation::setAlertPresenter(scripted_);
    }
    // Clearing the global presenter keeps one test's scripted answers from reaching the next test.
    void TearDown() override { foundation::setAlertPresenter(nullptr); }

    static velmora::testing::TempFolder* config_;
    std::shared_ptr<ScriptedAlerts> scripted_;
};
velmora::testing::TempFolder* Dialogs::config_ = nullptr;

// Runs the steps once the next modal run has started.
void whenModal(std::function<void()> steps) {
    // The call is made just before a modal call, so by the time the timer fires the box or dialog
    // already exists.
    QTimer::singleShot(0, std::move(steps));
}

QAbstractButton* boxButton(const QString& title) {
    // Searches the box that MessageBoxAlerts is showing right now, by button text. It returns
    // nullptr when no button matches, so callers should check before use.
    for (QAbstractButton* button : appkit::MessageBoxAlerts::currentBox()->buttons()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

TEST_F(Dialogs, ConfirmDeleteAsksInTheSingularOrThePluralAndNamesTheCount) {
    // Answers are used in order: the first alert gets 1 and confirms, the second gets 0 and
    // declines.
    scripted_->respondWith(1);
    scripted_->respondWith(0);
    EXPECT_TRUE(ConfirmDelete(1));
    EXPECT_FALSE(ConfirmDelete(2));
    const auto shown = scripted_->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].messageText, "Are you sure you want to delete selected item?");
    EXPECT_EQ(shown[1].messageText, "Are you sure you want to delete selected items?");
    EXPECT_EQ(shown[1].defaultButton, "OK");
    EXPECT_EQ(shown[1].alternateButton, "Cancel");
    EXPECT_EQ(shown[0].informativeText, "1 item will be deleted.");
    EXPECT_EQ(shown[1].informativeText, "2 items will be deleted.");
}

// MyAlert on message boxes, its checks on the manual clock.
TEST_F(Dialogs, AConditionAlreadyTrueEnablesTheButtonOneIntervalAfterShowing) {
    foundation::ManualClock clock;
    // Real message boxes replace the scripted presenter here, so the button's enabled state can be
    // read from the box itself.
    foundation::setAlertPresenter(std::make_shared<appkit::MessageBoxAlerts>(0.1));
    int checks = 0;
    access::MyAlert alert(QStringLiteral("Wait"), QStringLiteral("Continue"),
                          QStringLiteral("Cancel"), QString(), QString());
    // With an interval of 2.0, nothing has been checked at 1.9. At 2.1 the condition has run once,
    // returned true and enabled the button.
    alert.setDisableButtonTitle(QStringLiteral("Continue"), 2.0, [&] {
        ++checks;
        return true;
    });
    whenModal([&] {
        QAbstractButton* held = boxButton(QStringLiteral("Continue"));
        ASSERT_NE(held, nullptr);
        EXPECT_FALSE(held->isEnabled());
        clock.advance(1.9);
        EXPECT_FALSE(held->isEnabled());
        EXPECT_EQ(checks, 0);
        clock.advance(0.2);
        EXPECT_EQ(checks, 1);
        EXPECT_TRUE(held->isEnabled());
        clock.advance(10);
        EXPECT_EQ(checks, 1); // its first YES ended the checks
        held->click();
    });
    // Clicking the first title, Continue, ends the run with 1.
    EXPECT_EQ(alert.runModal(), 1);
}

TEST_F(Dialogs, ATitleOfNoButtonStillChecksUntilYes) {
    foundation::ManualClock clock;
    foundation::setAlertPresenter(std::make_shared<appkit::MessageBoxAlerts>(0.1));
    int checks = 0;
    access::MyAlert alert(QStringLiteral("Wait"), QStringLiteral("OK"), QString(), QString(),
                          QString());
    // No button is titled Continue, so OK stays enabled throughout. The condition returns true
    // only on its second call.
    alert.setDisableButtonTitle(QStringLiteral("Continue"), 1.0, [&] { return ++checks == 2; });
    whenModal([&] {
        EXPECT_TRUE(boxButton(QStringLiteral("OK"))->isEnabled());
        // Five intervals of 1.0 pass, but the count stops at 2 because the second check returned
        // true.
        clock.advance(5);
        EXPECT_EQ(checks, 2);
        boxButton(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(alert.runModal(), 1);
}

// Records forceStop calls. controller returns the address of owner, so notifications posted for
// this player can be filtered by that address.
struct FakePlayer : access::Player {
    QString path;
    bool playing = false;
    int forced = 0;
    int owner = 0; // stands for the pane's controller
    void stop() override {}
    void forceStop() override {
        ++forced;
        playing = false;
    }
    QString playFilePath() const override { return path; }
    bool isPlaying() const override { return playing; }
    foundation::NotificationObject controller() override { return &owner; }
};

TEST_F(Dialogs, OnlyThePlayerOfThatVeryFileStops) {
    FakePlayer player;
    player.path = QStringLiteral("/m/a.mp3");
    int told = 0;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The observer only hears notifications whose object is this player's owner.
    center.addObserver(this, MyPlayerCtl_StopButtonClick_Notification, &player.owner,
                       [&](const foundation::Notification&) { ++told; });
    stopPlayerWhenDelete(player, QStringLiteral("/m/a.mp3")); // paused: left alone
    player.playing = true;
    // A player that is playing but holds another path is not stopped.
    stopPlayerWhenDelete(player, QStringLiteral("/m/b.mp3"));
    EXPECT_EQ(player.forced, 0);
    // When the path matches and the player is playing, forceStop runs once and one stop-button
    // notification is posted.
    stopPlayerWhenDelete(player, QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(player.forced, 1);
    EXPECT_EQ(told, 1);
    // The lambda captures locals, so it must not remain registered after the test returns.
    center.removeObserver(this);
}

TEST_F(Dialogs, OneNotificationFromAWorkerClosesEveryLoadingSheet) {
    QWidget first;
    QWidget second;
    first.resize(600, 400);
    second.resize(600, 400);
    first.show();
    second.show();
    // Only weak pointers are kept. After the inner scope, the sheets live only through what
    // withParentWindow set up, so expiry shows each was released once closed.
    std::weak_ptr<LoadingSheetWinCtl> a;
    std::weak_ptr<LoadingSheetWinCtl> b;
    {
        auto sheet = LoadingSheetWinCtl::create();
        sheet->setMessage(QStringLiteral("正在读取设备内容，请稍候"));
        EXPECT_EQ(sheet->doubleValue(), 0.0);
        sheet->withParentWindow(&first);
        EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->window()->parentWidget(), &first);
        EXPECT_EQ(findOutlet<QLabel>(sheet->window(), "txtMessage_")->text(),
                  QStringLiteral("正在读取设备内容，请稍候"));
        a = sheet;
        auto other = LoadingSheetWinCtl::create();
        other->setMaxValue(10);
        other->setDoubleValue(4);
        EXPECT_EQ(findOutlet<QProgressBar>(other->window(), "indicator")->value(), 400);
        other->withParentWindow(&second);
        b = other;
    }
    ASSERT_FALSE(a.expired());
    ASSERT_FALSE(b.expired());
    EXPECT_TRUE(a.lock()->window()->isVisible());
    // The notification is posted from a thread other than the main one. The helper hands it to the
    // main thread, where the sheets close during the loop below.
    std::thread worker([] {
        postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                             ShouldEndLoadingSheet_Notification, nullptr);
    });
    worker.join();
    // Spins the main event loop until both sheets are released, failing if that takes longer than
    // the 5000 limit.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return a.expired() && b.expired(); }, 5000));
    // Closing a sheet also removes its dialog from the parent window.
    EXPECT_TRUE(first.findChildren<QDialog*>().isEmpty());
}

TEST_F(Dialogs, BackupConfirmationAndItsBox) {
    BackupDevicedialogboxCtl dialog;
    QDialog* window = dialog.window();
    whenModal([&] { findOutlet<QPushButton>(window, "continueBtn_")->click(); });
    // Continue answers 1, Cancel answers 0, and closing the window answers 0 too.
    EXPECT_EQ(dialog.runModalforApp(), 1);
    whenModal([&] { findOutlet<QPushButton>(window, "cancelBtn_")->click(); });
    EXPECT_EQ(dialog.runModalforApp(), 0);
    whenModal([&] {
        findOutlet<QCheckBox>(window, "checkBtn_")->click();
        window->close();
    });
    EXPECT_EQ(dialog.runModalforApp(), 0);
    // The ticked check box is stored in the defaults and survives the closed run. The next line
    // resets it so later runs start unticked.
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(CheckBackupDevice));
    foundation::UserDefaults::standardUserDefaults().setObject(false, CheckBackupDevice);
}

TEST_F(Dialogs, BackupDestinationLibraryFolderOrNothing) {
    velmora::testing::TempFolder folder;
    QFile plain(folder.file("file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // A path below a plain file cannot be a usable folder.
    const QString unwritable = folder.file("file/inside");
    QStringList answers;
    BackupDevicedialogboxCtl dialog;
    // The panel stub checks that it opens at the home folder. It returns queued answers in order,
    // and an empty string once the queue is empty, which stands for a cancelled panel.
    dialog.setOpenPanel([&](const QString& start) {
        EXPECT_EQ(start, QDir::homePath());
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    QDialog* destination = dialog.destinationWindow();
    auto* rows = findOutlet<QWidget>(destination, "desButton_");
    // Row 0 picks the fixed library answer. Row 1 opens the panel for a folder.
    const auto choose = [&](int row) {
        whenModal([=] {
            rows->findChild<QButtonGroup*>()->button(row)->setChecked(true);
            findOutlet<QPushButton>(destination, "desOKBun_")->click();
        });
    };
    choose(0);
    // Row 0 answers with a fixed name, not a path, and never opens the panel.
    EXPECT_EQ(dialog.runDesWinModalforApp(), QStringLiteral("iTunes"));

    // A folder that cannot be used brings the alert and the panel again; one that is not
    // there is named as missing.
    answers = {unwritable, folder.path()};
    choose(1);
    // The first, unusable answer raises one alert naming it and then reopens the panel. The second
    // answer, the temporary folder, is returned.
    EXPECT_EQ(dialog.runDesWinModalforApp(), folder.path());
    ASSERT_EQ(scripted_->shown().size(), 1u);
    EXPECT_TRUE(scripted_->shown()[0].messageText.contains(unwritable))
        << scripted_->shown()[0].messageText.toStdString();

    // Cancel in the panel, or in the dialog, answers nothing.
    answers.clear();
    choose(1);
    // An empty panel answer makes the whole call return a null string.
    EXPECT_TRUE(dialog.runDesWinModalforApp().isNull());
    whenModal([&] { findOutlet<QPushButton>(destination, "desCancelBtn_")->click(); });
    EXPECT_TRUE(dialog.runDesWinModalforApp().isNull());
}

TEST_F(Dialogs, TheFirstStartHintIsSkippedOnceTicked) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    int shown = 0;
    // Each show checks the hint's size and field geometry, sets the check box as asked and clicks
    // OK, which ends firstStartupAlert.
    const auto tickAndClose = [&](CustomAlert& alert, bool tick) {
        whenModal([&alert, &shown, tick] {
            ++shown;
            QDialog* window = alert.window();
            EXPECT_EQ(window->size(), QSize(530, 220));
            EXPECT_FALSE(findOutlet<QPushButton>(window, "otherButton_")->isVisible());
            EXPECT_EQ(findOutlet<QLabel>(window, "messageTextFieldPS_")->geometry(),
                      QRect(130, 40, 410, 50));
            auto* box = findOutlet<QCheckBox>(window, "dontShowAgain");
            EXPECT_EQ(box->text(), foundation::localizedString(QStringLiteral("下次不再提示")));
            EXPECT_EQ(box->geometry(), QRect(20, 175, 200, 30));
            box->setChecked(tick);
            findOutlet<QPushButton>(window, "OKButton_")->click();
        });
        alert.firstStartupAlert();
    };
    {
        CustomAlert alert;
        tickAndClose(alert, false);
        // Unticked leaves the key false. Ticking stores it as a real bool, not a number or a
        // string.
        EXPECT_FALSE(defaults.boolForKey(alertDisplayState));
        tickAndClose(alert, true);
        EXPECT_EQ(defaults.objectForKey(alertDisplayState).typeId(), QMetaType::Bool);
    }
    EXPECT_EQ(shown, 2);
    CustomAlert again;
    again.firstStartupAlert(); // returns at once: nothing to close it
    EXPECT_EQ(shown, 2);
    defaults.setObject(false, alertDisplayState); // the preferences' reset
    tickAndClose(again, false);
    EXPECT_EQ(shown, 3);
}

// The hint opens at every first start, with or without a player attached: its words must be
// true either way, and whole in their fields.
TEST_F(Dialogs, TheFirstStartHintSaysNothingUntrueWhenAPlayerIsAlreadyConnected) {
    // Resets the key so the hint is shown.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(false, alertDisplayState);
    CustomAlert alert;
    QString title;
    whenModal([&] {
        QDialog* window = alert.window();
        for (const char* name : {"messageTextFieldPS_", "messageTextField_"}) {
            auto* field = findOutlet<QLabel>(window, QString::fromLatin1(name));
            // If the wrapped text needs no more height than the label has at its current width,
            // the text is shown whole.
            EXPECT_LE(field->heightForWidth(field->width()), field->height()) << name;
        }
        title = findOutlet<QLabel>(window, "messageTextFieldPS_")->text();
        findOutlet<QPushButton>(window, "OKButton_")->click();
    });
    alert.firstStartupAlert();
    ASSERT_NE(title, QStringLiteral("首次启动提示(大字体)")) << "the shipped table is read";
    // A player may already be connected when the hint opens, so its title must not speak of
    // connecting.
    EXPECT_FALSE(title.contains(QLatin1String("connect"), Qt::CaseInsensitive))
        << title.toStdString();
}

} // namespace
} // namespace velmora::widgets
