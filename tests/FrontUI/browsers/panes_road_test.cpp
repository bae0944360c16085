// Both panes on the real layers: a device volume written by libgpod and the library service.
// The sidebars list the categories, the track lists the tracks, and an edit made in the
// device's list reaches the device database, written while the window goes on answering.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/operations/device_volume_operations.h"
#include "FrontUI/access/source_writes.h"
#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/appkit/drag_data.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/identity.h"
#include "platform/volumes/eject.h"
#include "platform/volumes/workspace.h"
#include "support/gpod_device.h"
#include "support/held_gate.h"
#include "support/stress.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using namespace velmora::access;

// Drives the device and library browser panes against real storage and checks what edits, deletes
// and drops leave on disk, read back with the gpod reader, libgpod's parser or sqlite3 rather than
// through the panes. PanesRoad gives the helpers that bring a device's Music into a pane's track
// list and type into cells through the list's own editors. EditsOffTheMainThread installs
// HeldWrites as the source access, so each write waits at a gate while a 5 ms timer measures how
// long the main loop stops turning. DeletesOfManyTracks builds a device with libgpod and deletes
// through the context menu, and YearCell edits the library's Movies list. Every wait is a
// runLoopUntil poll, so queued work and notifications keep being delivered between checks.
class PanesRoad : public OperationsTest {
protected:
    // Shows the device's Music in the pane's track list, sized to show its rows.
    static void showList(browsers::DeviceViewCtl& pane, const QString& deviceID,
                         const QString& name, int rows, int height) {
        // The category database is filled in later, not by deviceChanged itself, so the view
        // switch below waits until getCategoryDB stops being null.
        pane.deviceChanged(DeviceDB::create(deviceID, name, QStringLiteral("S")));
        EXPECT_TRUE(
            foundation::runLoopUntil([&] { return pane.getCategoryDB() != nullptr; }, 20000));
        // A MacTabIndex of 0 moves the pane from the group grid to its track list, the same switch
        // the first test checks against kListMode.
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("MainWndCtl_DeviceDisplayToListViewNotification"), &pane,
            {{QStringLiteral("MacTabIndex"), 0}});
        auto* data = pane.listController()->dataSource();
        // The rows also arrive later; the caller's expected count doubles as the sign that the
        // list has finished loading.
        EXPECT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() == rows; }, 20000));
        // The caller's height (300 for three rows, 900 for twenty) keeps every row inside the
        // viewport, so visualRect gives a real point to click on each one.
        pane.listController()->view()->resize(700, height);
        pane.listController()->view()->show();
    }

    // Types text into a cell through its editor, opened as the user opens it (a click selects
    // the row, a click on the selected cell opens the editor), and presses Return.
    static void typeIntoCell(browsers::CommonListView* view, int row, const QString& column,
                             const QString& text) {
        // The cast relies on the view's model being a CommonListViewDataSource; the cell is then
        // found by its column title.
        auto* data = static_cast<browsers::CommonListViewDataSource*>(view->model());
        const QModelIndex cell = data->index(row, data->columnOf(column));
        // The editor of an earlier edit may not be gone yet.
        const auto openEditor = [view]() -> QLineEdit* {
            for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible())
                    return e;
            // Null means no editor is showing; a hidden line edit still waiting to be deleted does
            // not count.
            return nullptr;
        };
        // Typed into, it would take what is meant for the new one.
        foundation::runLoopUntil([&] { return openEditor() == nullptr; }, 5000);
        // Both clicks land on the middle of the cell, so the second one hits the cell the first
        // click selected.
        const QPoint at = view->visualRect(cell).center();
        // There are at most two clicks, and the loop stops as soon as an editor is visible. When
        // the first click opens nothing, its wait runs for the whole double-click interval plus
        // 300 ms. The second click therefore comes too late to be read as a double click.
        for (int click = 0; click < 2 && !openEditor(); ++click) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            foundation::runLoopUntil([&] { return openEditor() != nullptr; },
                                     QApplication::doubleClickInterval() + 300);
        }
        QLineEdit* editor = openEditor();
        // A fatal assertion inside this helper only returns from the helper, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        // keyClicks with an empty string types nothing, so clearing the cell takes a Delete on the
        // selected text instead.
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, text);
        // Return commits the editor, and the list hands the text on from there.
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Renames the track of the given row through the list's own editor (Return, type, Return).
    static void rename(browsers::CommonListView* view, int row, const QString& name) {
        // The row must be both focused and current so that Return opens the editor on that row's
        // name cell.
        view->setFocus();
        view->selectRow(row);
        QTest::keyClick(view, Qt::Key_Return);
        // findChild returns the first line edit it finds, so a previous editor still awaiting
        // deferred deletion could be picked instead; the tests flush DeferredDelete between
        // renames to prevent that.
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
    }
};

// Names are collected in the order the list shows them, not sorted; every row below rowCount is
// expected to have its item data.
QStringList rowNames(const browsers::CommonListViewDataSource& data) {
    QStringList names;
    for (int row = 0; row < data.rowCount(); ++row)
        names.append(data.rowItemData(row)->name());
    return names;
}

