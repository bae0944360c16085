// The four windows offscreen (named children, texts, the resume window's two layouts), and
// under a real X server a screenshot of the transfer window in the middle of a run.

#include "FrontUI/transfer/windows/windows.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/localization.h"
#include "window_fixture.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace velmora::testing {
namespace {

using appkit::findOutlet;

// Returns "<missing>" when no label has that name, so a missing outlet shows up as a distinct
// value in the failure message.
QString text(QWidget* w, const char* name) {
    auto* label = findOutlet<QLabel>(w, QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}
// The texts of one column from top to bottom; every row needs an item in that column.
QStringList column(QTableWidget* table, int col) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out.append(table->item(row, col)->text());
    return out;
}

class WindowsTest : public WindowTest {};

TEST_F(WindowsTest, TheTransferWindowShowsTheRun) {
    TransferAndConvertWindow window(*ctl);
    // Every named child must exist before the run starts.
    for (const char* name : {"animView_", "progress_", "statusText_", "unplugText_", "btnPause_",
                             "btnCancel_", "indicatorView_"})
        EXPECT_NE(findOutlet<QWidget>(&window, QString::fromLatin1(name)), nullptr) << name;
    // A 30 ms delay per add keeps the copy short but not instant.
    engineAccess->addDelayMs = 30;
    post({macToDevice("a.mp3"), macToDevice("b.mp3"), macToDevice("c.avi")});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), foundation::localizedString("Transfer"));
    EXPECT_TRUE(findOutlet<QPushButton>(&window, "btnCancel_")->isEnabled());
    // Pause stays hidden while copying.
    EXPECT_TRUE(findOutlet<QPushButton>(&window, "btnPause_")->isHidden());
    // After the copy finishes, c.avi goes on to conversion, and the checks below see the window in
    // that state.
    ASSERT_TRUE(finishTransfer());
    // Converting: pause shown, bar hidden, the hint about unplugging.
    EXPECT_FALSE(findOutlet<QPushButton>(&window, "btnPause_")->isHidden());
    EXPECT_TRUE(findOutlet<QProgressBar>(&window, "progress_")->isHidden());
    EXPECT_EQ(text(&window, "unplugText_"),
              foundation::localizedString("转换过程中可以拔掉设备。"));
    EXPECT_EQ(window.windowTitle(), foundation::localizedString("Convert"));
    // Clicking pause turns its text to Resume.
    findOutlet<QPushButton>(&window, "btnPause_")->click();
    EXPECT_EQ(findOutlet<QPushButton>(&window, "btnPause_")->text(),
              foundation::localizedString("Resume"));
}

// With no window manager to place them the windows would stand at the screen's corner.
TEST_F(WindowsTest, TheWindowsOpenInTheMiddleOfTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Shows the window and compares the centre of its frame, decorations included, with the centre
    // of the available screen, allowing 30 pixels on each axis. For example, a centre at (980,560)
    // against (960,540) is off by (20,20) and passes.
    const auto centred = [&](QWidget& window) {
        window.show();
        const QPoint off = window.frameGeometry().center() - screen.center();
        return std::abs(off.x()) <= 30 && std::abs(off.y()) <= 30;
    };
    TransferAndConvertWindow transfer(*ctl);
    EXPECT_TRUE(centred(transfer))
        << "transfer window at " << transfer.pos().x() << "," << transfer.pos().y();
    TransferNotCompletedWinCrl resumeLogic(win, defaults);
    IncompleteTransferWindow resume(resumeLogic);
    EXPECT_TRUE(centred(resume)) << "resume window";
    ConvertOverWaitForTransfer waitLogic(win, defaults);
    WaitForTransferWindow wait(waitLogic);
    EXPECT_TRUE(centred(wait)) << "wait window";
}

TEST_F(WindowsTest, TheFailedFilesWindowListsNamesAndKinds) {
    TransferFailedClueOnWnd logic;
    // The a.mp4 file is a video; e.xyz has an unknown kind, shown as "Unknow" exactly as the code
    // spells it.
    logic.orderOutWithAllTransferFailedFile({"a.mp4", "e.xyz"});
    std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
    auto* table = findOutlet<QTableWidget>(dialog.get(), "tableView_");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->horizontalHeaderItem(0)->data(Qt::UserRole).toString(), "fileName");
    EXPECT_EQ(table->horizontalHeaderItem(1)->data(Qt::UserRole).toString(), "fileKind");
    EXPECT_EQ(column(table, 1), (QStringList{"Video", "Unknow"}));
    // The label above the table shows the same headline the logic gives.
    EXPECT_EQ(text(dialog.get(), "textField_"), logic.headline());
    EXPECT_NE(findOutlet<QPushButton>(dialog.get(), "btnOK_"), nullptr);
}

