// Playing from the folder pane by a double click: a pipe named like a song or a film is
// refused without the window standing still, and the file is looked at off the main thread.

#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_test_support.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "FrontUI/player/my_player.h"

#include "platform/foundation/run_loop.h"
#include "support/stress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace velmora::folders {
namespace {

using testing::AlertScope;

// Opens the pipe for writing now and then: a reader stuck in its open gets past it (and reads
// an empty pipe), so a build that still opens it blocking shows a long stall instead of a hang.
class PipeWriter {
public:
    // The worker thread starts at once but waits 1.5 s before its first try, then tries every 50
    // ms until done_ is set. A write-only open with O_NONBLOCK on a FIFO fails at once when no
    // reader has the pipe open. So each success means some reader was there, and it is counted.
    explicit PipeWriter(const QString& path)
        : path_(QFile::encodeName(path)), thread_([this] {
              std::this_thread::sleep_for(std::chrono::milliseconds(1500));
              while (!done_) {
                  const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ++readersFreed_;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    // Setting done_ before the join lets the loop end within one 50 ms sleep, so the destructor
    // never waits on an endless thread.
    ~PipeWriter() {
        done_ = true;
        thread_.join();
    }
    int readersFreed() const { return readersFreed_; }

private:
    QByteArray path_;
    std::atomic<bool> done_{false};
    std::atomic<int> readersFreed_{0};
    // Kept last: members start in declaration order, so path_, done_ and readersFreed_ already
    // exist when the thread's lambda first reads them.
    std::thread thread_;
};

// A linear scan of the data source's rows by name, giving -1 when none matches; the caller asserts
// a row was found.
int rowOf(FolderListviewCtl* list, const QString& name) {
    const auto& rows = list->dataSource()->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->name() == name)
            return static_cast<int>(i);
    return -1;
}

TEST(FolderPlay, APipeNamedLikeMediaIsRefusedWhileTheWindowAnswers) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FolderViewCtl pane(true);
    pane.setDisplay(0);
    pane.view()->resize(900, 500);
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));

    // The player's file check is wrapped so that every call is counted, and calls made on the
    // application's main thread are counted apart. The original is kept in real and put back after
    // the loop.
    std::atomic<int> checksOnMain{0}, checks{0};
    auto& check = player::protectedFileTest();
    const auto real = check;
    check = [&](const QString& path) {
        ++checks;
        if (QThread::currentThread() == qApp->thread())
            ++checksOnMain;
        return real(path);
    };

    // The same refusal is checked for a lower-case and an upper-case extension, with a new pipe
    // each time that is removed at the end of its turn.
    for (const char* const stem : {"x.m4a", "x.MP4"}) {
        const QString name = QString::fromLatin1(stem);
        SCOPED_TRACE(name.toStdString());
        const QString pipe = folder.filePath(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        pane.folderLoadNewPath(folder.path());
        FolderListviewCtl* list = pane.listCtl();
        ASSERT_TRUE(testing::waitForRows(list));
        const int row = rowOf(list, name);
        ASSERT_GE(row, 0);
        CommonFolderListView* view = list->controlView();
        // The target is the centre of the row's cell in column 1.
        const QPoint point = view->visualRect(view->model()->index(row, 1)).center();

        AlertScope alerts;
        PipeWriter writer(pipe);
        const int checksBefore = checks;
        // The timer fires every 5 ms, and each tick records the time since the previous one. A
        // main thread held up by the pipe shows as one long gap in longest.
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTurn.restart()); });
        sinceTurn.start();
        turns.start(5);
        // A click, a double click and a release, the order in which a window system delivers a
        // double click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point);
        // Waits up to 10 s for exactly one alert.
        EXPECT_TRUE(foundation::runLoopUntil([&] { return alerts.count() == 1; }, 10000));
        turns.stop();
        // Counts the time since the last tick, so a stall that lasts until the alert is not
        // missed.
        longest = std::max(longest, sinceTurn.elapsed());

        EXPECT_LT(longest, velmora::testing::kAnswersWithinMs) << "the window waited for the pipe";
        EXPECT_GT(checks, checksBefore);
        EXPECT_EQ(checksOnMain, 0) << "the file was looked at on the main thread";
        // A nonzero count means a reader had the pipe open at one of the writer's tries.
        EXPECT_EQ(writer.readersFreed(), 0) << "something opened the pipe to read it";
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts->shown()[0].messageText, "This item cannot be played.");
        QFile::remove(pipe);
    }
    check = real;
}

} // namespace
} // namespace velmora::folders