TEST_F(PanesRoad, BothPanesListAndEditTheDevice) {
    // An empty ID means the mount failed, and nothing after it could run.
    const QString deviceID = mountDevice(QStringLiteral("Trail"));
    ASSERT_FALSE(deviceID.isEmpty());
    // Each side's Music category ID is picked from its own category list, so the device and the
    // library are filled separately.
    const QString deviceMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, deviceID), ml::kMusic);
    const QString libraryMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), ml::kMusic);
    ASSERT_FALSE(deviceMusic.isEmpty());
    // The accented title has to come back exactly as "Río" in the row names checked further down.
    const QString song = mp3(QStringLiteral("a.mp3"), tagged("Río", "Banda", "Sur", "Folk"));
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(nullptr, deviceID, deviceMusic, song, {}));
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(
        nullptr, library, libraryMusic,
        mp3(QStringLiteral("b.mp3"), tagged("Lago", "Coro", "Norte", "Pop")), {}));

    browsers::DeviceViewCtl devicePane;
    browsers::iTunesViewCtl libraryPane;
    const DeviceDBPtr device =
        DeviceDB::create(deviceID, QStringLiteral("Trail"), QStringLiteral("Trail"));
    // The library pane's category list is reloaded before it is asked for its categories, so it
    // has a Music category to choose.
    libraryPane.getiTunesDB()->reloadCategoryList();
    libraryPane.iTunesDeviceDBGetCategory();
    devicePane.deviceChanged(device);
    // Both category databases appear later, and the two sides can finish in either order, so one
    // poll waits for both.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return devicePane.getCategoryDB() && libraryPane.getCategoryDB(); }, 20000));
    // The device sidebar's library group must list at least one category.
    EXPECT_GE(devicePane.sidebar()->dataSource()->rowCount(
                  devicePane.sidebar()->dataSource()->libraryGroup()),
              1);
    EXPECT_EQ(devicePane.getCategoryDB()->categoryKind(), ml::kMusic);
    EXPECT_EQ(libraryPane.getCategoryDB()->categoryKind(), ml::kMusic);

    // Music opens as the group grid: one album on each side.
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            // The device must show exactly its one album, "Sur"; for the library the test only
            // requires at least one.
            return devicePane.grids()->icons().arrData().size() == 1 &&
                   libraryPane.grids()->icons().arrData().size() >= 1;
        },
        20000));
    // The list/icon switches choose the track lists.
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The two panes listen for differently named notifications, and each notification is posted
    // with its own pane as the object.
    center.postNotificationName(QStringLiteral("MainWndCtl_DeviceDisplayToListViewNotification"),
                                &devicePane, {{QStringLiteral("MacTabIndex"), 0}});
    center.postNotificationName(QStringLiteral("MainWndCtl_MacDisplayToListViewNotification"),
                                &libraryPane, {{QStringLiteral("MacTabIndex"), 0}});
    // Checked right after posting without turning the loop, so the switch has to happen while the
    // notification is delivered.
    EXPECT_EQ(devicePane.getCurViewIndex(), browsers::kListMode);
    EXPECT_EQ(libraryPane.getCurViewIndex(), browsers::kListMode);

    // The track lists show the tracks of each side.
    auto* deviceData = devicePane.listController()->dataSource();
    // The library's data source is read now; its rows are filled in later, like the device's.
    auto* libraryData = libraryPane.listController()->dataSource();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return deviceData->rowCount() == 1 && libraryData->rowCount() >= 1; }, 20000));
    EXPECT_EQ(rowNames(*deviceData), QStringList{QStringLiteral("Río")});
    // The library may list more than this test's track, so only containment of "Lago" is checked.
    EXPECT_TRUE(rowNames(*libraryData).contains(QStringLiteral("Lago")));

    // An edit of the name goes to the device's database and comes back on the next read.
    const int nameColumn = deviceData->columnOf(QStringLiteral("Name"));
    // A column index below zero would mean the list has no Name column at all.
    ASSERT_GE(nameColumn, 0);
    // setData with EditRole is the same path an editor's commit takes into the model.
    ASSERT_TRUE(deviceData->setData(deviceData->index(0, nameColumn), QStringLiteral("Río Grande"),
                                    Qt::EditRole));
    // The write happens later, so the device's own track list is polled. A size of exactly one
    // also rules out the rename having added a second track.
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] {
            const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, deviceID, deviceMusic);
            return tracks && tracks->size() == 1 &&
                   tracks->first().name == QStringLiteral("Río Grande");
        },
        20000));
}

// Holds each track edit on its way to the source until the test lets it go (at most a few
// seconds), then writes it through the real layers: a device write as slow as the test wants.
class HeldWrites : public SourceAccess {
public:
    // Each override waits at the gate, makes the real write, and only then increments ended_. A
    // test that sees ended_ go up therefore knows the write has returned, whether the device took
    // it or refused it.
    bool modifyItemInCategory(const QString& deviceID, const QString& categoryID,
                              const QString& fileID, const QVariantMap& changes) override {
        gate_.wait();
        const bool written =
            SourceAccess::modifyItemInCategory(deviceID, categoryID, fileID, changes);
        ++ended_;
        return written;
    }
    // Playlist renames go through the same gate, so the sidebar tests can hold them just like
    // track edits.
    bool modifyCategory(const QString& deviceID, const QString& categoryID,
                        const QString& newName) override {
        gate_.wait();
        const bool written = SourceAccess::modifyCategory(deviceID, categoryID, newName);
        ++ended_;
        return written;
    }
    // Adding a playlist is held too; the dropped-playlist test depends on this to keep the
    // playlist from being made until release.
    std::optional<QVariantMap> addPlayList(const QString& deviceID, const QString& name) override {
        gate_.wait();
        auto added = SourceAccess::addPlayList(deviceID, name);
        ++ended_;
        return added;
    }
    // The tests treat a count of 1 here as the sign that a write has reached the source and is
    // waiting at the gate.
    int held() { return gate_.held(); }
    void release() { gate_.release(); }
    // This counter is atomic because the writes are expected off the main thread while the test
    // reads it from the main loop's polls.
    std::atomic<int> ended_{0};

private:
    // The timeout lets a write pass on its own after three seconds even if release is never
    // called.
    HeldGate gate_{std::chrono::seconds(3)};
};

class EditsOffTheMainThread : public PanesRoad {
protected:
    // The HeldWrites a test installed is cleared before the base teardown, so no write after this
    // test waits at its gate.
    void TearDown() override {
        setSourceAccess(nullptr);
        PanesRoad::TearDown();
    }

    // Track edits held on their way to the device until released.
    static std::shared_ptr<HeldWrites> holdWrites() {
        // The shared_ptr is given to setSourceAccess, and the caller keeps a copy to read held()
        // and ended_ and to call release.
        auto held = std::make_shared<HeldWrites>();
        setSourceAccess(held);
        return held;
    }

    // The device's track titles as its database file holds them, read afresh.
    static QStringList titlesOnDisk(const QString& volume) {
        // The file is opened afresh each time, so the result shows what the device really holds
        // and not what the application has cached. A failed open gives an empty list, and the sort
        // makes the comparison ignore track order.
        std::string error;
        const auto db = ml::gpod::Database::open(QFile::encodeName(volume).toStdString(), &error);
        QStringList titles;
        for (const ml::gpod::Track& t : db ? db->tracks() : std::vector<ml::gpod::Track>{})
            titles.append(QString::fromStdString(t.title));
        titles.sort();
        return titles;
    }