TEST_F(WindowsTest, TheResumeWindowHasTwoLayouts) {
    TransferRecord records(defaults);
    // A record of one song to the Pod gives the layout with a title.
    records.write({macToDevice("song.mp3")}, kPodID, "Pod", "DNC_iPod_Classic");
    {
        TransferNotCompletedWinCrl logic(win, defaults);
        IncompleteTransferWindow window(logic);
        ASSERT_TRUE(logic.awakeFromNib());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(text(&window, "titleField_"), QStringLiteral("Pod"));
        auto* table = findOutlet<QTableWidget>(&window, "tableView_");
        EXPECT_EQ(column(table, 0), QStringList{"song.mp3"});
        // With a device title the table starts at x 240; the photo record below moves it to x 25.
        EXPECT_EQ(table->geometry().x(), 240);
        EXPECT_TRUE(findOutlet<QPushButton>(&window, "btnStart_")->isEnabled());
    }
    const QVariantMap photo{{"type", "Photos"}, {"path", "/photos/p.jpg"}, {"deviceID", kPodID}};
    // Writing again leaves one row, the photo, going to a folder rather than to a device.
    records.write({item(photo, toFolder(folder.path()))}, kPodID, "Pod", "DNC_iPod_Classic");
    TransferNotCompletedWinCrl logic(win, defaults);
    IncompleteTransferWindow window(logic);
    ASSERT_TRUE(logic.awakeFromNib());
    auto* table = findOutlet<QTableWidget>(&window, "tableView_");
    EXPECT_EQ(table->geometry().x(), 25);
    EXPECT_EQ(column(table, 1), QStringList{"Photo"});
    EXPECT_EQ(text(&window, "titleField_"), QString());
    // Its title is empty, and the title field is placed past x 5000.
    EXPECT_GT(findOutlet<QLabel>(&window, "titleField_")->geometry().x(), 5000);
}

TEST_F(WindowsTest, TheWaitWindowNamesTheDevice) {
    ConvertOverWaitForTransfer logic(win, defaults);
    WaitForTransferWindow window(logic);
    // A converted clip waiting for the device.
    QVariantMap done = macToDevice("clip.mp4");
    done.insert("converted", "converted");
    logic.handleWaitForTransfer(
        {{"Data", QVariantList{done}}, {"DeviceDB", QVariant::fromValue(pod)}});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(text(&window, "titleField_"), QStringLiteral("Pod"));
    EXPECT_TRUE(text(&window, "textField_").contains(QLatin1String("Pod")));
    EXPECT_EQ(column(findOutlet<QTableWidget>(&window, "tableView_"), 1), QStringList{"Video"});
    // Giving up hides the window and sends the clip to the Trash.
    findOutlet<QPushButton>(&window, "btnGiveUp_")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(win->trashed, QStringList{"clip.mp4"});
}

// The close box of either window decides nothing: no file goes to the Trash, the record
// stays for the next start, and the device-connect window is told to come up.
TEST_F(WindowsTest, TheCloseBoxesLeadOnAndKeepTheWork) {
    TransferRecord records(defaults);
    QVariantMap done = macToDevice("clip.mp4");
    done.insert("converted", "converted");
    records.write({done}, kPodID, "Pod", "DNC_iPod_Classic");
    // Counts the notifications sent under these two names.
    Collector movedOn{"TransferNotCompletedWinCrl_UserGiveUpRemainedFiles_Notification",
                      "ConvertOverWaitForTransfer_GiveUpTransfer_Notification"};
    {
        TransferNotCompletedWinCrl logic(win, defaults);
        IncompleteTransferWindow window(logic);
        ASSERT_TRUE(logic.awakeFromNib());
        ASSERT_TRUE(window.isVisible());
        // close returns true, so the window accepted the close, and the give-up notification is
        // sent exactly once.
        EXPECT_TRUE(window.close());
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(movedOn.count("TransferNotCompletedWinCrl_UserGiveUpRemainedFiles_Notification"),
                  1);
        // The buttons of a window already answered do nothing.
        findOutlet<QPushButton>(&window, "btnCancel_")->click();
    }
    // The record still holds its one entry for the next start.
    EXPECT_EQ(records.read().value("Data").toList().size(), 1);
    EXPECT_TRUE(win->trashed.isEmpty());

    ConvertOverWaitForTransfer logic(win, defaults);
    WaitForTransferWindow window(logic);
    logic.handleWaitForTransfer(
        {{"Data", QVariantList{done}}, {"DeviceDB", QVariant::fromValue(pod)}});
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(movedOn.count("ConvertOverWaitForTransfer_GiveUpTransfer_Notification"), 1);
    EXPECT_EQ(records.read().value("Data").toList().size(), 1);
    EXPECT_TRUE(win->trashed.isEmpty());
    // The clip stays on disk.
    EXPECT_TRUE(QFile::exists(folder.file("clip.mp4")));
}

// Distinct colours of the picture, to tell a drawn window from a blank one.
int colours(const QImage& image) {
    // Samples every second pixel in both directions, a quarter of the picture.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

TEST_F(WindowsTest, ScreenshotOfTheTransferWindowMidRun) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    pod = access::DeviceDB::create(kPodID, "Pod", "DNC_iPod_Nano_2_Blue");
    win->devices = {pod};
    TransferAndConvertWindow window(*ctl);
    engineAccess->addDelayMs = 400;
    QVariantList list;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
        list.append(macToDevice(QString::fromLatin1(name)));
    post(list);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return engineAccess->added.size() >= 2; }, 10000));
    // Lets the window paint for about 300 ms before the first shot.
    foundation::runLoopUntil([] { return false; }, 300);
    const auto shoot = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
    };
    const QImage first = shoot();
    // 450 ms is longer than one 400 ms add, so the run moves on between the two shots.
    foundation::runLoopUntil([] { return false; }, 450);
    const QImage second = shoot();
    const QString out = QStringLiteral(VELMORA_SCREENSHOT_DIR "/transfer_window_midrun.png");
    ASSERT_TRUE(first.save(out));
    // More than 20 distinct colours means the window was drawn and not left blank.
    EXPECT_GT(colours(first), 20);
    EXPECT_NE(first, second); // the files fly and the bar moves
    EXPECT_GT(findOutlet<QProgressBar>(&window, "progress_")->value(), 0);
    // Cancels and waits for the run to end before the fixture is torn down.
    mgr->cancelTransfer();
    finishTransfer();
}

} // namespace
} // namespace velmora::testing
