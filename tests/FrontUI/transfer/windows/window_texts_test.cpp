// What the transfer windows say and whether it can be read: every text whole at the font
// sizes of a desktop scaled 1.0, 1.25 and 1.5 times, nothing drawn over a button or over the
// moving files, counts with words, and the failed files with their reasons. Under a real X
// server the same windows are saved as screenshots.

#include "FrontUI/transfer/windows/windows.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/reason.h"
#include "platform/media/media_info.h"
#include "support/scoped_env.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>

namespace velmora::testing {
namespace {

using appkit::findOutlet;

// The labels of the window whose text is cut, or drawn over a button or another text.
QStringList unreadable(QWidget* window) {
    QStringList out;
    // Maps a child's rectangle into the window's coordinates so that widgets nested in different
    // layouts can be compared: a label at (10,5) inside a group at (20,40) becomes (30,45).
    const auto frame = [window](QWidget* w) {
        return QRect(w->mapTo(window, QPoint()), w->size());
    };
    // isVisibleTo judges visibility against the window and not the screen, so the check works
    // offscreen on a window that was never shown.
    QList<QWidget*> solid;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(window))
            solid.append(button);
    QList<QLabel*> labels;
    // Labels with no text are never reported, however small they are laid out.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && !label->text().isEmpty())
            labels.append(label);
    for (QLabel* label : labels) {
        // Each message starts with the object name and the quoted text so a failure says which
        // label is meant.
        const QString name = label->objectName() + QStringLiteral(" \"") + label->text() + '"';
        const QRect r = frame(label);
        // A wrapped label needs the height its text takes at the width it was given, and a plain
        // label needs its size hint. For example, a wrapped label 200 wide whose text takes three
        // 20-pixel lines gives 200x60, and if it was laid out 40 tall it is reported as needing
        // 200x60 in 200x40.
        const QSize need = label->wordWrap() ? QSize(r.width(), label->heightForWidth(r.width()))
                                             : label->sizeHint();
        if (need.height() > r.height() || need.width() > r.width())
            out << name + QStringLiteral(" needs %1x%2 in %3x%4")
                              .arg(need.width())
                              .arg(need.height())
                              .arg(r.width())
                              .arg(r.height());
        // The window's own rectangle sits at the origin, so any part of a label above, left, right
        // or below it is outside.
        if (!QRect(QPoint(), window->size()).contains(r))
            out << name + QStringLiteral(" reaches outside the window");
        // Any overlap with a visible button counts, even one pixel.
        for (QWidget* other : solid)
            if (r.intersects(frame(other)))
                out << name + QStringLiteral(" lies over ") + other->objectName();
        // Labels that show a pixmap are left out on either side. The name comparison reports each
        // overlapping pair once instead of twice, so two labels with the same object name are
        // never reported against each other.
        for (QLabel* other : labels)
            if (other != label && other->pixmap().isNull() && label->pixmap().isNull() &&
                r.intersects(frame(other)) && label->objectName() < other->objectName())
                out << name + QStringLiteral(" lies over ") + other->objectName();
    }
    // An empty list means every text of the window is readable.
    return out;
}

// Fixture for the tests below: it keeps the font the application had at the start and puts the
// transfer window into a copy or a conversion and out of it again.
class WindowTextsTest : public WindowTest {
protected:
    // The application font is global, so a scaled font would reach the following tests unless it
    // is put back before the base fixture tears down.
    void TearDown() override {
        QApplication::setFont(font_);
        WindowTest::TearDown();
    }
    // Scales from the saved font and not from the current one, so calls do not compound: 1.25 and
    // then 1.5 gives 1.5 times the start and not 1.875, and a 10 pt font becomes 15 pt.
    void scaleFont(double factor) {
        QFont font = font_;
        font.setPointSizeF(font_.pointSizeF() * factor);
        QApplication::setFont(font);
    }
    // Adds the "converted" key to a device item, in the form the wait window's data carries.
    QVariantMap converted(const QString& name) {
        QVariantMap r = macToDevice(name);
        r.insert("converted", "converted");
        return r;
    }
    // One failure per reason code, in this order; the first also carries detail text. The reason
    // column checks below expect exactly these rows in this order.
    static QList<FailedFile> threeFailures() {
        return {{"song.mp3", failureWords(kCopyFailed, "no space left on the device")},
                {"empty.avi", failureWords(kFailureEmptyFile)},
                {"locked.m4p", failureWords(kProved)}};
    }
    // The transfer window as it shows a copy of five songs under way.
    void copying() {
        // Each add takes 400 ms, so the copy of five songs is still under way when the window is
        // looked at.
        engineAccess->addDelayMs = 400;
        QVariantList list;
        for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
            list.append(macToDevice(QString::fromLatin1(name)));
        post(list);
        // Waits up to 10 s until at least two songs have been added, so the count shows a run in
        // the middle.
        ASSERT_TRUE(
            foundation::runLoopUntil([&] { return engineAccess->added.size() >= 2; }, 10000));
        // The condition is never true, so this just runs the event loop for about 100 ms and lets
        // the window lay out and paint its latest state.
        foundation::runLoopUntil([] { return false; }, 100);
    }
    // The transfer window as it shows a conversion at 40 per cent.
    void converting() {
        // Two videos are posted so that the converter has work and starts.
        post({macToDevice("clip.avi"), macToDevice("film.avi")});
        ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
        // Set only after the converter is seen running, so the 40 lands on a running conversion.
        conv->progress(40);
    }
    // Ends whatever run is going so the next block starts with none: it cancels the transfer,
    // waits for it to finish and stops a conversion that is still running.
    void endRun() {
        mgr->cancelTransfer();
        finishTransfer();
        if (conv->running())
            conv->cancelConvert();
    }