    // A device of three songs shown in the device pane's track list; its volume.
    QString showDevice(browsers::DeviceViewCtl& pane) {
        const QString deviceID = mountDevice(QStringLiteral("Slow"));
        const QString music =
            categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, deviceID), ml::kMusic);
        // All three songs share the album "Costa", which the album-list test opens by name.
        for (const char* title : {"Alba", "Brisa", "Cima"})
            EXPECT_TRUE(
                IM_ZUVW_AddItemInCategory(nullptr, deviceID, music,
                                          mp3(QString::fromLatin1(title) + QStringLiteral(".mp3"),
                                              tagged(title, "Banda", "Costa")),
                                          {}));
        // The flush puts the three tracks in the device's file before the pane reads it.
        EXPECT_TRUE(shared().flush(deviceID));
        // The list gets three rows in 300 pixels; HeldWrites is installed after this, so these
        // setup writes never wait at the gate.
        showList(pane, deviceID, QStringLiteral("Slow"), 3, 300);
        return sharedEnvironment->volumes.file(QStringLiteral("Slow"));
    }

    // The longest the main loop went without turning while act ran, until the held write
    // was under way and a while after.
    static qint64 longestStall(const std::function<void()>& act, HeldWrites& held) {
        // sinceTurn measures the gap between two timer ticks. The probe fires every 5 ms only
        // while the main loop is turning, so a blocked loop shows up as one long gap. Example: if
        // act blocks for 400 ms, the next tick restarts the timer at about 400, and longest
        // becomes 400.
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTurn.restart()); });
        sinceTurn.start();
        probe.start(5);
        act();
        // The measuring goes on until the write is actually waiting at the gate, so a stall
        // anywhere on the way there is counted.
        EXPECT_TRUE(foundation::runLoopUntil([&] { return held.held() == 1; }, 2000));
        // A further 200 ms catches the main loop stopping after the write has been handed off.
        foundation::runLoopUntil([] { return false; }, 200);
        probe.stop();
        // The time since the last tick is included as well, so a stall that was still going on
        // when the probe stopped is counted too.
        return std::max(longest, sinceTurn.elapsed());
    }

    // A device with the playlist "Ruta", shown in the device's sidebar; its volume.
    QString showPlaylist(browsers::DeviceCategoryCtl& sidebar) {
        const QString deviceID = mountDevice(QStringLiteral("Slow"));
        // The playlist is added and flushed before the sidebar is given the device, so its first
        // reload already finds "Ruta".
        EXPECT_TRUE(IM_ZUVW_AddPlayList(nullptr, deviceID, QStringLiteral("Ruta")));
        EXPECT_TRUE(shared().flush(deviceID));
        sidebar.setDeviceDB(
            DeviceDB::create(deviceID, QStringLiteral("Slow"), QStringLiteral("S")));
        sidebar.reload();
        auto* data = sidebar.dataSource();
        // The wait covers the reload finishing and exactly one playlist row existing; row 0 of
        // that group is the one renamed later.
        EXPECT_TRUE(foundation::runLoopUntil(
            [&] { return !sidebar.isReloading() && data->rowCount(data->playlistGroup()) == 1; },
            20000));
        sidebar.outlineView()->resize(300, 400);
        sidebar.outlineView()->show();
        return sharedEnvironment->volumes.file(QStringLiteral("Slow"));
    }

    // Renames the sidebar's first playlist through its own editor.
    static void renamePlaylist(browsers::DeviceCategoryCtl& sidebar, const QString& name) {
        browsers::BaseOutlineView* outline = sidebar.outlineView();
        // The first child of the playlist group is the only playlist, "Ruta".
        const QModelIndex row =
            sidebar.dataSource()->index(0, 0, sidebar.dataSource()->playlistGroup());
        outline->setCurrentIndex(row);
        // edit() opens the editor directly on that row, unlike the track list's rename, which gets
        // there through Return.
        outline->edit(row);
        auto* editor = outline->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The device's playlist names as its database file holds them.
    static QStringList playlistsOnDisk(const QString& volume) {
        std::string error;
        // A failed open gives an empty list, the same as a device with no playlists.
        const auto db = ml::gpod::Database::open(QFile::encodeName(volume).toStdString(), &error);
        QStringList names;
        for (const ml::gpod::Playlist& p :
             db ? db->playlists(false) : std::vector<ml::gpod::Playlist>{})
            names.append(QString::fromStdString(p.name));
        return names;
    }

    // What the view shows in the row's name cell.
    static QString shownName(browsers::CommonListView* view, int row) {
        auto* data = static_cast<browsers::CommonListViewDataSource*>(view->model());
        // The cell is read with data()'s default display role, so the result is the text the view
        // draws.
        return view->model()->index(row, data->columnOf(QStringLiteral("Name"))).data().toString();
    }
};

TEST_F(EditsOffTheMainThread, ARenameLeavesTheWindowAnsweringWhileTheDeviceIsWritten) {
    browsers::DeviceViewCtl pane;
    const QString volume = showDevice(pane);
    auto* view = pane.listController()->view();
    // Row order depends on how the list sorts its rows, so "Brisa" is looked up by name; -1 means
    // it is not shown.
    const int row = [&] {
        for (int r = 0; r < 3; ++r)
            if (shownName(view, r) == QStringLiteral("Brisa"))
                return r;
        return -1;
    }();
    ASSERT_GE(row, 0);
    // The gate is installed only after the device was set up, so only the rename's write is held.
    auto held = std::make_shared<HeldWrites>();
    setSourceAccess(held);

    // The rename's write must reach the gate while the main loop keeps turning.
    const qint64 longest =
        longestStall([&] { rename(view, row, QStringLiteral("Brisa del Sur")); }, *held);
    // The limit kAnswersWithinMs comes from the base fixture.
    EXPECT_LT(longest, kAnswersWithinMs) << "the window waited for the device write";
    // Nothing has been written yet, so the new name checked next comes from the list itself and
    // not from reading the device again.
    EXPECT_EQ(held->ended_, 0);
    EXPECT_EQ(shownName(view, row), QStringLiteral("Brisa del Sur"));

    // After release, the held write runs and ended_ becomes 1.
    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 1; }, 20000));
    // waitForSourceWrites(0) is polled through runLoopUntil, so the main loop keeps turning until
    // no source write is left outstanding.
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    // Updates queued by the finished write are delivered before the row is checked again, so the
    // new name must survive the device's answer.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownName(view, row), QStringLiteral("Brisa del Sur"));
    // Sorted titles: only "Brisa" changed on disk and the other two tracks are untouched.
    EXPECT_EQ(titlesOnDisk(volume), (QStringList{"Alba", "Brisa del Sur", "Cima"}));
}

