// The folder list reads its folder off the main thread: a folder whose read is held leaves the
// window answering, and a search typed meanwhile applies to what the read finds; a folder of
// 60,000 files opens, is searched and cleared without any read on the main thread, and the
// search never reads the folder again.

#include "FrontUI/folders/folder_items.h"
#include "FrontUI/folders/folder_listview.h"
#include "FrontUI/folders/folder_test_support.h"
#include "FrontUI/folders/folder_thumbnails.h"
#include "FrontUI/folders/folder_view_ctl.h"

#include "platform/foundation/run_loop.h"
#include "support/longest_gap.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::folders {
namespace {

using foundation::runLoopUntil;
using testing::rowNames;
using testing::touch;

// Counts folder reads (and those on the main thread) and holds the read of one folder until
// released, or for three seconds at most, so that a read on the main thread stalls instead of
// hanging the test. What the readers touch outlives this, for a read still under way.
class Reads {
    struct State {
        QString held;
        std::atomic<int> reads{0}, onMain{0};
        std::mutex mutex;
        std::condition_variable cv;
        bool holding = false;
        bool released = false;
    };

public:
    explicit Reads(const QString& held = {}) : state_(std::make_shared<State>()) {
        state_->held = QDir::cleanPath(held);
        setFolderReadHook([state = state_](const QString& folder) {
            ++state->reads;
            if (QThread::currentThread() == qApp->thread())
                ++state->onMain;
            if (state->held.isEmpty() || QDir::cleanPath(folder) != state->held)
                return;
            std::unique_lock lock(state->mutex);
            state->holding = true;
            state->cv.wait_for(lock, std::chrono::seconds(3), [&] { return state->released; });
            state->holding = false;
        });
    }
    ~Reads() {
        release();
        setFolderReadHook(nullptr);
    }
    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->cv.notify_all();
    }
    bool holding() {
        std::lock_guard lock(state_->mutex);
        return state_->holding;
    }
    int reads() const { return state_->reads; }
    int onMain() const { return state_->onMain; }

private:
    std::shared_ptr<State> state_;
};

int rowOf(FolderListviewCtl* list, const QString& name) {
    return static_cast<int>(rowNames(list).indexOf(name));
}

// As a window system delivers it: a click, then a press that is a double click, released.
void doubleClickRow(FolderListviewCtl* list, int row) {
    CommonFolderListView* view = list->controlView();
    const QPoint point = view->visualRect(view->model()->index(row, 1)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point);
}

struct ShownPane {
    explicit ShownPane(const QString& start) {
        pane.setDisplay(0);
        pane.view()->resize(900, 600);
        pane.view()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
        pane.folderLoadNewPath(start);
    }
    FolderViewCtl pane{false};
};

TEST(FolderRead, AHeldReadLeavesTheWindowAnsweringAndTheSearchTypedMeanwhileApplies) {
    QTemporaryDir root;
    const QString held = root.filePath("held");
    for (const char* name : {"a.mp3", "b.mp3", "c.jpg"})
        touch(held + "/" + name);
    ShownPane shown(root.path());
    FolderListviewCtl* list = shown.pane.listCtl();
    ASSERT_TRUE(runLoopUntil([&] { return rowNames(list) == QStringList{"held"}; }, 5000));

    Reads reads(held);
    velmora::testing::LongestGap gap;
    doubleClickRow(list, rowOf(list, "held"));
    bool answered = false;
    QTimer::singleShot(50, [&] { answered = reads.holding(); });
    // The user types while the folder is still being read; a file lands meanwhile.
    QTest::keyClicks(shown.pane.searchField(), "MP3");
    touch(held + "/late.mp3");
    runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(answered) << "the window stood still " << gap.ms() << " ms on a held read";
    EXPECT_EQ(shown.pane.getCurDirectory(), held);

    reads.release();
    runLoopUntil([&] { return rowNames(list).size() == 3; }, 5000);
    EXPECT_EQ(rowNames(list), (QStringList{"a.mp3", "b.mp3", "late.mp3"}));
    EXPECT_EQ(reads.onMain(), 0);
}

TEST(FolderRead, TheThumbnailsScanAHeldFolderWhileTheWindowAnswersAndKeepTheRowChosen) {
    QTemporaryDir root;
    const QString held = root.filePath("held");
    for (const char* name : {"a.mp3", "b.mp3", "c.jpg"})
        touch(held + "/" + name);
    ShownPane shown(held);
    FolderListviewCtl* list = shown.pane.listCtl();
    ASSERT_TRUE(runLoopUntil([&] { return rowNames(list).size() == 3; }, 5000));
    CommonFolderListView* view = list->controlView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(1, 1)).center());

    Reads reads(held);
    bool answered = false;
    QTimer::singleShot(50, [&] { answered = reads.holding(); });
    shown.pane.iconView(1); // the main window's thumbnails button
    runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(answered) << "the window stood still while the thumbnails read the folder";

    reads.release();
    TNIKImageBrowserViewCtl* icons = shown.pane.iconCtl();
    runLoopUntil([&] { return icons->dataSource().images().size() == 3; }, 5000);
    EXPECT_EQ(icons->dataSource().images().size(), 3u);
    EXPECT_EQ(icons->controlView()->selectionIndexes(), QList<int>{1});
    EXPECT_EQ(reads.onMain(), 0);
}

TEST(FolderRead, SixtyThousandFilesOpenSearchAndClearWithoutReadingOnTheMainThread) {
    constexpr int kFiles = 60000;
    QTemporaryDir root;
    const QString big = root.filePath("big");
    ASSERT_TRUE(QDir().mkpath(big));
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray name =
            QFile::encodeName(big + QString("/song %1.mp3").arg(i, 5, 10, QChar('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ShownPane shown(root.path());
    FolderListviewCtl* list = shown.pane.listCtl();
    ASSERT_TRUE(runLoopUntil([&] { return rowNames(list) == QStringList{"big"}; }, 5000));

    Reads reads;
    velmora::testing::LongestGap gap;
    doubleClickRow(list, rowOf(list, "big"));
    ASSERT_TRUE(runLoopUntil([&] { return list->dataSource()->rowCount() == kFiles; }, 30000));
    runLoopUntil([] { return false; }, 50); // a stall shows on the next tick
    const long long openGap = gap.ms();
    const int readsToOpen = reads.reads();

    velmora::testing::LongestGap searching;
    QTest::keyClicks(shown.pane.searchField(), "song 12");
    ASSERT_TRUE(runLoopUntil([&] { return list->dataSource()->rowCount() == 1000; }, 10000));
    EXPECT_EQ(rowNames(list).front(), "song 12000.mp3");
    QTest::keyClick(shown.pane.searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shown.pane.searchField(), Qt::Key_Backspace);
    ASSERT_TRUE(runLoopUntil([&] { return list->dataSource()->rowCount() == kFiles; }, 10000));
    runLoopUntil([] { return false; }, 50);

    std::printf("longest main-thread gap: open %lld ms, search and clear %lld ms\n", openGap,
                searching.ms());
    EXPECT_EQ(reads.onMain(), 0);
    // The search is answered from the listing already read.
    EXPECT_EQ(reads.reads(), readsToOpen);
}

} // namespace
} // namespace velmora::folders