    // Captured when the fixture is built, before any test scales it.
    QFont font_ = QApplication::font();
};

// Runs the same checks once per desktop scale given below.
class WindowTextsAtScale : public WindowTextsTest, public ::testing::WithParamInterface<double> {};

TEST_P(WindowTextsAtScale, EveryTextIsWhole) {
    // Scaled before any window is built, so each layout is made with the larger font.
    scaleFont(GetParam());
    // Joins the problems into one string so that one comparison with "" prints all of them at
    // once.
    const auto check = [](QWidget* window) {
        return unreadable(window).join(QLatin1Char('\n')).toStdString();
    };
    {
        // Each window lives in its own block, so it is destroyed before the next one is built.
        TransferAndConvertWindow window(*ctl);
        copying();
        EXPECT_EQ(check(&window), "") << "copying";
        endRun();
    }
    {
        TransferAndConvertWindow window(*ctl);
        converting();
        EXPECT_EQ(check(&window), "") << "converting";
        endRun();
    }
    {
        TransferFailedClueOnWnd logic;
        // The failed-files window is checked with three rows and again with one, because the
        // headline differs for a single file.
        logic.orderOutWithFailedFiles(threeFailures());
        // Built with no parent and owned by the unique_ptr, which deletes it at the end of the
        // block or when reset.
        std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
        EXPECT_EQ(check(dialog.get()), "") << "failed files";
        logic.orderOutWithFailedFiles({threeFailures().first()});
        dialog.reset(buildTransferFailedWindow(logic, nullptr));
        EXPECT_EQ(check(dialog.get()), "") << "one failed file";
    }
    {
        ConvertOverWaitForTransfer logic(win, defaults);
        WaitForTransferWindow window(logic);
        // The long name checks that the file name still fits in the wait window.
        logic.handleWaitForTransfer({{"Data", QVariantList{converted("A long film name.mp4")}},
                                     {"DeviceDB", QVariant::fromValue(pod)}});
        EXPECT_EQ(check(&window), "") << "wait for the device";
    }
    {
        // Writes a record of an unfinished copy into the defaults; the resume window reads it when
        // awakeFromNib runs, and that call must succeed before the window is checked.
        TransferRecord(defaults).write({macToDevice("song.mp3")}, kPodID, "Pod",
                                       "DNC_iPod_Classic");
        TransferNotCompletedWinCrl logic(win, defaults);
        IncompleteTransferWindow window(logic);
        ASSERT_TRUE(logic.awakeFromNib());
        EXPECT_EQ(check(&window), "") << "resume";
    }
}

// Values 1.0, 1.25 and 1.5 correspond to desktops scaled by those factors.
INSTANTIATE_TEST_SUITE_P(DesktopScales, WindowTextsAtScale, ::testing::Values(1.0, 1.25, 1.5));

TEST_F(WindowTextsTest, AFailureReasonShowsItsCauseNotTheVolumePath) {
    // A path deep inside the folder's volume; the window must show only its last part.
    const QString path = folder.path() + "/volumes/Velmora Sample/iPod_Control/Music/F47/x.mp3";
    TransferFailedClueOnWnd logic;
    logic.orderOutWithFailedFiles(
        {{"Morning Light.mp3",
          failureWords(kCopyFailed,
                       QStringLiteral("cannot read \"%1\": it is not a regular file").arg(path))}});
    std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
    // Shown, and events processed, so that column widths and row heights are laid out before they
    // are measured.
    dialog->show();
    QCoreApplication::processEvents();
    auto* table = findOutlet<QTableWidget>(dialog.get(), "tableView_");
    // Column 2 holds the reason in this table.
    const QTableWidgetItem* reason = table->item(0, 2);
    EXPECT_EQ(reason->text(), "cannot read \"x.mp3\": it is not a regular file");
    // The tooltip repeats the text, so the full reason can be read even when the cell is narrow.
    EXPECT_EQ(reason->toolTip(), reason->text());
    // Wrapped in its column, the whole reason has room in its row.
    const QRect room(0, 0, table->columnWidth(2) - 8, 10000);
    const int needed =
        QFontMetrics(table->font()).boundingRect(room, Qt::TextWordWrap, reason->text()).height();
    EXPECT_GE(table->rowHeight(0), needed);
    EXPECT_EQ(unreadable(dialog.get()).join('\n').toStdString(), "");
}

TEST_F(WindowTextsTest, TheCopyCountSaysWhatItCounts) {
    TransferAndConvertWindow window(*ctl);
    copying();
    const QString status = findOutlet<QLabel>(&window, "statusText_")->text();
    // Requires two characters in a row that are neither digits, spaces nor slashes, so "2 / 5"
    // alone fails while "2 / 5 files" passes on "fi".
    EXPECT_TRUE(status.contains(QRegularExpression(QStringLiteral("[^\\d\\s/]{2}"))))
        << status.toStdString();
    endRun();
}

TEST_F(WindowTextsTest, TheCopyCountLeavesOutTheFilesThatDidNotArrive) {
    TransferAndConvertWindow window(*ctl);
    // Paths ending in "refused.mp3" come back with no identifier and a reason; every other path
    // comes back with identifier "1".
    engineAccess->answer = [](const QString& path) {
        if (path.endsWith(QLatin1String("refused.mp3")))
            return AddOutcome{std::nullopt, QStringLiteral("not a media file"), false};
        return AddOutcome{QStringLiteral("1"), {}, false};
    };
    QVariantList list;
    for (const char* name : {"1.mp3", "2 refused.mp3", "3.mp3", "4 refused.mp3", "5.mp3"})
        list.append(macToDevice(QString::fromLatin1(name)));
    post(list);
    const auto* status = findOutlet<QLabel>(&window, "statusText_");
    // From the list: three of five files arrive and the two named "refused" fail, so the expected
    // numbers are 3, 5 and 2.
    const QString expected = localizedFormat("已传输%d / %d个文件，%d个失败", {"3", "5", "2"});
    // The status changes as the run goes, so this waits up to 10 s for the final text rather than
    // reading it once.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return status->text() == expected; }, 10000))
        << status->text().toStdString();
    EXPECT_TRUE(finishTransfer());
}

TEST_F(WindowTextsTest, ThePercentageLeavesTheMovingFilesVisible) {
    // Drives the animation view alone, without a transfer, through the inputs it draws from.
    TransferAnimationView view;
    view.resize(440, 140);
    TransferWindowView inputs;
    inputs.visible = true;
    inputs.srcOffset = QPointF(-0.5, -0.04); // where a conversion places the computer
    // A blank percentage gives a picture of the dots with no number to compare against.
    inputs.percent = QStringLiteral(" ");
    view.setInputs(inputs);
    const QImage dots = view.grab().toImage();
    inputs.percent = QStringLiteral("100%");
    view.setInputs(inputs);
    const QImage shown = view.grab().toImage();
    // Without a visible difference, zero covered pixels would prove nothing.
    ASSERT_NE(dots, shown) << "the percentage is drawn";
    int dotPixels = 0, covered = 0;
    for (int y = 0; y < dots.height(); ++y)
        for (int x = 0; x < dots.width(); ++x) {
            const QColor c = dots.pixelColor(x, y);
            // A pixel counts as part of a moving dot when its blue exceeds its red by more than
            // 40. For example, (0,0,255) counts, while (200,200,220) does not.
            if (c.blue() > c.red() + 40) {
                ++dotPixels;
                // A dot pixel that changes once "100%" is drawn counts as covered by the text.
                covered += shown.pixel(x, y) != dots.pixel(x, y);
            }
        }
    // Guards against an empty count: if no dot pixel were found, zero covered would pass
    // vacuously.
    ASSERT_GT(dotPixels, 0);
    EXPECT_EQ(covered, 0);
}

TEST_F(WindowTextsTest, AnEmptyFileIsNamedAsFailedAndNotCountedAsAConversion) {
    // The file is cut to zero bytes before it is posted.
    QFile(file("empty.avi")).resize(0);
    const QString clip = file("clip.avi");
    post({item(mac(folder.file("empty.avi")), toDevice()), item(mac(clip), toDevice())});
    ASSERT_TRUE(foundation::runLoopUntil([&] { return conv->running(); }, 5000));
    // Only clip.avi becomes a conversion job, and the status counts one file to convert.
    EXPECT_EQ(conv->jobs.size(), 1);
    EXPECT_EQ(ctl->view().statusText,
              localizedFormat("有%d个文件需要转换，正在转换第%d个。", {"1", "1"}));
    // Advances the converter so the run can finish.
    conv->step();
    ASSERT_TRUE(finishTransfer());
    // The empty file is the only failure, and it carries the empty-file reason.
    ASSERT_EQ(ctl->tranferFailedWnd().rows().size(), 1);
    EXPECT_EQ(ctl->tranferFailedWnd().objectValue("fileName", 0), QStringLiteral("empty.avi"));
    EXPECT_EQ(ctl->tranferFailedWnd().objectValue("failureReason", 0),
              failureWords(kFailureEmptyFile));
}

// A run in which one song meets a full device, one is protected and one has gone: the
// failed-files window names each with its own reason.
TEST_F(WindowTextsTest, EachFailedFileOfARunCarriesItsReasonToTheWindow) {
    // gone.mp3 is named with folder.file rather than file, as the song that has gone.
    const QString full = file("full.mp3"), locked = file("locked.mp3");
    const QString gone = folder.file("gone.mp3");
    // The locked song is on the DRM list and is refused with no reason text, so the "protected"
    // expected below comes from the DRM list, not from the engine. The full song's refusal carries
    // its own text.
    engineAccess->drm = {locked};
    engineAccess->answer = [full, locked](const QString& path) {
        if (path == locked) // the device refuses it
            return AddOutcome{std::nullopt, {}, false};
        if (path == full)
            return AddOutcome{std::nullopt, QStringLiteral("no space left on the device"), true};
        return AddOutcome{QStringLiteral("1"), {}, false};
    };
    post({item(mac(locked), toDevice()), item(mac(gone), toDevice()), item(mac(full), toDevice())});
    ASSERT_TRUE(finishTransfer());
    // Waits up to 3 s for the failed-files window; the result is not asserted, and the reason
    // checks below decide the test.
    foundation::runLoopUntil([&] { return !failedShown.empty(); }, 3000);
    const TransferFailedClueOnWnd& shown = ctl->tranferFailedWnd();
    // Keyed by file name so the row order does not matter; a name that is missing reads as an
    // empty string and fails its check.
    std::map<QString, QString> reasons;
    for (int row = 0; row < shown.numberOfRowsInTableView(); ++row)
        reasons[shown.objectValue("fileName", row)] = shown.objectValue("failureReason", row);
    EXPECT_EQ(reasons["full.mp3"], QStringLiteral("no space left on the device"));
    EXPECT_EQ(reasons["locked.mp3"], QStringLiteral("protected"));
    EXPECT_EQ(reasons["gone.mp3"], QStringLiteral("file missing"));
}

TEST_F(WindowTextsTest, TheFailedFilesWindowHasATitleAndNamesEachReason) {
    TransferFailedClueOnWnd logic;
    logic.orderOutWithFailedFiles(threeFailures());
    std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
    EXPECT_FALSE(dialog->windowTitle().isEmpty());
    auto* table = findOutlet<QTableWidget>(dialog.get(), "tableView_");
    ASSERT_NE(table, nullptr);
    int reasonColumn = -1;
    // Finds the reason column by the key kept in its header's UserRole rather than by its
    // position; if no header has the key, reasonColumn stays -1 and the assertion below stops the
    // test.
    for (int col = 0; col < table->columnCount(); ++col)
        if (table->horizontalHeaderItem(col)->data(Qt::UserRole).toString() == "failureReason")
            reasonColumn = col;
    ASSERT_GE(reasonColumn, 0);
    // Rows follow threeFailures' order, and the first shows only the detail text given with the
    // copy-failed code.
    EXPECT_EQ(table->item(0, reasonColumn)->text(), QStringLiteral("no space left on the device"));
    EXPECT_EQ(table->item(1, reasonColumn)->text(), failureWords(kFailureEmptyFile));
    EXPECT_EQ(table->item(2, reasonColumn)->text(), failureWords(kProved));
    // One file is one file.
    logic.orderOutWithFailedFiles({threeFailures().first()});
    // With one failure, the headline must not say "1 files" but must still contain the count.
    EXPECT_FALSE(logic.headline().contains(QLatin1String("1 files")))
        << logic.headline().toStdString();
    EXPECT_TRUE(logic.headline().contains(QLatin1String("1"))) << logic.headline().toStdString();
}

// A user whose desktop speaks Chinese reads the failed-files window in Chinese: its column
// titles and the reason given for each file, not the English words they are keyed by.
TEST_F(WindowTextsTest, TheFailedFilesWindowSpeaksTheDesktopsLanguage) {
    // Sets LANGUAGE to Chinese for the windows built in this test.
    ScopedEnv language("LANGUAGE", "zh_CN");
    TransferFailedClueOnWnd logic;
    logic.orderOutWithFailedFiles({{"empty.avi", failureWords(kFailureEmptyFile)},
                                   {"locked.m4p", failureWords(kProved)},
                                   {"gone.mp3", failureWords(kFileLose)},
                                   {"odd.mp3", failureWords(QStringLiteral("no such code"))}});
    std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
    auto* table = findOutlet<QTableWidget>(dialog.get(), "tableView_");
    ASSERT_NE(table, nullptr);
    // No column title may be one of these English words.
    const QStringList english{"Name", "Kind", "Reason"};
    for (int col = 0; col < table->columnCount(); ++col)
        EXPECT_FALSE(english.contains(table->horizontalHeaderItem(col)->text()))
            << "column title left in English: "
            << table->horizontalHeaderItem(col)->text().toStdString();
    const QStringList reasons{"empty file", "protected", "file missing", "could not be copied"};
    ASSERT_EQ(table->rowCount(), reasons.size());
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_NE(table->item(row, table->columnCount() - 1)->text().toStdString(),
                  reasons[row].toStdString())
            << "reason left in English for " << table->item(row, 0)->text().toStdString();
}

// The causes the engines give, each a code with its values, read in Chinese beside the
// Chinese button: none left in English, none naming a path of the volume.
TEST_F(WindowTextsTest, EveryEnginesReasonIsReadInTheDesktopsLanguageWithoutAPath) {
    ScopedEnv language("LANGUAGE", "zh_CN");
    namespace why = foundation::reason;
    // The volume's path, which must not appear in any reason.
    const QString volume = folder.file("Pod");
    const QString full = file("full.mp3"), unsaved = file("unsaved.mp3");
    // The full song is refused for lack of space; the unsaved one because the database was not
    // saved, with a read-only cause nested inside.
    engineAccess->answer = [&](const QString& path) {
        if (path == full)
            return AddOutcome{std::nullopt, why::make(why::kNoSpace), true};
        if (path == unsaved)
            return AddOutcome{std::nullopt,
                              why::make(why::kDatabaseNotSaved, {why::make(why::kReadOnly)}),
                              false};
        return AddOutcome{QStringLiteral("1"), {}, false};
    };
    post({item(mac(full), toDevice()), item(mac(unsaved), toDevice())});
    ASSERT_TRUE(finishTransfer());
    foundation::runLoopUntil([&] { return !failedShown.empty(); }, 3000);
    // The two failures of the engine run are collected first, then the converter's reasons are
    // added after them.
    QList<FailedFile> failures;
    const TransferFailedClueOnWnd& run = ctl->tranferFailedWnd();
    for (int row = 0; row < run.numberOfRowsInTableView(); ++row)
        failures.append({run.objectValue("fileName", row), run.objectValue("failureReason", row)});
    ASSERT_EQ(failures.size(), 2);
    // What the converter and the device's library send back.
    for (const auto& [name, reason] :
         {std::pair{"clip.avi", why::make(why::kNoSpace)},
          std::pair{"cut.avi", why::make(why::kCutShort, {"12.5", "60.0"})},
          std::pair{"odd.avi", why::make(why::kUnreadableFormat)},
          std::pair{"long.avi", why::make(why::kNameTooLong)},
          std::pair{"broken.avi", why::make(why::kConvertFailed)}})
        failures.append({QString::fromLatin1(name), failureWords(kFailureConvert, reason)});
    TransferFailedClueOnWnd logic;
    logic.orderOutWithFailedFiles(failures);
    std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
    dialog->show();
    auto* table = findOutlet<QTableWidget>(dialog.get(), "tableView_");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), failures.size());
    // A text counts as Chinese when any one of its characters lies in U+4E00 to U+9FFF, the block
    // of CJK unified ideographs.
    const auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() < 0xA000; });
    };
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString shown = table->item(row, table->columnCount() - 1)->text();
        EXPECT_TRUE(chinese(shown))
            << table->item(row, 0)->text().toStdString() << ": " << shown.toStdString();
        // A slash would point to a path, and the literal "reason:" must not appear either.
        EXPECT_FALSE(shown.contains(u'/') || shown.contains(QLatin1String("reason:")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(volume)) << shown.toStdString();
    }
    // The player's own refusals, in the same tables.
    for (const char* english : {"This item cannot be played.", media::kEncryptedDiscMessage,
                                "This file is protected and cannot be played."})
        EXPECT_TRUE(chinese(foundation::localizedString(QString::fromLatin1(english)))) << english;
}