TEST_F(EditsOffTheMainThread, ARefusedRenameIsPutBackAndTheUserIsTold) {
    browsers::DeviceViewCtl pane;
    const QString volume = showDevice(pane);
    auto* view = pane.listController()->view();
    // ScriptedAlerts records each alert it is given, so the test can check that the refusal was
    // reported.
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);
    auto held = std::make_shared<HeldWrites>();
    setSourceAccess(held);
    // The original name is what the row must show again after the write is refused.
    const QString before = shownName(view, 0);

    rename(view, 0, QStringLiteral("Nunca"));
    QCoreApplication::processEvents();
    // The write has to be held before the preferences change, so the device is checked only once
    // the write comes through.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->held() == 1; }, 2000));
    // Manual management is turned off on the device before the write comes: it is refused.
    writeFile(ml::devicePrefsPlistPath(volume), ml::devicePrefsPlist(false));
    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 1; }, 20000));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    // The row goes back to its old name some time after the refusal, so the check polls.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return shownName(view, 0) == before; }, 2000));
    EXPECT_TRUE(foundation::runLoopUntil([&] { return !alerts->shown().empty(); }, 2000));
    // The refused name must not appear anywhere in the device's titles.
    EXPECT_FALSE(titlesOnDisk(volume).contains(QStringLiteral("Nunca")));
    foundation::setAlertPresenter(nullptr);
}

TEST_F(EditsOffTheMainThread, TwoRefusedRenamesOfOneTrackShowWhatTheDeviceHolds) {
    browsers::DeviceViewCtl pane;
    const QString volume = showDevice(pane);
    auto* view = pane.listController()->view();
    const QString before = shownName(view, 0);
    const auto held = holdWrites();

    // The second rename is typed while the first is still on its way.
    rename(view, 0, QStringLiteral("Uno"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->held() == 1; }, 2000));
    // Without this flush, the second rename's findChild could return the first editor, which is
    // hidden but not yet deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the first editor
    rename(view, 0, QStringLiteral("Dos"));
    QCoreApplication::processEvents();
    // The list shows "Dos" at once, while both writes are still on their way.
    ASSERT_EQ(shownName(view, 0), QStringLiteral("Dos"));
    // Both writes pass the gate only after manual management is off, so the device refuses both of
    // them.
    writeFile(ml::devicePrefsPlistPath(volume), ml::devicePrefsPlist(false));
    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 2; }, 20000));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    // The extra 300 ms gives both refusals time to update the row.
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(titlesOnDisk(volume).contains(before));
    // If each refusal put back the value from just before its own edit, the second one would leave
    // "Uno", a name the device never took. The row must show what is on disk instead.
    EXPECT_EQ(shownName(view, 0), before) << "the row shows a name the device never took";
}

// Shows each alert as a window does: modally, the main loop turning until it is answered.
class ModalAlerts : public foundation::AlertPresenter {
public:
    // Each alert is kept open by turning the main loop for 400 ms, the way a modal dialog would.
    // If another alert begins during that time, open reaches 2 and stacked records it. The default
    // return is given as if the user had accepted.
    int runModal(const foundation::Alert&) override {
        ++shown;
        ++open;
        stacked = std::max(stacked, open);
        foundation::runLoopUntil([] { return false; }, 400);
        --open;
        return foundation::AlertDefaultReturn;
    }
    // shown counts every alert, open counts those running now, and stacked is the highest value
    // open has reached.
    int shown = 0, open = 0, stacked = 0;
};

TEST_F(EditsOffTheMainThread, EditsRefusedTogetherAreToldInOneMessage) {
    browsers::DeviceViewCtl pane;
    const QString volume = showDevice(pane);
    auto* view = pane.listController()->view();
    const auto alerts = std::make_shared<ModalAlerts>();
    foundation::setAlertPresenter(alerts);
    const auto held = holdWrites();

    // Each row gets its own rename. Deferred deletes are flushed after each one so the next rename
    // finds a fresh editor.
    for (int row = 0; row < 3; ++row) {
        rename(view, row, QStringLiteral("Nombre %1").arg(row));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The wait is for the first write to reach the gate; the device is switched to refuse before
    // any write comes through.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->held() == 1; }, 2000));
    writeFile(ml::devicePrefsPlistPath(volume), ml::devicePrefsPlist(false));
    held->release();
    // All three writes must have returned before the alerts are counted.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 3; }, 20000));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    // 1500 ms gives the three refusals time to each bring up an alert, if they were going to.
    foundation::runLoopUntil([] { return false; }, 1500);
    // stacked at 1 means no alert was opened inside another; shown at 1 means the three refusals
    // were reported in a single message.
    EXPECT_EQ(alerts->stacked, 1) << "messages were stacked over each other";
    EXPECT_EQ(alerts->shown, 1);
    foundation::setAlertPresenter(nullptr);
}

TEST_F(EditsOffTheMainThread, StarsGivenInTheAlbumListLeaveTheWindowAnswering) {
    browsers::DeviceViewCtl pane;
    const QString volume = showDevice(pane);
    browsers::iconListViewCtl list;
    list.view()->resize(700, 400);
    // The album list shares the pane's category database, so a rating set here is written to the
    // same device.
    list.setCategoryDB(pane.getCategoryDB());
    list.setViewKind(browsers::kAlbumView);
    list.setValueOfViewKind(QStringLiteral("Costa"));
    list.showCategory();
    // The list gets its rows later and says it is ready once isPreparing turns false.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !list.isPreparing(); }, 20000));
    list.view()->show();
    browsers::iconListTableView* table = list.tableView();
    // Row 0 must exist; its title is how the track is found on disk afterwards.
    ASSERT_TRUE(list.rowItemData(0));
    const QString title = list.rowItemData(0)->name();
    // A negative column index would mean the table has no Rating column.
    const int rating = table->rows()->columnOf(QStringLiteral("Rating"));
    ASSERT_GE(rating, 0);
    const QRect cell = table->visualRect(table->model()->index(0, rating));
    auto held = std::make_shared<HeldWrites>();
    setSourceAccess(held);

    // A click on the third of the five stars.
    const qint64 longest = longestStall(
        [&] {
            // With five stars of equal width across a cell of width w, the point x + w/2 falls
            // between 2w/5 and 3w/5, which is the third star.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(cell.x() + cell.width() / 2, cell.center().y()));
        },
        *held);
    EXPECT_LT(longest, kAnswersWithinMs) << "the window waited for the device write";
    EXPECT_EQ(held->ended_, 0);
    // Three stars show as 3.0 before anything has been written.
    EXPECT_DOUBLE_EQ(table->model()->index(0, rating).data().toDouble(), 3.0);

    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 1; }, 20000));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    std::string error;
    const auto db = ml::gpod::Database::open(QFile::encodeName(volume).toStdString(), &error);
    ASSERT_TRUE(db) << error;
    bool found = false;
    for (const ml::gpod::Track& t : db->tracks())
        if (QString::fromStdString(t.title) == title) {
            found = true;
            // libgpod stores ratings as stars times 20, so three stars is 60.
            EXPECT_EQ(t.rating, 60);
        }
    EXPECT_TRUE(found);
}

TEST_F(EditsOffTheMainThread, APlaylistRenamedInTheSidebarLeavesTheWindowAnswering) {
    // The same window-owned setup is used by the other sidebar tests.
    QWidget window; // owns the sidebar's view, as the main window does
    browsers::DeviceCategoryCtl sidebar(&window);
    const QString volume = showPlaylist(sidebar);
    auto* data = sidebar.dataSource();
    const auto held = holdWrites();

    const qint64 longest =
        longestStall([&] { renamePlaylist(sidebar, QStringLiteral("Ruta Nueva")); }, *held);
    EXPECT_LT(longest, kAnswersWithinMs) << "the window waited for the device write";
    EXPECT_EQ(held->ended_, 0);
    // The sidebar shows the new name while the write is still held.
    EXPECT_EQ(data->index(0, 0, data->playlistGroup()).data().toString(),
              QStringLiteral("Ruta Nueva"));

    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 1; }, 20000));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    // On failure, the message lists the playlist names the device holds.
    EXPECT_TRUE(playlistsOnDisk(volume).contains(QStringLiteral("Ruta Nueva")))
        << playlistsOnDisk(volume).join(", ").toStdString();
}

TEST_F(EditsOffTheMainThread, TwoRefusedRenamesOfAPlaylistShowWhatTheDeviceHolds) {
    QWidget window; // owns the sidebar's view, as the main window does
    browsers::DeviceCategoryCtl sidebar(&window);
    const QString volume = showPlaylist(sidebar);
    auto* data = sidebar.dataSource();
    const auto held = holdWrites();

    // The second name is typed while the first is still on its way.
    renamePlaylist(sidebar, QStringLiteral("Uno"));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->held() == 1; }, 2000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the first editor
    // With the first editor gone, renamePlaylist's findChild can only find the editor for the
    // second name.
    ASSERT_EQ(sidebar.outlineView()->viewport()->findChild<QLineEdit*>(), nullptr);
    renamePlaylist(sidebar, QStringLiteral("Dos"));
    QCoreApplication::processEvents();
    // The sidebar shows "Dos" at once, before either write comes through.
    ASSERT_EQ(data->index(0, 0, data->playlistGroup()).data().toString(), QStringLiteral("Dos"));
    writeFile(ml::devicePrefsPlistPath(volume), ml::devicePrefsPlist(false));
    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->ended_ == 2; }, 20000));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    // The extra 300 ms gives both refusals time to restore the row.
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(playlistsOnDisk(volume).contains(QStringLiteral("Ruta")));
    // As with the tracks, the row must end on the name on disk, not the "Uno" the second edit
    // replaced.
    EXPECT_EQ(data->index(0, 0, data->playlistGroup()).data().toString(), QStringLiteral("Ruta"))
        << "the sidebar shows a name the device never took";
}