// Saved as "<window>_<scale>.png"; the scale is that of QT_SCALE_FACTOR.
TEST_F(WindowTextsTest, ScreenshotsOfEveryWindow) {
    // grabWindow needs a real window system, so the test only runs on the xcb platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    // A second device and its list replace the fixture's, so the screenshots show it.
    pod = access::DeviceDB::create(kPodID, "Pod", "DNC_iPod_Nano_2_Blue");
    setMovies(true);
    win->devices = {pod};
    // The scale only names the file; QT_SCALE_FACTOR itself does the scaling, and "1" is used when
    // it is unset.
    const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? qEnvironmentVariable("QT_SCALE_FACTOR")
                              : QStringLiteral("1");
    // Creates the whole directory chain if it is missing.
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    const auto save = [&](QWidget* window, const char* name) {
        window->show();
        // Lets the window map and paint for about 300 ms before it is grabbed.
        foundation::runLoopUntil([] { return false; }, 300);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        // A failed save fails the expectation, so a missing directory or bad path shows up.
        EXPECT_TRUE(shot.save(QStringLiteral(VELMORA_SCREENSHOT_DIR "/%1_%2.png")
                                  .arg(QString::fromLatin1(name), scale)));
    };
    {
        TransferAndConvertWindow window(*ctl);
        // Each window is photographed in the same state the readability test checks.
        copying();
        save(&window, "transfer_copying");
        endRun();
    }
    {
        TransferAndConvertWindow window(*ctl);
        converting();
        save(&window, "transfer_converting");
        endRun();
    }
    {
        TransferFailedClueOnWnd logic;
        logic.orderOutWithFailedFiles(threeFailures());
        std::unique_ptr<QDialog> dialog(buildTransferFailedWindow(logic, nullptr));
        save(dialog.get(), "failed_files");
    }
    {
        ConvertOverWaitForTransfer logic(win, defaults);
        WaitForTransferWindow window(logic);
        logic.handleWaitForTransfer(
            {{"Data", QVariantList{converted("clip.mp4"), converted("song.mp3")}},
             {"DeviceDB", QVariant::fromValue(pod)}});
        save(&window, "wait_for_device");
    }
    {
        TransferRecord(defaults).write({macToDevice("song.mp3"), macToDevice("clip.mp4")}, kPodID,
                                       "Pod", "DNC_iPod_Nano_2_Blue");
        TransferNotCompletedWinCrl logic(win, defaults);
        IncompleteTransferWindow window(logic);
        ASSERT_TRUE(logic.awakeFromNib());
        save(&window, "resume");
    }
}

} // namespace
} // namespace velmora::testing