TEST_F(EditsOffTheMainThread, APlaylistDroppedOnTheSidebarIsMadeWhileTheWindowAnswers) {
    const QString deviceID = mountDevice(QStringLiteral("Slow"));
    const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Slow"));
    QWidget window; // owns the sidebar's view, as the main window does
    browsers::DeviceCategoryCtl sidebar(&window);
    sidebar.setDeviceDB(DeviceDB::create(deviceID, QStringLiteral("Slow"), QStringLiteral("S")));
    sidebar.reload();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !sidebar.isReloading(); }, 20000));
    browsers::BaseOutlineView* outline = sidebar.outlineView();
    outline->resize(300, 400);
    outline->show();
    std::vector<QVariantList> sent;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Each transfer notification's kData list is kept, which shows whether a copy into the
    // playlist was started and where it was aimed.
    center.addObserver(this, QString::fromLatin1(transfer::kTransferDataNotification), nullptr,
                       [&](const foundation::Notification& n) {
                           sent.push_back(n.userInfo.value(transfer::kData).toList());
                       });
    // The gate is installed only after the mount, so only the playlist's creation is held.
    auto held = std::make_shared<HeldWrites>();
    setSourceAccess(held);

    // A whole playlist of the library dropped below the sidebar's rows.
    const QVariantMap item{{"type", "iTunes"},
                           {"fileID", "0123456789ABCDEF"},
                           {"playlistName", "Viaje"},
                           {"viewKind", "left"},
                           {"deviceID", library}};
    appkit::TransferMimeData mime;
    mime.setTransferItems({item});
    // In the 300 by 400 view, the point (5, 390) lies below the sidebar's rows.
    const QPoint below(5, 390);
    const qint64 longest = longestStall(
        [&] {
            // The drag enter is sent first, so the view has accepted the drag before the drop
            // reaches it.
            QDragEnterEvent enter(below, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(outline->viewport(), &enter);
            QDropEvent drop(QPointF(below), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(outline->viewport(), &drop);
            EXPECT_TRUE(drop.isAccepted());
        },
        *held);
    EXPECT_LT(longest, kAnswersWithinMs) << "the window waited for the device write";
    // No transfer is announced while the playlist's creation is held, so the copy waits until the
    // playlist exists.
    EXPECT_TRUE(sent.empty());

    held->release();
    // After release, the playlist is made, and then the transfer notification is posted.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !sent.empty(); }, 20000));
    center.removeObserver(this);
    // One dropped item gives one transfer entry.
    ASSERT_EQ(sent.front().size(), 1);
    // The entry's dstDict carries the category ID of the playlist just created on the device.
    const QString playlist =
        sent.front().front().toMap().value("dstDict").toMap().value("categoryID").toString();
    std::string error;
    const auto db = ml::gpod::Database::open(QFile::encodeName(volume).toStdString(), &error);
    ASSERT_TRUE(db) << error;
    bool found = false;
    for (const ml::gpod::Playlist& p : db->playlists(false))
        if (p.name == "Viaje") {
            found = true;
            // The device's persistent ID in printed form is compared with the notification's ID in
            // upper case.
            EXPECT_EQ(ml::formatPersistentID(p.id), playlist.toUpper());
        }
    EXPECT_TRUE(found);
}

TEST_F(EditsOffTheMainThread, AnEditStillOnItsWayIsWrittenBeforeTheDeviceIsEjected) {
    browsers::DeviceViewCtl pane;
    const QString volume = showDevice(pane);
    auto* view = pane.listController()->view();
    const QString before = shownName(view, 0);
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);
    // The volume as the unmount finds it.
    QStringList atUnmount;
    // This flag is set inside the unmount callback and read with load() in the wait below.
    std::atomic<bool> unmounted{false};
    DeviceDBManager ejecting(
        volumes::workspaceNotificationCenter(),
        [&](const QString&) {
            // The disk is read when the unmount is asked for, which shows whether the held rename
            // was written before it.
            atUnmount = titlesOnDisk(volume);
            unmounted = true;
            // Returning false with a message refuses the unmount, so the volume stays mounted for
            // the rest of the test.
            return volumes::UnmountResult{false, QStringLiteral("kept for the test")};
        },
        {});
    auto held = std::make_shared<HeldWrites>();
    setSourceAccess(held);

    rename(view, 0, QStringLiteral("Último"));
    // The rename must be waiting at the gate before the eject is asked for.
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->held() == 1; }, 2000));
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kMainWndCtlEjectCurrentDeviceNotification), this,
        {{QStringLiteral("DeviceID"), pane.getCategoryDB()->deviceID()}});
    // The eject gets 300 ms to start while the rename is still held.
    foundation::runLoopUntil([] { return false; }, 300);
    held->release();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return unmounted.load(); }, 20000));
    // The new name being on disk at unmount means the eject waited for the held write to finish.
    EXPECT_TRUE(atUnmount.contains(QStringLiteral("Último"))) << atUnmount.join(", ").toStdString();
    EXPECT_FALSE(atUnmount.contains(before));
    // Any late answer from the refused unmount is delivered before the alert presenter is cleared.
    foundation::runLoopUntil([] { return false; }, 300);
    foundation::setAlertPresenter(nullptr);
}

// Deletes from the device's track list: a device written by libgpod alone, rows chosen with the
// mouse, the context menu's Delete, and the outcome read back by libgpod's parser.
class DeletesOfManyTracks : public PanesRoad {
protected:
    // The current device and the alert presenter are cleared so the next test starts without them.
    void TearDown() override {
        DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        foundation::setAlertPresenter(nullptr);
        PanesRoad::TearDown();
    }

    // Shows a device of `count` libgpod tracks in the pane's track list, set to manual
    // management unless asked not to (then without preference files); its volume.
    QString showGpodDevice(browsers::DeviceViewCtl& pane, int count, bool manual = true) {
        const QString volume = sharedEnvironment->volumes.file(QStringLiteral("Shelf"));
        // The volume is added to the fixture's mounted list.
        mounted.append(volume);
        // The device is described without preference files; setManual adds them below unless
        // manual is false.
        const gpod::Device device = gpod::withoutPreferences(count);
        const auto written = gpod::makeDevice(
            QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), "Shelf", device);
        // Each written track is paired with its description. A failed write leaves made empty, and
        // the count check below catches that.
        made = written ? gpod::madeTracks(device, *written) : std::vector<gpod::MadeTrack>{};
        EXPECT_EQ(int(made.size()), count);
        if (manual)
            setManual(volume);
        // The manager reloads so it finds the newly written volume; the device's ID is then found
        // by matching the volume path.
        DeviceDBManager::defaultDeviceDBManager().reload();
        for (const ml::SourceInfo& s : shared().sources())
            if (s.volumePath == QFileInfo(volume).absoluteFilePath())
                deviceID = s.persistentID.toLower();
        EXPECT_FALSE(deviceID.isEmpty());
        // The device the device manager lists once plugged, made current as choosing it does.
        DeviceMgr& devices = DeviceMgr::defaultDeviceMgr();
        // Choosing a device makes it the manager's current one; the loop does the same for the
        // listed entry with this ID.
        devices.reload();
        for (const DeviceDBPtr& listed : devices.deviceDBArray())
            if (listed->deviceID() == deviceID)
                devices.setCurDeviceDB(listed);
        EXPECT_NE(devices.curDeviceDB(), nullptr) << "the device manager does not list the device";
        showList(pane, deviceID, QStringLiteral("Shelf"), count, 900);
        // The delete confirmation always answers yes, so no dialog stops the delete.
        pane.listController()->setConfirmDelete([](int) { return true; });
        return volume;
    }

    // Clicks the first row and shift-clicks the last, then Delete in the context menu; waits
    // until the list has settled. The names of the rows chosen go to chosen.
    static void deleteRows(browsers::CommonListViewCtl& ctl, int first, int last,
                           QStringList* chosen = nullptr) {
        browsers::CommonListView* view = ctl.view();
        const auto at = [&](int row) {
            // Rows are clicked in column 1, in the middle of the cell.
            return view->visualRect(ctl.dataSource()->index(row, 1)).center();
        };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(first));
        // The click and shift-click select a range that includes both ends: rows 3 to 14 make 12
        // rows.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(last));
        // The names are read while the selection holds, before the delete removes the rows.
        if (chosen)
            for (int row : view->selectedRowIndexes())
                chosen->append(ctl.dataSource()->rowItemData(row)->name());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at(last),
                                    view->viewport()->mapToGlobal(at(last)));
        // The context menu event is delivered at once, at the last row, where the selection ends.
        QCoreApplication::sendEvent(view->viewport(), &menuEvent);
        QMenu* menu = view->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        QAction* remove = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Delete"))
                remove = action;
        ASSERT_NE(remove, nullptr);
        // The menu is hidden and Delete is triggered directly, in place of a click inside the
        // menu.
        menu->hide();
        remove->trigger();
        // Deleting runs until isDeleting turns false, which can take up to 30 s; another 100 ms
        // lets the list settle afterwards.
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !ctl.isDeleting(); }, 30000));
        foundation::runLoopUntil([] { return false; }, 100);
    }

    std::vector<QString> titlesOnDisk(const QString& volume, bool* allFiles) const {
        // The device is read back by libgpod's parser, not by the application.
        const gpod::ReadBack listed = gpod::readDevice(QFile::encodeName(volume).toStdString());
        EXPECT_TRUE(listed.ok);
        std::vector<QString> titles;
        *allFiles = true;
        // allFiles stays true only if every track listed still has its file; a device with no
        // tracks leaves it true.
        for (const gpod::ReadTrack& t : listed.tracks) {
            titles.push_back(QString::fromStdString(t.title));
            *allFiles = *allFiles && t.fileExists;
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    // Titles of made tracks from index from up to but not including to, sorted like the other
    // lists so they can be compared.
    std::vector<QString> madeTitles(int from, int to) const {
        std::vector<QString> titles;
        for (int i = from; i < to; ++i)
            titles.push_back(QString::fromStdString(made[std::size_t(i)].title));
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    static QStringList shownTitles(const browsers::CommonListViewDataSource& data) {
        QStringList names = rowNames(data);
        names.sort();
        return names;
    }

    std::vector<gpod::MadeTrack> made;
    QString deviceID;
};

TEST_F(DeletesOfManyTracks, TheRowsChosenLeaveTheDeviceInOneWrite) {
    browsers::DeviceViewCtl pane;
    const QString volume = showGpodDevice(pane, 20);
    auto* data = pane.listController()->dataSource();
    QStringList kept = rowNames(*data);
    // Each database put in place is a rename onto its name.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(
                  watch,
                  QFile::encodeName(volume + QStringLiteral("/iPod_Control/iTunes")).constData(),
                  IN_MOVED_TO),
              0);

    QStringList chosen;
    ASSERT_NO_FATAL_FAILURE(deleteRows(*pane.listController(), 3, 14, &chosen));
    ASSERT_EQ(chosen.size(), 12);

    int writes = 0;
    // The buffer is aligned so inotify_event headers can be read straight out of it.
    alignas(inotify_event) char events[8192];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* p = events; p < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // Only events that carry a name, and whose name is "iTunesDB", count as a database
            // being put in place.
            writes += e->len && QByteArray(e->name) == "iTunesDB";
            // Each event takes up its header plus len bytes of name, which is how far to move to
            // the next event.
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    // The twelve deleted rows must have been written to the device in one go.
    EXPECT_EQ(writes, 1);
    for (const QString& gone : std::as_const(chosen))
        kept.removeOne(gone);
    kept.sort();
    EXPECT_EQ(shownTitles(*data), kept);
    bool allFiles = false;
    const std::vector<QString> onDisk = titlesOnDisk(volume, &allFiles);
    EXPECT_EQ(QStringList(onDisk.begin(), onDisk.end()), kept);
    EXPECT_TRUE(allFiles);
    int filesLeft = 0;
    for (const gpod::MadeTrack& t : made)
        filesLeft += QFileInfo::exists(QString::fromStdString(t.file));
    // Of 20 files made, the 12 deleted tracks' files are gone, which leaves 8.
    EXPECT_EQ(filesLeft, 8);
}

TEST_F(DeletesOfManyTracks, ADeleteTheDeviceRefusesKeepsTheRowsAndSaysSo) {
    browsers::DeviceViewCtl pane;
    const QString volume = showGpodDevice(pane, 10);
    auto* data = pane.listController()->dataSource();
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);
    // No new database can be put beside the old one.
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB.new/x")));

    // Rows 2 to 6 are five tracks.
    ASSERT_NO_FATAL_FAILURE(deleteRows(*pane.listController(), 2, 6));

    // All ten rows stay in the list after the refused delete.
    EXPECT_EQ(data->rowCount(), 10);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !alerts->shown().empty(); }, 5000));
    // The message must mention the count of tracks that could not be deleted, five.
    EXPECT_TRUE(alerts->shown().front().messageText.contains(QStringLiteral("5")))
        << alerts->shown().front().messageText.toStdString();
    bool allFiles = false;
    // The device still holds all ten tracks and their files.
    EXPECT_EQ(titlesOnDisk(volume, &allFiles), madeTitles(0, 10));
    EXPECT_TRUE(allFiles);
    // The blocking directory is removed so the volume can be cleaned up.
    QDir(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB.new")).removeRecursively();
}

// A device as libgpod leaves it, without preference files: a rename typed in its track list
// makes them, flag off as the device's own software does, and is refused saying why; once the
// device is set to manual management the same rename is saved.
TEST_F(DeletesOfManyTracks, AnEditOnADeviceWithoutPreferenceFilesSaysWhyThenIsSaved) {
    browsers::DeviceViewCtl pane;
    const QString volume = showGpodDevice(pane, 3, false);
    auto* view = pane.listController()->view();
    // The window is shown so the clicks of typeIntoCell reach the list.
    view->window()->resize(900, 600);
    view->window()->show();
    auto* data = pane.listController()->dataSource();
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);
    const QString before = data->rowItemData(0)->name();
    const auto nameShown = [&] {
        return data->index(0, data->columnOf(QStringLiteral("Name"))).data().toString();
    };
    bool allFiles = false;

    // LANGUAGE is saved here and set back after the loop. The same refusal is checked in English
    // and in Chinese.
    const QByteArray language = qgetenv("LANGUAGE");
    for (const char* told : {"en", "zh_CN"}) {
        qputenv("LANGUAGE", told);
        // Counting alerts first lets the wait spot the alert this edit raises.
        const std::size_t alertsBefore = alerts->shown().size();
        ASSERT_NO_FATAL_FAILURE(
            typeIntoCell(view, 0, QStringLiteral("Name"), QStringLiteral("Nuevo")));
        ASSERT_TRUE(
            foundation::runLoopUntil([&] { return alerts->shown().size() > alertsBefore; }, 20000))
            << told;
        const foundation::Alert alert = alerts->shown().back();
        const bool chinese = QByteArray(told) == "zh_CN";
        EXPECT_EQ(alert.messageText, chinese ? QStringLiteral("无法保存此更改。")
                                             : QStringLiteral("The change could not be saved."));
        // The reason about manual management is expected in English in both languages.
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("not set to manual management")))
            << alert.informativeText.toStdString();
        EXPECT_TRUE(alert.informativeText.contains(
            chinese ? QStringLiteral("该项目已恢复") : QStringLiteral("The item shows again")))
            << alert.informativeText.toStdString();
        // The row goes back to the name the device holds.
        EXPECT_TRUE(foundation::runLoopUntil([&] { return nameShown() == before; }, 5000));
    }
    qputenv("LANGUAGE", language);
    // The first refused edit left the preference file on the volume.
    EXPECT_TRUE(QFileInfo::exists(ml::devicePrefsPlistPath(volume)));
    EXPECT_EQ(titlesOnDisk(volume, &allFiles), madeTitles(0, 3));

    // As the manual-management question's Continue does.
    ASSERT_TRUE(IM_ZUV_MakeDeviceSupportManuallyManage(deviceID));
    // From here, any new alert would mean the edit was refused again.
    const std::size_t refused = alerts->shown().size();
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(view, 0, QStringLiteral("Name"), QStringLiteral("Nuevo")));
    ASSERT_TRUE(foundation::runLoopUntil([] { return waitForSourceWrites(0); }, 20000));
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_EQ(alerts->shown().size(), refused);
    EXPECT_EQ(nameShown(), QStringLiteral("Nuevo"));
    std::vector<QString> expected = madeTitles(0, 3);
    // Only the edited track's title changes on disk, so the expected list is the made titles with
    // that one name replaced.
    std::replace(expected.begin(), expected.end(), before, QStringLiteral("Nuevo"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titlesOnDisk(volume, &allFiles), expected);
    EXPECT_TRUE(allFiles);
}

// The Year cell of the library's Movies list, through the list's own editor; the year stored
// is read back by sqlite3.
class YearCell : public PanesRoad {
protected:
    void TearDown() override {
        foundation::setAlertPresenter(nullptr);
        PanesRoad::TearDown();
    }
    static QString storedYear(const QString& name) {
        QProcess sqlite;
        // sqlite3 is run read-only, and .timeout makes it wait up to 5 s when the database is busy
        // instead of failing at once.
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-readonly"), QStringLiteral("-cmd"),
                      QStringLiteral(".timeout 5000"), shared().databasePath(),
                      QStringLiteral("SELECT year FROM tracks WHERE name = '%1';").arg(name)});
        EXPECT_TRUE(sqlite.waitForFinished(10000));
        EXPECT_EQ(sqlite.readAllStandardError(), QByteArray());
        // Anything printed on stderr fails the test; a name with no matching row gives an empty
        // string.
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }
    // Types text into the row's Year cell through its editor and presses Return.
    static void typeYear(browsers::CommonListView* view, int row, const QString& text) {
        typeIntoCell(view, row, QStringLiteral("Year"), text);
    }
    static QString shownYear(browsers::CommonListView* view, int row) {
        auto* data = static_cast<browsers::CommonListViewDataSource*>(view->model());
        return data->index(row, data->columnOf(QStringLiteral("Year"))).data().toString();
    }
};

TEST_F(YearCell, LettersAreRefusedWithAMessageAndAClearedYearIsStoredAsNone) {
    const QString movies = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), ml::kMovies);
    ASSERT_FALSE(movies.isEmpty());
    Mp3Tags tags = tagged("Faro");
    // The year 1987 is stored first, so both the refused edit and the cleared one have a known
    // value to compare against.
    tags.year = 1987;
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(nullptr, library, movies,
                                          mp3(QStringLiteral("faro.mp3"), tags), {}));
    ASSERT_EQ(storedYear(QStringLiteral("Faro")), QStringLiteral("1987"));
    // The library's source is opened with no name for display, and its category list is reloaded
    // so Movies can be found.
    const DeviceDBPtr source = DeviceDB::create(library, QStringLiteral("Library"), {});
    source->reloadCategoryList();
    auto list = std::make_unique<browsers::CommonListViewCtl>();
    browsers::CommonListViewCtl* ctl = list.get();
    ctl->setCategoryDB(source->getCategoryDBFromCategoryKind(ml::kMovies));
    ctl->reloadDataToView();
    auto* data = ctl->dataSource();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() == 1; }, 20000));
    ASSERT_GE(data->columnOf(QStringLiteral("Year")), 0);
    ctl->view()->resize(700, 300);
    ctl->view()->show();
    // The window is activated so the clicks and keys of the editor go to the list.
    ctl->view()->activateWindow();
    auto alerts = std::make_shared<foundation::ScriptedAlerts>();
    foundation::setAlertPresenter(alerts);

    // Letters are not a year: the edit is refused with a message, and both the cell and the
    // database keep 1987.
    ASSERT_NO_FATAL_FAILURE(typeYear(ctl->view(), 0, QStringLiteral("abcd")));
    EXPECT_TRUE(foundation::runLoopUntil([&] { return !alerts->shown().empty(); }, 5000));
    // Any write still pending is waited out before the database is read.
    EXPECT_TRUE(access::waitForSourceWrites(20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownYear(ctl->view(), 0), QStringLiteral("1987"));
    EXPECT_EQ(storedYear(QStringLiteral("Faro")), QStringLiteral("1987"));

    // An empty text clears the cell with Delete before Return.
    ASSERT_NO_FATAL_FAILURE(typeYear(ctl->view(), 0, QString()));
    // The editor hands its text over once it has closed; only then is there a write to wait for.
    EXPECT_TRUE(
        foundation::runLoopUntil([&] { return shownYear(ctl->view(), 0).isEmpty(); }, 20000));
    EXPECT_TRUE(access::waitForSourceWrites(20000));
    QCoreApplication::processEvents();
    // A cleared year is stored as 0 but shown as an empty cell.
    EXPECT_EQ(storedYear(QStringLiteral("Faro")), QStringLiteral("0"));
    EXPECT_EQ(shownYear(ctl->view(), 0), QString());
    // Only the refused letters raised a message; clearing the year raised none.
    EXPECT_EQ(alerts->shown().size(), 1u);
}

} // namespace
} // namespace velmora::testing
