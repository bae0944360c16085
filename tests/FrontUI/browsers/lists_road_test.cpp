// The device pane's lists as the user works them, on volumes libgpod wrote (every track its
// own file) and read back by libgpod: clicks inside a selection, Delete, searches, sorts on
// two columns, grouping of tags written in both Unicode forms, a playlist dragged from the
// sidebar, and tracks dragged between the device and the library keeping their tags.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_icon_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/icon_list_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/browsers/pane_grids.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/appkit/drag_data.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/audio_sink.h"
#include "platform/media/media_fixtures.h"
#include "platform/volumes/workspace.h"
#include "support/gnupod_device.h"
#include "support/gpod_device.h"
#include "support/held_gate.h"
#include "support/longest_gap.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

using namespace velmora::access;
namespace gpod = velmora::testing::gpod;

class DeviceLists : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
    }
    void TearDown() override {
        DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        foundation::setAlertPresenter(nullptr);
        OperationsTest::TearDown();
    }

    // The device written by libgpod, mounted by hand-management; its source ID.
    QString mount(const QString& name, gpod::Device device) {
        const auto made = mountGpodDevice(name, std::move(device));
        if (!made)
            return {};
        volume = QString::fromStdString(made->volume);
        trackFiles = made->trackFiles;
        return sourceOfVolume(volume);
    }

    // A GNUpod player of "<player> Song 1" to "<player> Song 3", plugged, managed by hand.
    std::optional<gnupod::Made> mountGnupod(const QString& player, const std::string& volumeName) {
        std::vector<std::string> songs;
        for (int n = 1; n <= 3; ++n) {
            const QString title = player + QStringLiteral(" Song %1").arg(n);
            songs.push_back(
                QFile::encodeName(mp3(title + QStringLiteral(".mp3"),
                                      tagged(title.toStdString(), player.toStdString())))
                    .toStdString());
        }
        auto made = gnupod::makeDevice(
            QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(), volumeName, songs);
        if (made) {
            volume = QString::fromStdString(made->volume);
            mounted.append(volume);
            setManual(volume);
        }
        return made;
    }

    // The pane on the device's Music, as the list or as the group grid. The device is the one
    // the device manager lists once it is plugged, made current as choosing it does.
    void open(browsers::DeviceViewCtl& pane, const QString& name, const gpod::Device& device,
              bool list = true) {
        const QString id = mount(name, device);
        ASSERT_FALSE(id.isEmpty());
        show(pane, id, int(device.tracks.size()), list);
    }

    // The pane on the plugged device ID's Music, made current as choosing it does.
    void show(browsers::DeviceViewCtl& pane, const QString& id, int tracks, bool list = true) {
        DeviceMgr& devices = DeviceMgr::defaultDeviceMgr();
        devices.reload();
        DeviceDBPtr plugged;
        for (const DeviceDBPtr& listed : devices.deviceDBArray())
            if (listed->deviceID() == id)
                plugged = listed;
        ASSERT_NE(plugged, nullptr) << "the device manager does not list " << id.toStdString();
        devices.setCurDeviceDB(plugged);
        pane.view()->resize(1000, 600);
        pane.view()->show();
        pane.deviceChanged(plugged);
        ASSERT_TRUE(
            foundation::runLoopUntil([&] { return pane.getCategoryDB() != nullptr; }, 20000));
        if (!list)
            return;
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("MainWndCtl_DeviceDisplayToListViewNotification"), &pane,
            {{QStringLiteral("MacTabIndex"), 0}});
        auto* data = pane.listController()->dataSource();
        ASSERT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() == tracks; }, 20000));
    }

    static QString nameAt(const browsers::SourcePaneCtl& pane, int row) {
        const access::FileStubPtr item = pane.listController()->dataSource()->rowItemData(row);
        return item ? item->name() : QString();
    }
    static int rowNamed(const browsers::SourcePaneCtl& pane, const QString& name) {
        for (int row = 0; row < pane.listController()->dataSource()->rowCount(); ++row)
            if (nameAt(pane, row) == name)
                return row;
        return -1;
    }
    static QPoint cellCentre(const browsers::SourcePaneCtl& pane, int row, const QString& column) {
        auto* data = pane.listController()->dataSource();
        return pane.listController()
            ->view()
            ->visualRect(data->index(row, data->columnOf(column)))
            .center();
    }
    static void click(browsers::SourcePaneCtl& pane, const QString& name,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const int row = rowNamed(pane, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(pane.listController()->view()->viewport(), Qt::LeftButton, modifiers,
                          cellCentre(pane, row, QStringLiteral("Artist")));
    }
    static void clickHeaderOf(browsers::DeviceViewCtl& pane, const QString& identifier) {
        QHeaderView* header = pane.listController()->view()->horizontalHeader();
        const int column = pane.listController()->dataSource()->columnOf(identifier);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
    }
    // Names descending (the device holds them the other way round), then by artist.
    static void sortByNameDescendingThenArtist(browsers::DeviceViewCtl& pane) {
        for (const char* identifier : {"Name", "Name", "Artist"})
            clickHeaderOf(pane, QString::fromLatin1(identifier));
    }
    // The names of the AC/DC rows, in the order shown.
    static QStringList acdcNames(const browsers::DeviceViewCtl& pane) {
        auto* data = pane.listController()->dataSource();
        QStringList names;
        for (int row = 0; row < data->rowCount(); ++row)
            if (data->rowItemData(row)->artist() == QLatin1String("AC/DC"))
                names.append(nameAt(pane, row));
        return names;
    }
    static QStringList selectedNames(const browsers::SourcePaneCtl& pane) {
        QStringList names;
        for (int row : pane.listController()->view()->selectedRowIndexes())
            names.append(nameAt(pane, row));
        return names;
    }

    // Types the text into the pane's search field (empty: clears it) and waits for the list
    // the search leaves.
    static void search(browsers::DeviceViewCtl& pane, const QString& text) {
        int reloads = 0;
        auto& center = foundation::NotificationCenter::defaultCenter();
        int token = 0;
        center.addObserver(&token, browsers::kReloadFinishedNotification, nullptr,
                           [&](const auto&) { ++reloads; });
        QLineEdit* field = pane.searchField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            for (const QChar c : text) {
                // Beyond ASCII a key sends its text, as a keyboard layout or input method does.
                if (c.unicode() < 0x80)
                    QTest::keyClick(field, c.toLatin1());
                else
                    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c),
                                        Qt::NoModifier);
            }
        EXPECT_TRUE(foundation::runLoopUntil([&] { return reloads > 0; }, 20000));
        center.removeObserver(&token);
    }

    // Songs 1 to count in the library's Music, tagged as distinctFiles tags the device's, and
    // nothing else: the library outlives each test.
    void addLibrarySongs(int count) {
        const QString music =
            categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), ml::kMusic);
        if (const auto before = IM_ZUVW_GetItemInCategory(nullptr, library, music)) {
            for (const ml::TrackInfo& track : *before) {
                ASSERT_TRUE(
                    IM_ZUVW_RemoveItemInCategory(nullptr, library, music, track.persistentID));
            }
        }
        const gpod::Device tags = gpod::distinctFiles(count);
        for (const gpod::Track& t : tags.tracks)
            ASSERT_TRUE(IM_ZUVW_AddItemInCategory(nullptr, library, music,
                                                  mp3(QString::fromStdString(t.title + ".mp3"),
                                                      tagged(t.title, t.artist, t.album, t.genre)),
                                                  {}));
    }

    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    QString volume;
    std::vector<std::string> trackFiles;
};

// Clicks with Ctrl or Shift on the Name cell of a row (the cell a second click edits).
void clickName(browsers::DeviceViewCtl& pane, const QString& name,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    auto* data = pane.listController()->dataSource();
    int found = -1;
    for (int r = 0; r < data->rowCount(); ++r)
        if (data->rowItemData(r) && data->rowItemData(r)->name() == name)
            found = r;
    ASSERT_GE(found, 0) << name.toStdString();
    const QPoint at = pane.listController()
                          ->view()
                          ->visualRect(data->index(found, data->columnOf("Name")))
                          .center();
    QTest::mouseClick(pane.listController()->view()->viewport(), Qt::LeftButton, modifiers, at);
}

// Whether an editor opens within a double-click interval and a little more (the time a
// second click waits before it edits); one that opens is closed, so the next step starts
// from a list that is not editing.
bool editorOpens(browsers::CommonListView* view) {
    if (!foundation::runLoopUntil([&] { return view->isEditing(); },
                                  QApplication::doubleClickInterval() + 300))
        return false;
    if (auto* editor = view->viewport()->findChild<QLineEdit*>())
        QTest::keyClick(editor, Qt::Key_Escape);
    foundation::runLoopUntil([&] { return !view->isEditing(); }, 5000);
    return true;
}

// Right-clicks the point of the table or grid, picks Delete from its menu and confirms, after
// whileAsked ran with the question up; waits until done says the delete finished. The
// question's informative text.
QString deleteThroughMenuAt(QAbstractItemView* view, const QPoint& at,
                            foundation::ScriptedAlerts& alerts, const std::function<bool()>& done,
                            std::function<void()> whileAsked = {}) {
    alerts.respondWith(foundation::AlertDefaultReturn, std::move(whileAsked));
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &rightClick);
    QMenu* menu = nullptr;
    // The grid's menu belongs to the grid's frame, not to the view.
    for (QMenu* m : view->window()->findChildren<QMenu*>())
        if (m->isVisible())
            menu = m;
    QAction* remove = nullptr;
    if (menu)
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String("Delete"))
                remove = action;
    EXPECT_NE(remove, nullptr);
    if (remove)
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(remove).center());
    EXPECT_TRUE(foundation::runLoopUntil(done, 20000));
    const auto shown = alerts.shown();
    return shown.empty() ? QString() : shown.back().informativeText;
}

// The same in the track list, on the row's Artist cell.
QString deleteThroughMenu(browsers::SourcePaneCtl& pane, foundation::ScriptedAlerts& alerts,
                          int row, std::function<void()> whileAsked = {}) {
    auto* data = pane.listController()->dataSource();
    bool finished = false;
    int token = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &token, browsers::kDeleteFinishedNotification, nullptr,
        [&](const auto&) { finished = true; });
    const QString asked = deleteThroughMenuAt(
        pane.listController()->view(),
        pane.listController()
            ->view()
            ->visualRect(data->index(row, data->columnOf("Artist")))
            .center(),
        alerts, [&] { return finished; }, std::move(whileAsked));
    foundation::NotificationCenter::defaultCenter().removeObserver(&token);
    return asked;
}

QStringList titlesOnDevice(const QString& volume) {
    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    EXPECT_TRUE(back.ok);
    QStringList titles;
    for (const gpod::ReadTrack& t : back.tracks)
        titles.append(QString::fromStdString(t.title));
    titles.sort();
    return titles;
}

TEST_F(DeviceLists, APlainClickInsideASelectionChoosesThatRowAndDeleteTakesOnlyIt) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Shift"), gpod::distinctFiles(6));
    auto* view = pane.listController()->view();

    click(pane, QStringLiteral("Song 1"));
    click(pane, QStringLiteral("Song 5"), Qt::ShiftModifier);
    ASSERT_EQ(selectedNames(pane).size(), 5);
    click(pane, QStringLiteral("Song 3"));
    EXPECT_EQ(selectedNames(pane), QStringList{QStringLiteral("Song 3")});

    // After select-all a click selects too; a second click on the lone row edits its name.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(selectedNames(pane).size(), 6);
    click(pane, QStringLiteral("Song 3"));
    EXPECT_EQ(selectedNames(pane), QStringList{QStringLiteral("Song 3")});
    EXPECT_FALSE(view->isEditing());
    const int row = rowNamed(pane, QStringLiteral("Song 3"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellCentre(pane, row, QStringLiteral("Name")));
    ASSERT_TRUE(foundation::runLoopUntil([&] { return view->isEditing(); }, 5000));
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Song 3"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !view->isEditing(); }, 5000));

    // Delete from the row's menu, confirmed.
    EXPECT_EQ(deleteThroughMenu(pane, *alerts, row), QStringLiteral("1 item will be deleted."));
    EXPECT_EQ(alerts->shown().size(), 1u);

    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    QStringList left;
    for (const gpod::ReadTrack& t : back.tracks)
        left.append(QString::fromStdString(t.title));
    left.sort();
    EXPECT_EQ(left, (QStringList{"Song 1", "Song 2", "Song 4", "Song 5", "Song 6"}));
    for (std::size_t i = 0; i < trackFiles.size(); ++i)
        EXPECT_EQ(std::filesystem::exists(trackFiles[i]), i != 2) << trackFiles[i];
    EXPECT_EQ(pane.listController()->dataSource()->rowCount(), 5);
}

// Tracks whose tags as libgpod reads them hold the text (any case).
int tracksHolding(const gpod::ReadBack& back, const QString& text) {
    int count = 0;
    for (const gpod::ReadTrack& t : back.tracks) {
        for (const std::string* field : {&t.title, &t.artist, &t.album, &t.composer, &t.genre})
            if (QString::fromStdString(*field).contains(text, Qt::CaseInsensitive)) {
                ++count;
                break;
            }
    }
    return count;
}

TEST_F(DeviceLists, ASearchListsOnlyTracksWhoseTagsHoldTheText) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Seek"), gpod::distinctFiles(6));
    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    auto* data = pane.listController()->dataSource();
    // Two tracks have no composer; the views' caption for them is no tag of theirs.
    for (const QString& text :
         {QStringLiteral("Unknown"), QStringLiteral("poser"), QStringLiteral("own")}) {
        search(pane, text);
        EXPECT_EQ(data->rowCount(), tracksHolding(back, text)) << text.toStdString();
    }
    EXPECT_EQ(tracksHolding(back, QStringLiteral("Unknown")), 0);
    search(pane, QString());
    EXPECT_EQ(data->rowCount(), 6);
}

// What the pane writes to its log (standard error under VELMORA_DEBUG) while the work runs.
QStringList logLinesDuring(const std::function<void()>& work) {
    const ScopedEnv debug("VELMORA_DEBUG", QStringLiteral("1"));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    QByteArray text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        text.append(buffer, qsizetype(n));
    std::fclose(capture);
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(DeviceLists, ASearchPutsThePlayStateOnTheNewRowsOnce) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Once"), gpod::distinctFiles(6));
    const QStringList lines = logLinesDuring([&] { search(pane, QStringLiteral("Song 2")); });
    EXPECT_EQ(lines.count(QStringLiteral("update List Pause button status")), 1)
        << lines.join("|").toStdString();
    EXPECT_EQ(pane.listController()->dataSource()->rowCount(), 1);
}

TEST_F(DeviceLists, TheEarlierSortKeyStaysBehindTheNewOneThroughASearch) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Keys"), gpod::withBothUnicodeForms());
    auto* data = pane.listController()->dataSource();
    const auto acdc = [&] { return acdcNames(pane); };
    const QStringList byArtistThenName{QStringLiteral("Øresund 7"), QStringLiteral("Zürich 19")};
    sortByNameDescendingThenArtist(pane);
    ASSERT_EQ(acdc(), byArtistThenName);
    search(pane, QStringLiteral("a"));
    search(pane, QString());
    ASSERT_EQ(data->rowCount(), 6);
    EXPECT_EQ(acdc(), byArtistThenName);
    EXPECT_EQ(nameAt(pane, 0), QStringLiteral("Øresund 7"));
}

TEST_F(DeviceLists, AnArtistTaggedInBothUnicodeFormsSortsAsOneArtist) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("OneArtist"), gpod::withBothUnicodeForms());
    auto* data = pane.listController()->dataSource();
    for (const char* identifier : {"Name", "Artist"})
        clickHeaderOf(pane, QString::fromLatin1(identifier));
    // The same artist to the eye, so its tracks stay in name order behind it.
    QStringList names;
    for (int row = 0; row < data->rowCount(); ++row)
        if (data->rowItemData(row)->artist() != QLatin1String("AC/DC"))
            names.append(nameAt(pane, row));
    EXPECT_EQ(names, (QStringList{"Army of Me", "Hyperballad", "Isobel", "Possibly Maybe"}));
}

// The grid's tile titles as one Unicode form, sorted.
QStringList tileTitles(const browsers::CommonIconViewCtl& grid) {
    QStringList out;
    for (const auto& tile : grid.arrData())
        out.append(tile->imageTitle().normalized(QString::NormalizationForm_C));
    out.sort();
    return out;
}

// The songs the tile of that title counts; -1 when no tile has it.
int songsOfTile(const browsers::CommonIconViewCtl& grid, const QString& title) {
    for (const auto& tile : grid.arrData())
        if (tile->imageTitle().normalized(QString::NormalizationForm_C) == title)
            return int(tile->acs()->musicCount());
    return -1;
}

TEST_F(DeviceLists, TagsInBothUnicodeFormsMakeOneTile) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Forms"), gpod::withBothUnicodeForms(), false);
    browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    const auto titles = [&] { return tileTitles(grid); };
    const auto songsOf = [&](const QString& title) { return songsOfTile(grid, title); };
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !grid.arrData().empty(); }, 20000));
    EXPECT_EQ(titles(), (QStringList{"Live", "Post – Éditions"}));
    EXPECT_EQ(songsOf(QStringLiteral("Post – Éditions")), 4);

    QPushButton* artists = grid.tabButton(1);
    ASSERT_NE(artists, nullptr);
    QTest::mouseClick(artists, Qt::LeftButton);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return titles().contains("AC/DC"); }, 20000));
    EXPECT_EQ(titles(), (QStringList{"AC/DC", "Björk"}));
    EXPECT_EQ(songsOf(QStringLiteral("Björk")), 4);
}

// Tracks without an album are grouped under one key and shown as one "Unknown Album" tile.
TEST_F(DeviceLists, TracksWithoutAnAlbumShareOneTile) {
    gpod::Device device = gpod::distinctFiles(6);
    for (const int i : {1, 3, 4})
        device.tracks[i].album.clear();
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Loose"), device, false);
    const browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !grid.arrData().empty(); }, 20000));
    EXPECT_EQ(tileTitles(grid), (QStringList{"Glass Harbour", "Salt Roads", "Unknown Album"}));
    EXPECT_EQ(songsOfTile(grid, QStringLiteral("Unknown Album")), 3);
}

// The sidebar row of the device's playlist of that name, once the sidebar shows it.
QModelIndex playlistRow(browsers::DeviceViewCtl& pane, const QString& name) {
    browsers::DeviceCategoryDataSource* rows = pane.sidebar()->dataSource();
    QModelIndex found;
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] {
            for (int r = 0; r < rows->rowCount(rows->playlistGroup()); ++r)
                if (rows->index(r, 0, rows->playlistGroup()).data() == name)
                    found = rows->index(r, 0, rows->playlistGroup());
            return found.isValid();
        },
        20000));
    return found;
}

// Moves past the drag distance from the point with the button held, and lets the button up;
// the playlist names of what the drag carried (none when no drag began).
QStringList dragFrom(browsers::BaseOutlineView* outline, const QPoint& from) {
    const int step = QApplication::startDragDistance() + 4;
    for (int i = 1; i <= 3; ++i) {
        const QPoint to = from + QPoint(step * i, step * i);
        QMouseEvent move(QEvent::MouseMove, to, outline->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(outline->viewport(), &move);
    }
    QTest::mouseRelease(outline->viewport(), Qt::LeftButton, Qt::NoModifier,
                        from + QPoint(step * 3, step * 3));
    QStringList names;
    if (const QDrag* drag = outline->findChild<QDrag*>())
        for (const QVariant& item : appkit::transferItems(drag->mimeData()))
            names.append(item.toMap().value(QStringLiteral("playlistName")).toString());
    return names;
}

TEST_F(DeviceLists, APlaylistNotYetSelectedDragsOutOfTheSidebar) {
    gpod::Device device = gpod::distinctFiles(4);
    device.tracks[0].playlists = {"Road Trip"};
    device.tracks[2].playlists = {"Road Trip"};
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Drive"), device, false);
    browsers::BaseOutlineView* outline = pane.sidebar()->outlineView();
    const QModelIndex roadTrip = playlistRow(pane, QStringLiteral("Road Trip"));
    ASSERT_TRUE(roadTrip.isValid());
    ASSERT_FALSE(outline->selectionModel()->isSelected(roadTrip));

    const QPoint from = outline->visualRect(roadTrip).center();
    QTest::mousePress(outline->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(dragFrom(outline, from), QStringList(2, QStringLiteral("Road Trip")));
}

// The sidebar reads the device's lists again while the button is down on a playlist (as just
// after a start): the drag still begins, and the pressed playlist stays chosen.
TEST_F(DeviceLists, APlaylistPressedWhileTheSidebarReadsAgainStillDragsOut) {
    gpod::Device device = gpod::distinctFiles(4);
    device.tracks[1].playlists = {"Road Trip"};
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Again"), device, false);
    browsers::DeviceCategoryCtl* sidebar = pane.sidebar();
    browsers::BaseOutlineView* outline = sidebar->outlineView();
    const QModelIndex roadTrip = playlistRow(pane, QStringLiteral("Road Trip"));
    ASSERT_TRUE(roadTrip.isValid());
    int rebuilds = 0;
    QObject::connect(sidebar->dataSource(), &QAbstractItemModel::modelReset, [&] { ++rebuilds; });
    const auto read = std::make_shared<std::atomic<bool>>(false);
    sidebar->setRetryInterval(0);
    sidebar->setReadLists([read](const DeviceDBPtr& source) {
        source->reloadCategoryList();
        *read = true;
    });

    const QPoint from = outline->visualRect(roadTrip).center();
    QTest::mousePress(outline->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    sidebar->reload();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return read->load(); }, 20000));
    // The answer comes back through the main loop: a rebuild under the press would land here.
    foundation::runLoopUntil([&] { return rebuilds > 0; }, 1000);
    EXPECT_EQ(dragFrom(outline, from), QStringList(1, QStringLiteral("Road Trip")));

    // The lists read are shown once the button is up, the playlist still chosen.
    EXPECT_TRUE(foundation::runLoopUntil([&] { return rebuilds > 0; }, 20000));
    const CategoryDBPtr chosen = sidebar->selectedCategory();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->categoryName(), QStringLiteral("Road Trip"));
}

// Reads of a category's items that take their time, as a slow device's do.
class SlowReads : public SourceAccess {
public:
    std::optional<QList<ml::TrackInfo>> getItemInCategory(const QString& deviceID,
                                                          const QString& categoryID) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return SourceAccess::getItemInCategory(deviceID, categoryID);
    }
};

// A playlist never opened is dragged at once, while the read its press began is still under
// way: the window keeps answering until the read ends, and the drag carries its tracks.
TEST_F(DeviceLists, APlaylistDraggedBeforeItsReadEndsLeavesTheWindowAnswering) {
    gpod::Device device = gpod::distinctFiles(4);
    device.tracks[0].playlists = {"Slow Trip"};
    device.tracks[3].playlists = {"Slow Trip"};
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Slow"), device, false);
    browsers::BaseOutlineView* outline = pane.sidebar()->outlineView();
    const QModelIndex slowTrip = playlistRow(pane, QStringLiteral("Slow Trip"));
    ASSERT_TRUE(slowTrip.isValid());
    setSourceAccess(std::make_shared<SlowReads>());
    const CategoryDBPtr playlist = pane.sidebar()->dataSource()->categoryAt(slowTrip);
    ASSERT_NE(playlist, nullptr);
    ASSERT_EQ(playlist->allFileSnapshot(), nullptr) << "the playlist was read before the press";

    const QPoint from = outline->visualRect(slowTrip).center();
    QTest::mousePress(outline->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QStringList carried;
    long long stalled = 0;
    {
        const LongestGap gap;
        carried = dragFrom(outline, from);
        // The tick after the drag counts a stall that ran up to its end.
        foundation::runLoopUntil([] { return false; }, 50);
        stalled = gap.ms();
    }
    setSourceAccess(nullptr);
    EXPECT_LT(stalled, 500) << "the window waited for the playlist's read";
    EXPECT_EQ(carried, QStringList(2, QStringLiteral("Slow Trip")));
}

TEST_F(DeviceLists, CtrlAndShiftClicksOnSelectedRowsChangeTheSelectionAndOpenNoEditor) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Mods"), gpod::distinctFiles(6));
    auto* view = pane.listController()->view();
    const auto chosen = [&] {
        QStringList names = selectedNames(pane);
        names.sort();
        return names;
    };

    clickName(pane, QStringLiteral("Song 1"));
    clickName(pane, QStringLiteral("Song 3"), Qt::ControlModifier);
    clickName(pane, QStringLiteral("Song 5"), Qt::ControlModifier);
    ASSERT_EQ(chosen(), (QStringList{"Song 1", "Song 3", "Song 5"}));
    // Ctrl on a chosen row takes it out of the choice.
    clickName(pane, QStringLiteral("Song 3"), Qt::ControlModifier);
    EXPECT_FALSE(editorOpens(view));
    EXPECT_EQ(chosen(), (QStringList{"Song 1", "Song 5"}));

    // After select-all, Ctrl on a row takes that row out, Shift on one chooses the range.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(chosen().size(), 6);
    clickName(pane, QStringLiteral("Song 2"), Qt::ControlModifier);
    EXPECT_FALSE(editorOpens(view));
    EXPECT_EQ(chosen(), (QStringList{"Song 1", "Song 3", "Song 4", "Song 5", "Song 6"}));
    clickName(pane, QStringLiteral("Song 4"));
    clickName(pane, QStringLiteral("Song 6"), Qt::ShiftModifier);
    clickName(pane, QStringLiteral("Song 5"), Qt::ShiftModifier);
    EXPECT_FALSE(editorOpens(view));
    EXPECT_EQ(chosen(), (QStringList{"Song 4", "Song 5"}));

    // Ctrl on the one chosen row leaves nothing chosen and nothing edited.
    clickName(pane, QStringLiteral("Song 2"));
    ASSERT_EQ(chosen(), QStringList{QStringLiteral("Song 2")});
    clickName(pane, QStringLiteral("Song 2"), Qt::ControlModifier);
    EXPECT_FALSE(editorOpens(view));
    EXPECT_TRUE(chosen().isEmpty());
}

TEST_F(DeviceLists, SelectAllThenDeleteTakesEveryTrackAndTheQuestionCountsThem) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("All"), gpod::distinctFiles(5));
    auto* view = pane.listController()->view();
    clickName(pane, QStringLiteral("Song 2"));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(selectedNames(pane).size(), 5);
    EXPECT_EQ(deleteThroughMenu(pane, *alerts, 3), QStringLiteral("5 items will be deleted."));
    EXPECT_TRUE(titlesOnDevice(volume).isEmpty());
    for (const std::string& file : trackFiles)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(pane.listController()->dataSource()->rowCount(), 0);
}

// Makes a folder unwritable for as long as it lives: immutable where the file system allows it
// (which binds root as well), without write permission otherwise.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          path_(path) {
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!immutable_)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ~UnwritableFolder() {
        int flags = 0;
        if (immutable_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
        if (fd_ >= 0)
            ::close(fd_);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    int fd_;
    QString path_;
    bool immutable_ = false;
};

// Another writer takes the chosen song and numbers the others afresh during the question: the
// song now under the chosen one's number stays.
TEST_F(DeviceLists, ATrackNumberedAfreshByAnotherWriterDuringTheQuestionIsNotDeletedInItsPlace) {
    // GNUpod's tools are the other writer: each of their writes numbers the tracks from 1.
    const std::string later =
        QFile::encodeName(mp3(QStringLiteral("PlayerA Song 4.mp3"), tagged("PlayerA Song 4")))
            .toStdString();
    const auto made = mountGnupod(QStringLiteral("PlayerA"), "PLAYERA");
    ASSERT_TRUE(made);
    browsers::DeviceViewCtl pane;
    show(pane, sourceOfVolume(volume), 3);
    const int row = rowNamed(pane, QStringLiteral("PlayerA Song 2"));
    ASSERT_GE(row, 0);

    deleteThroughMenu(pane, *alerts, row, [&] {
        // Song 2 goes and a song comes: the number the user's row had now names Song 3.
        EXPECT_TRUE(gnupod::removeSongs(made->volume, "^PlayerA Song 2$"));
        EXPECT_TRUE(gnupod::addFiles(made->volume, {later}));
    });

    EXPECT_EQ(titlesOnDevice(volume),
              (QStringList{"PlayerA Song 1", "PlayerA Song 3", "PlayerA Song 4"}));
    // What went meanwhile is no failure: the question is the only message.
    EXPECT_EQ(alerts->shown().size(), 1u);
}

// Another writer takes a song the user did not choose and numbers the rest afresh during the
// question: the songs chosen, still there under other numbers, are deleted all the same.
TEST_F(DeviceLists, SongsNumberedAfreshByAnotherWriterDuringTheQuestionAreStillDeleted) {
    const auto made = mountGnupod(QStringLiteral("PlayerB"), "PLAYERB");
    ASSERT_TRUE(made);
    browsers::DeviceViewCtl pane;
    show(pane, sourceOfVolume(volume), 3);
    clickName(pane, QStringLiteral("PlayerB Song 2"));
    clickName(pane, QStringLiteral("PlayerB Song 3"), Qt::ControlModifier);
    const int row = rowNamed(pane, QStringLiteral("PlayerB Song 3"));
    ASSERT_GE(row, 0);

    deleteThroughMenu(pane, *alerts, row, [&] {
        // Song 1 goes: Song 2 and Song 3 now go by the numbers 1 and 2.
        EXPECT_TRUE(gnupod::removeSongs(made->volume, "^PlayerB Song 1$"));
    });

    EXPECT_EQ(titlesOnDevice(volume), QStringList{});
    EXPECT_EQ(alerts->shown().size(), 1u);
}

// A delete the device refuses (its database folder cannot be written) puts the rows back and
// says why, as a refused edit does.
TEST_F(DeviceLists, ARefusedDeleteNamesTheDevicesReason) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Locked"), gpod::distinctFiles(3));
    clickName(pane, QStringLiteral("Song 2"));
    {
        const UnwritableFolder locked(volume + QStringLiteral("/iPod_Control/iTunes"));
        deleteThroughMenu(pane, *alerts, rowNamed(pane, QStringLiteral("Song 2")));
    }
    const auto shown = alerts->shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().messageText, QStringLiteral("1 of the items could not be deleted."));
    EXPECT_FALSE(shown.back().informativeText.contains(QStringLiteral("refused the change")))
        << shown.back().informativeText.toStdString();
    EXPECT_TRUE(shown.back().informativeText.contains(QStringLiteral("cannot write")))
        << shown.back().informativeText.toStdString();
    EXPECT_EQ(pane.listController()->dataSource()->rowCount(), 3);
    EXPECT_EQ(titlesOnDevice(volume), (QStringList{"Song 1", "Song 2", "Song 3"}));
    for (const std::string& file : trackFiles)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

TEST_F(DeviceLists, CtrlClickedRowsAreTheOnlyOnesDeleted) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Pick"), gpod::distinctFiles(6));
    clickName(pane, QStringLiteral("Song 2"));
    clickName(pane, QStringLiteral("Song 5"), Qt::ControlModifier);
    clickName(pane, QStringLiteral("Song 3"), Qt::ControlModifier);
    clickName(pane, QStringLiteral("Song 3"), Qt::ControlModifier);
    EXPECT_EQ(deleteThroughMenu(pane, *alerts, rowNamed(pane, QStringLiteral("Song 5"))),
              QStringLiteral("2 items will be deleted."));
    EXPECT_EQ(titlesOnDevice(volume), (QStringList{"Song 1", "Song 3", "Song 4", "Song 6"}));
    for (std::size_t i = 0; i < trackFiles.size(); ++i)
        EXPECT_EQ(std::filesystem::exists(trackFiles[i]), i != 1 && i != 4) << trackFiles[i];
}

// Chooses the search field's kind through its menu, as the user does.
void chooseSearchKind(browsers::DeviceViewCtl& pane, const QString& kind) {
    QAction* item = nullptr;
    for (QMenu* menu : pane.searchField()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == kind)
                item = action;
    ASSERT_NE(item, nullptr) << kind.toStdString();
    item->trigger();
}

TEST_F(DeviceLists, ASearchInOneFieldListsOnlyTracksWhoseFieldHoldsTheText) {
    gpod::Device device = gpod::distinctFiles(8);
    // Tags other taggers leave out: the grids caption them "Unknown ...".
    device.tracks[0].artist.clear();
    device.tracks[1].album.clear();
    device.tracks[3].genre.clear();
    device.tracks[4].title = "Björk Song";                 // composed
    device.tracks[5].artist = "Bjo\u0308rk";               // decomposed
    device.tracks[6].album = "Post \u2013 E\u0301ditions"; // decomposed
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Fields"), device);
    const gpod::ReadBack back = gpod::readDevice(volume.toStdString());
    ASSERT_TRUE(back.ok);
    auto* data = pane.listController()->dataSource();
    const auto holding = [&](std::string gpod::ReadTrack::*field, const QString& text) {
        const QString wanted = text.normalized(QString::NormalizationForm_C);
        int count = 0;
        for (const gpod::ReadTrack& t : back.tracks)
            if (QString::fromStdString(t.*field)
                    .normalized(QString::NormalizationForm_C)
                    .contains(wanted, Qt::CaseInsensitive))
                ++count;
        return count;
    };
    const struct {
        const char* kind;
        std::string gpod::ReadTrack::*field;
        QStringList texts;
    } fields[] = {
        {"Artist",
         &gpod::ReadTrack::artist,
         {"Unknown", "Unkown", "Artist", "harbour", "Bj\u00f6rk", "Bjo\u0308rk"}},
        {"Album",
         &gpod::ReadTrack::album,
         {"Unknown", "Unkown", "Album", "Harbour", "\u00c9ditions", "E\u0301ditions"}},
        {"Composer", &gpod::ReadTrack::composer, {"Unknown", "Unkown", "poser", "Composer Mira"}},
        {"Song", &gpod::ReadTrack::title, {"Unknown", "Song 1", "bj\u00d6rk"}},
    };
    for (const auto& f : fields) {
        chooseSearchKind(pane, QString::fromLatin1(f.kind));
        for (const QString& text : f.texts) {
            search(pane, text);
            EXPECT_EQ(data->rowCount(), holding(f.field, text))
                << f.kind << ": " << text.toStdString();
        }
    }
    EXPECT_EQ(holding(&gpod::ReadTrack::artist, QStringLiteral("Unknown")), 0);
    // "All" holds the genre too, and still no caption.
    chooseSearchKind(pane, QStringLiteral("All"));
    for (const QString& text : {QStringLiteral("Unknown"), QStringLiteral("Genre")}) {
        search(pane, text);
        EXPECT_EQ(data->rowCount(), 0) << text.toStdString();
    }
    search(pane, QString());
    EXPECT_EQ(data->rowCount(), 8);
}

TEST_F(DeviceLists, TheEarlierSortKeyStaysBehindTheNewOneThroughAPlaylistAndBack) {
    gpod::Device device = gpod::withBothUnicodeForms();
    device.tracks[4].playlists = {"Road Trip"};
    device.tracks[0].playlists = {"Road Trip"};
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Switch"), device);
    auto* data = pane.listController()->dataSource();
    const auto acdc = [&] { return acdcNames(pane); };
    const QStringList byArtistThenName{QStringLiteral("Øresund 7"), QStringLiteral("Zürich 19")};
    sortByNameDescendingThenArtist(pane);
    ASSERT_EQ(acdc(), byArtistThenName);

    browsers::BaseOutlineView* outline = pane.sidebar()->outlineView();
    browsers::DeviceCategoryDataSource* rows = pane.sidebar()->dataSource();
    const QModelIndex roadTrip = playlistRow(pane, QStringLiteral("Road Trip"));
    ASSERT_TRUE(roadTrip.isValid());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier,
                      outline->visualRect(roadTrip).center());
    ASSERT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() == 2; }, 20000));
    QModelIndex music;
    for (int r = 0; r < rows->rowCount(rows->libraryGroup()); ++r)
        if (rows->index(r, 0, rows->libraryGroup()).data() == QStringLiteral("Music"))
            music = rows->index(r, 0, rows->libraryGroup());
    ASSERT_TRUE(music.isValid());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier,
                      outline->visualRect(music).center());
    ASSERT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() == 6; }, 20000));
    foundation::runLoopUntil([] { return false; }, 300);
    EXPECT_EQ(acdc(), byArtistThenName);
    EXPECT_EQ(nameAt(pane, 0), QStringLiteral("Øresund 7"));
}

TEST_F(DeviceLists, GenresAndComposersInBothUnicodeFormsMakeOneTileThatOpensWhole) {
    gpod::Device device = gpod::withBothUnicodeForms();
    device.tracks[0].genre = "\u00c9lectro";
    device.tracks[1].genre = "E\u0301lectro";
    device.tracks[3].genre = "E\u0301lectro";
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Tiles"), device, false);
    browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    const auto composed = [](const QString& t) {
        return t.normalized(QString::NormalizationForm_C);
    };
    const auto tileNamed = [&](const QString& title) {
        for (std::size_t i = 0; i < grid.arrData().size(); ++i)
            if (composed(grid.arrData()[i]->imageTitle()) == title)
                return int(i);
        return -1;
    };
    const auto count = [&](const QString& title) {
        int n = 0;
        for (const auto& tile : grid.arrData())
            n += composed(tile->imageTitle()) == title;
        return n;
    };
    ASSERT_TRUE(foundation::runLoopUntil([&] { return !grid.arrData().empty(); }, 20000));

    // tab: 0 albums, 1 artists, 2 genres, 3 composers; the tile, its songs and albums.
    const struct {
        int tab;
        QString title;
        unsigned songs;
    } tiles[] = {{0, QStringLiteral("Post – Éditions"), 4},
                 {1, QStringLiteral("Björk"), 4},
                 {2, QStringLiteral("Électro"), 3},
                 {3, QStringLiteral("Björk"), 3}};
    for (const auto& t : tiles) {
        QPushButton* tab = grid.tabButton(t.tab);
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
        ASSERT_TRUE(foundation::runLoopUntil([&] { return tileNamed(t.title) >= 0; }, 20000))
            << t.tab;
        EXPECT_EQ(count(t.title), 1) << t.tab;
        const int index = tileNamed(t.title);
        const auto& group = grid.arrData()[std::size_t(index)]->acs();
        EXPECT_EQ(group->musicCount(), t.songs) << t.tab;
        EXPECT_EQ(group->albumCount(), 1u) << t.tab;

        // Opened, the tile lists every one of its songs, under one album.
        browsers::iconListViewCtl& albums = pane.grids()->albums();
        grid.imageBrowserCellWasDoubleClickedAtIndex(nullptr, index);
        ASSERT_TRUE(foundation::runLoopUntil(
            [&] { return !albums.isPreparing() && !albums.arrForShow().empty(); }, 20000))
            << t.tab;
        std::size_t listed = 0;
        for (const auto& entry : albums.arrForShow())
            listed += entry.tracks.size();
        EXPECT_EQ(listed, t.songs) << t.tab;
        EXPECT_EQ(albums.arrForShow().size(), 1u) << t.tab;
        albums.handleButtonClick();
        ASSERT_TRUE(foundation::runLoopUntil([&] { return !grid.arrData().empty(); }, 20000));
    }
}

// What is deleted is what the user sees chosen, whatever the search and the sort order.
TEST_F(DeviceLists, SelectAllInASortedSearchDeletesOnlyTheTracksShown) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Shown"), gpod::distinctFiles(6));
    auto* view = pane.listController()->view();
    auto* data = pane.listController()->dataSource();
    clickHeaderOf(pane, QStringLiteral("Name"));
    clickHeaderOf(pane, QStringLiteral("Name"));
    ASSERT_EQ(nameAt(pane, 0), QStringLiteral("Song 6"));
    // "Mira Vale" sings Song 2 and composed Song 1.
    search(pane, QStringLiteral("Mira"));
    ASSERT_EQ(data->rowCount(), 2);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(selectedNames(pane).size(), 2);
    EXPECT_EQ(deleteThroughMenu(pane, *alerts, 1), QStringLiteral("2 items will be deleted."));
    EXPECT_EQ(titlesOnDevice(volume), (QStringList{"Song 3", "Song 4", "Song 5", "Song 6"}));
    for (std::size_t i = 0; i < trackFiles.size(); ++i)
        EXPECT_EQ(std::filesystem::exists(trackFiles[i]), i >= 2) << trackFiles[i];
    search(pane, QString());
    EXPECT_EQ(data->rowCount(), 4);
}

// The album list behind a tile: the same clicks choose the same rows, and Delete takes them.
TEST_F(DeviceLists, APlainClickInsideASelectionOfTheAlbumListChoosesThatRowAndDeleteTakesIt) {
    browsers::DeviceViewCtl pane;
    // Songs 1-3 make "Salt Roads", 4-6 "Glass Harbour".
    open(pane, QStringLiteral("Album"), gpod::distinctFiles(6), false);
    browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return grid.arrData().size() == 2; }, 20000));
    int salt = -1;
    for (std::size_t i = 0; i < grid.arrData().size(); ++i)
        if (grid.arrData()[i]->imageTitle() == QLatin1String("Salt Roads"))
            salt = int(i);
    ASSERT_GE(salt, 0);
    browsers::iconListViewCtl& albums = pane.grids()->albums();
    grid.imageBrowserCellWasDoubleClickedAtIndex(nullptr, salt);
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return !albums.isPreparing() && !albums.arrForShow().empty(); }, 20000));
    browsers::iconListTableView* table = albums.tableView();
    auto* model = table->model();
    const int nameColumn = 1 + int(albums.columnKeys().indexOf(QStringLiteral("Name")));
    const auto rowOf = [&](const QString& name) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (albums.rowItemData(r) && albums.rowItemData(r)->name() == name)
                return r;
        return -1;
    };
    const auto at = [&](const QString& name) {
        return table->visualRect(model->index(rowOf(name), nameColumn)).center();
    };
    const auto chosen = [&] {
        QStringList names;
        for (int r : albums.selectedRows())
            if (albums.rowItemData(r))
                names.append(albums.rowItemData(r)->name());
        names.sort();
        return names;
    };
    ASSERT_GE(rowOf(QStringLiteral("Song 3")), 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at("Song 1"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, at("Song 3"));
    ASSERT_EQ(chosen(), (QStringList{"Song 1", "Song 2", "Song 3"}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at("Song 2"));
    EXPECT_FALSE(editorOpens(table));
    EXPECT_EQ(chosen(), QStringList{QStringLiteral("Song 2")});

    EXPECT_EQ(deleteThroughMenuAt(table, at("Song 2"), *alerts,
                                  [&] {
                                      return titlesOnDevice(volume).size() == 5 &&
                                             !std::filesystem::exists(trackFiles[1]);
                                  }),
              QStringLiteral("1 item will be deleted."));
    EXPECT_EQ(titlesOnDevice(volume),
              (QStringList{"Song 1", "Song 3", "Song 4", "Song 5", "Song 6"}));
    for (std::size_t i = 0; i < trackFiles.size(); ++i)
        EXPECT_EQ(std::filesystem::exists(trackFiles[i]), i != 1) << trackFiles[i];
}

// Track renames held on their way to the device until released.
class HeldRenames : public SourceAccess {
public:
    bool modifyItemInCategory(const QString& deviceID, const QString& categoryID,
                              const QString& fileID, const QVariantMap& changes) override {
        gate_.wait();
        return SourceAccess::modifyItemInCategory(deviceID, categoryID, fileID, changes);
    }
    int held() { return gate_.held(); }
    void release() { gate_.release(); }

private:
    HeldGate gate_{std::chrono::seconds(20)};
};

// A search shown in the album list; a track renamed out of it, and at once another chosen for
// Delete. The rename's write lands while the question is up and the list loses the renamed
// row: OK deletes the track chosen, not the one that moved into its row.
TEST_F(DeviceLists, TheAlbumListDeletesTheTrackChosenThoughARenameLandsDuringTheQuestion) {
    gpod::Device device = gpod::distinctFiles(6);
    for (std::size_t i = 0; i < device.tracks.size(); ++i) {
        device.tracks[i].album = "Salt Roads";
        device.tracks[i].trackNumber = int(i) + 1;
    }
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Renamed"), device, false);
    browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return grid.arrData().size() == 1; }, 20000));
    browsers::iconListViewCtl& albums = pane.grids()->albums();
    browsers::iconListTableView* table = albums.tableView();
    const auto rowOf = [&](const QString& name) {
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (albums.rowItemData(r) && albums.rowItemData(r)->name() == name)
                return r;
        return -1;
    };
    const auto at = [&](const QString& name) {
        const int nameColumn = 1 + int(albums.columnKeys().indexOf(QStringLiteral("Name")));
        return table->visualRect(table->model()->index(rowOf(name), nameColumn)).center();
    };
    // Typed over the grid, the search lists its tracks in the album list.
    QLineEdit* field = pane.searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("song"));
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return table->isVisible() && !albums.isPreparing() && rowOf("Song 6") >= 0; },
        20000));

    auto held = std::make_shared<HeldRenames>();
    setSourceAccess(held);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at("Song 2"));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return table->isEditing(); }, 5000));
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Tune 2"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(foundation::runLoopUntil([&] { return held->held() == 1; }, 20000));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at("Song 3"));

    EXPECT_EQ(deleteThroughMenuAt(
                  table, at("Song 3"), *alerts,
                  [&] { return titlesOnDevice(volume).size() == 5 && !albums.isPreparing(); },
                  [&] {
                      held->release();
                      EXPECT_TRUE(foundation::runLoopUntil(
                          [&] {
                              return rowOf("Tune 2") < 0 && rowOf("Song 2") < 0 &&
                                     rowOf("Song 4") >= 0 && !albums.isPreparing();
                          },
                          20000))
                          << "the renamed row stayed";
                  }),
              QStringLiteral("1 item will be deleted."));
    setSourceAccess(nullptr);
    EXPECT_EQ(titlesOnDevice(volume),
              (QStringList{"Song 1", "Song 4", "Song 5", "Song 6", "Tune 2"}));
}

// A song plays, then a music video of the same list: the pause mark leaves the song's row and
// stands on the video's.
TEST_F(DeviceLists, ThePauseMarkGoesFromASongToTheMusicVideoPlayedAfterIt) {
    media::setAudioOutput(media::AudioOutput::Null);
    gpod::Device device = gpod::distinctFiles(2);
    device.tracks[0].sourceFile = media_fixtures::files().m4a;
    device.tracks[1].sourceFile = media_fixtures::files().h264_1080p;
    device.tracks[0].title = "Song";
    device.tracks[1].title = "Clip";
    device.tracks[1].video = true;
    device.tracks[1].mediaType = 0x20; // a music video: listed with the music
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Clips"), device);
    auto* view = pane.listController()->view();
    const auto play = [&](const QString& name) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                           cellCentre(pane, rowNamed(pane, name), QStringLiteral("Artist")));
        return foundation::runLoopUntil(
            [&] {
                const access::FileStubPtr item =
                    pane.listController()->dataSource()->rowItemData(rowNamed(pane, name));
                return item && !pane.getPlayingFile().isEmpty() &&
                       pane.getPlayingFile() == item->quickFilePath();
            },
            20000);
    };
    const auto markedRow = [&] {
        QToolButton* mark = view->pauseButton();
        foundation::runLoopUntil([] { return false; }, 200);
        return mark->isVisible() ? view->rowAt(mark->geometry().center().y()) : -1;
    };

    ASSERT_TRUE(play(QStringLiteral("Song")));
    EXPECT_EQ(markedRow(), rowNamed(pane, QStringLiteral("Song")));
    ASSERT_TRUE(play(QStringLiteral("Clip")));
    EXPECT_EQ(markedRow(), rowNamed(pane, QStringLiteral("Clip")));
    pane.stopPlaying();
}

// --- Tracks copied between the device and the library -------------------------------------

// The library pane on its Music list, once it lists `rows` tracks at least.
void openLibraryList(browsers::iTunesViewCtl& pane, int rows) {
    pane.getiTunesDB()->reloadCategoryList();
    pane.iTunesDeviceDBGetCategory();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return pane.getCategoryDB() != nullptr; }, 20000));
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("MainWndCtl_MacDisplayToListViewNotification"), &pane,
        {{QStringLiteral("MacTabIndex"), 0}});
    pane.listController()->view()->resize(900, 500);
    pane.listController()->view()->show();
    auto* data = pane.listController()->dataSource();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() >= rows; }, 20000));
}

int rowOf(const browsers::CommonListViewDataSource& data, const QString& name) {
    for (int row = 0; row < data.rowCount(); ++row)
        if (data.rowItemData(row)->name() == name)
            return row;
    return -1;
}

// Drags the named row of one list by the mouse and lets it go over the other; the requests
// that drop posted.
QVariantList dragRowOnto(browsers::CommonListView* from, const QString& name,
                         browsers::CommonListView* onto) {
    auto* data = static_cast<browsers::CommonListViewDataSource*>(from->model());
    const int row = rowOf(*data, name);
    EXPECT_GE(row, 0) << name.toStdString();
    const QPoint at = from->visualRect(data->index(row, data->columnOf("Artist"))).center();
    QTest::mouseClick(from->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(from->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const int step = QApplication::startDragDistance() + 4;
    for (int i = 1; i <= 3; ++i) {
        const QPoint to = at + QPoint(step * i, 0);
        QMouseEvent move(QEvent::MouseMove, to, from->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(from->viewport(), &move);
    }
    QTest::mouseRelease(from->viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(step * 3, 0));
    const QList<QDrag*> drags = from->findChildren<QDrag*>();
    EXPECT_FALSE(drags.isEmpty()) << "no drag began";
    if (drags.isEmpty())
        return {};

    QVariantList sent;
    int token = 0;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(&token, QString::fromLatin1(transfer::kTransferDataNotification), nullptr,
                       [&](const foundation::Notification& n) {
                           sent.append(n.userInfo.value(transfer::kData).toList());
                       });
    const QPoint below(40, 40);
    QDragEnterEvent enter(below, Qt::CopyAction, drags.last()->mimeData(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(onto->viewport(), &enter);
    QDropEvent drop(QPointF(below), Qt::CopyAction, drags.last()->mimeData(), Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(onto->viewport(), &drop);
    center.removeObserver(&token);
    EXPECT_TRUE(drop.isAccepted());
    return sent;
}

// Runs the requests through the transfer manager, as the transfer window hands them over; the
// number of files it reported copied.
int transferAll(const QVariantList& requests) {
    TempFolder work;
    foundation::UserDefaults defaults(work.file(QStringLiteral("defaults.plist")));
    defaults.setObject(work.file(QStringLiteral("tmp")), QString::fromLatin1(kPFTmpFilePath));
    transfer::TransferMgr mgr(transfer::liveTransferAccess(), defaults);
    int copied = 0;
    bool finished = false;
    auto& center = foundation::NotificationCenter::defaultCenter();
    int token = 0;
    center.addObserver(&token, QString::fromLatin1(transfer::kTransferSuccessNotification), &mgr,
                       [&](const auto&) { ++copied; });
    center.addObserver(&token, QString::fromLatin1(transfer::kTransferFinishNotification), &mgr,
                       [&](const auto&) { finished = true; });
    mgr.setTransferArray(requests);
    mgr.startTransfer();
    EXPECT_TRUE(foundation::runLoopUntil([&] { return finished; }, 60000));
    center.removeObserver(&token);
    return copied;
}

// What sqlite3 answers the query on the library database.
QString askLibrary(const QString& query) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-cmd"),
                                             QStringLiteral(".timeout 5000"),
                                             ml::MediaLibrary::shared().databasePath(), query});
    EXPECT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardError(), QByteArray());
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

// The composer the library database holds for the track of that name, as sqlite3 reads it.
QString composerInLibrary(const QString& name) {
    return askLibrary(QStringLiteral("SELECT composer FROM tracks WHERE name = '%1';").arg(name));
}

// The names of the library's tracks, as sqlite3 reads them, sorted.
QStringList tracksInLibrary() {
    return askLibrary(QStringLiteral("SELECT name FROM tracks ORDER BY name;"))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The track's file carries no composer tag: only what the source lists can give it one.
TEST_F(DeviceLists, ATrackDraggedFromTheDeviceIntoTheLibraryKeepsItsComposer) {
    gpod::Device device = gpod::distinctFiles(2);
    device.tracks[0].title = "Romanze";
    device.tracks[0].composer = "Clara Schumann";
    device.tracks[0].sourceFile =
        QFile::encodeName(mp3(QStringLiteral("romanze.mp3"), tagged("Romanze"))).toStdString();
    browsers::DeviceViewCtl devicePane;
    open(devicePane, QStringLiteral("Lend"), device);
    browsers::iTunesViewCtl libraryPane;
    openLibraryList(libraryPane, 0);

    const QVariantList requests = dragRowOnto(devicePane.listController()->view(), "Romanze",
                                              libraryPane.listController()->view());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(transferAll(requests), 1);
    EXPECT_EQ(composerInLibrary(QStringLiteral("Romanze")), QStringLiteral("Clara Schumann"));
}

TEST_F(DeviceLists, ATrackDraggedFromTheLibraryOntoTheDeviceKeepsItsComposer) {
    const QString libraryMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, library), ml::kMusic);
    ASSERT_TRUE(IM_ZUVW_AddItemInCategory(
        nullptr, library, libraryMusic, mp3(QStringLiteral("nocturne.mp3"), tagged("Nocturne")),
        {{QStringLiteral("filecomposer"), QStringLiteral("Fanny Hensel")}}));
    ASSERT_EQ(composerInLibrary(QStringLiteral("Nocturne")), QStringLiteral("Fanny Hensel"));
    browsers::DeviceViewCtl devicePane;
    open(devicePane, QStringLiteral("Take"), gpod::distinctFiles(2));
    browsers::iTunesViewCtl libraryPane;
    openLibraryList(libraryPane, 1);

    const QVariantList requests = dragRowOnto(libraryPane.listController()->view(), "Nocturne",
                                              devicePane.listController()->view());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(transferAll(requests), 1);
    std::string composer = "(not on the device)";
    EXPECT_TRUE(foundation::runLoopUntil(
        [&] {
            for (const gpod::ReadTrack& t : gpod::readDevice(volume.toStdString()).tracks)
                if (t.title == "Nocturne")
                    composer = t.composer;
            return composer != "(not on the device)";
        },
        20000));
    EXPECT_EQ(composer, "Fanny Hensel");
}

// --- Deletes in the library, with a device plugged in and shown -----------------------------

// The library cannot be unplugged: the device shown beside it has no say in its deletes.
TEST_F(DeviceLists, APlainClickInsideASelectionOfTheLibraryListChoosesThatRowAndDeleteTakesIt) {
    addLibrarySongs(6);
    browsers::DeviceViewCtl devicePane;
    open(devicePane, QStringLiteral("Beside"), gpod::distinctFiles(2));
    browsers::iTunesViewCtl pane;
    openLibraryList(pane, 6);
    ASSERT_EQ(pane.listController()->dataSource()->rowCount(), 6);

    click(pane, QStringLiteral("Song 1"));
    click(pane, QStringLiteral("Song 5"), Qt::ShiftModifier);
    ASSERT_EQ(selectedNames(pane).size(), 5);
    click(pane, QStringLiteral("Song 3"));
    ASSERT_EQ(selectedNames(pane), QStringList{QStringLiteral("Song 3")});

    EXPECT_EQ(deleteThroughMenu(pane, *alerts, rowNamed(pane, QStringLiteral("Song 3"))),
              QStringLiteral("1 item will be deleted."));
    for (const foundation::Alert& alert : alerts->shown())
        EXPECT_FALSE(alert.messageText.contains(QStringLiteral("disconnected")))
            << alert.informativeText.toStdString();
    EXPECT_EQ(tracksInLibrary(), (QStringList{"Song 1", "Song 2", "Song 4", "Song 5", "Song 6"}));
    EXPECT_EQ(pane.listController()->dataSource()->rowCount(), 5);
    EXPECT_EQ(titlesOnDevice(volume), (QStringList{"Song 1", "Song 2"}));
}

// Two GNUpod players alike in all but their files (library ID 0, one name, tracks numbered from
// 1) mount one after the other under one folder name. The first is unplugged while its delete
// question is up and the second plugged in its place: OK deletes nothing from either and says
// the device went.
TEST_F(DeviceLists, APlayerSwappedForItsTwinDuringTheDeleteQuestionLosesNothing) {
    TempFolder apart;
    const auto make = [&](const QString& folder, const QString& player) {
        std::vector<std::string> files;
        for (const char* song : {"song A", "song B"}) {
            const QString title = player + QLatin1Char(' ') + QLatin1String(song);
            files.push_back(
                QFile::encodeName(mp3(title + QStringLiteral(".mp3"), tagged(title.toStdString())))
                    .toStdString());
        }
        const auto made =
            gnupod::makeDevice(QFile::encodeName(folder).toStdString(), "IPOD", files);
        EXPECT_TRUE(made.has_value());
        return made ? QString::fromStdString(made->volume) : QString();
    };
    QDir().mkpath(apart.file(QStringLiteral("p2")));
    QDir().mkpath(apart.file(QStringLiteral("p1")));
    const QString first = make(sharedEnvironment->volumes.path(), QStringLiteral("p1"));
    const QString second = make(apart.file(QStringLiteral("p2")), QStringLiteral("p2"));
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    mounted.append(first);
    setManual(first);
    setManual(second);
    volumes::workspaceNotificationCenter();
    browsers::DeviceViewCtl pane;
    show(pane, sourceOfVolume(first), 2);

    DeviceMgr& devices = DeviceMgr::defaultDeviceMgr();
    const auto swap = [&] {
        ASSERT_TRUE(QDir().rename(first, apart.file(QStringLiteral("p1/IPOD"))));
        ASSERT_TRUE(
            foundation::runLoopUntil([&] { return devices.deviceDBArray().empty(); }, 10000));
        ASSERT_TRUE(QDir().rename(second, first));
        ASSERT_TRUE(
            foundation::runLoopUntil([&] { return devices.deviceDBArray().size() == 1; }, 10000));
        // The window shows the player now plugged, as it does when one comes.
        devices.setCurDeviceDB(devices.deviceDBArray().front());
    };
    bool finished = false;
    int token = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &token, browsers::kDeleteFinishedNotification, nullptr,
        [&](const auto&) { finished = true; });
    auto* data = pane.listController()->dataSource();
    const int row = rowNamed(pane, QStringLiteral("p1 song A"));
    ASSERT_GE(row, 0);
    deleteThroughMenuAt(
        pane.listController()->view(),
        pane.listController()
            ->view()
            ->visualRect(data->index(row, data->columnOf("Artist")))
            .center(),
        *alerts, [&] { return finished || alerts->shown().size() >= 2; }, swap);
    foundation::NotificationCenter::defaultCenter().removeObserver(&token);
    foundation::runLoopUntil([] { return false; }, 1500);

    const auto shown = alerts->shown();
    EXPECT_EQ(shown.back().messageText, QStringLiteral("The device was disconnected."));
    // True whether it is back by the answer or its twin is.
    EXPECT_EQ(shown.back().informativeText,
              QStringLiteral("GNUpod 0.99.8 was disconnected while you were asked; nothing was "
                             "done."));
    EXPECT_EQ(titlesOnDevice(apart.file(QStringLiteral("p1/IPOD"))),
              (QStringList{"p1 song A", "p1 song B"}));
    EXPECT_EQ(titlesOnDevice(first), (QStringList{"p2 song A", "p2 song B"}));
}

// The tile of the grid at that title; -1 when the grid shows none.
int tileTitled(const browsers::CommonIconViewCtl& grid, const QString& title) {
    for (std::size_t i = 0; i < grid.arrData().size(); ++i)
        if (grid.arrData()[i]->imageTitle() == title)
            return int(i);
    return -1;
}

void clickTile(browsers::CommonIconViewCtl& grid, const QString& title,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const int tile = tileTitled(grid, title);
    ASSERT_GE(tile, 0) << title.toStdString();
    QTest::mouseClick(grid.controlView()->viewport(), Qt::LeftButton, modifiers,
                      grid.controlView()->itemFrameAtIndex(tile).center());
}

// The library pane on its Music grid, shown.
void openLibraryGrid(browsers::iTunesViewCtl& pane, std::size_t tiles) {
    pane.getiTunesDB()->reloadCategoryList();
    pane.iTunesDeviceDBGetCategory();
    pane.view()->resize(1000, 600);
    pane.view()->show();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return pane.grids()->icons().arrData().size() == tiles; }, 20000));
}

TEST_F(DeviceLists, ASongChosenInTheLibrarysAlbumListIsDeletedWithADevicePluggedIn) {
    // Harbour Lane sings Songs 1 and 6.
    addLibrarySongs(6);
    browsers::DeviceViewCtl devicePane;
    open(devicePane, QStringLiteral("Beside"), gpod::distinctFiles(2));
    browsers::iTunesViewCtl pane;
    openLibraryGrid(pane, 2);
    browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    QTest::mouseClick(grid.tabButton(1), Qt::LeftButton);
    const QString artist = QStringLiteral("Harbour Lane");
    ASSERT_TRUE(foundation::runLoopUntil([&] { return tileTitled(grid, artist) >= 0; }, 20000));
    clickTile(grid, artist);
    QTest::mouseDClick(grid.controlView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       grid.controlView()->itemFrameAtIndex(tileTitled(grid, artist)).center());
    browsers::iconListViewCtl& albums = pane.grids()->albums();
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] { return !albums.isPreparing() && !albums.arrForShow().empty(); }, 20000));
    browsers::iconListTableView* table = albums.tableView();
    auto* model = table->model();
    const int nameColumn = 1 + int(albums.columnKeys().indexOf(QStringLiteral("Name")));
    int song = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (albums.rowItemData(r) && albums.rowItemData(r)->name() == QLatin1String("Song 6"))
            song = r;
    ASSERT_GE(song, 0);
    const QPoint at = table->visualRect(model->index(song, nameColumn)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(albums.selectedRows(), QList<int>{song});

    EXPECT_EQ(
        deleteThroughMenuAt(table, at, *alerts, [&] { return tracksInLibrary().size() == 5; }),
        QStringLiteral("1 item will be deleted."));
    for (const foundation::Alert& alert : alerts->shown())
        EXPECT_FALSE(alert.messageText.contains(QStringLiteral("disconnected")))
            << alert.informativeText.toStdString();
    EXPECT_EQ(tracksInLibrary(), (QStringList{"Song 1", "Song 2", "Song 3", "Song 4", "Song 5"}));
}

// Tiles stand for their tracks: the question counts the tracks that leave, in the device's
// grid and in the library's.
TEST_F(DeviceLists, TheGridsDeleteQuestionCountsTheTracksOfTheTilesChosen) {
    // Salt Roads holds Songs 1-3, Glass Harbour 4-6, Winter Kites 7.
    addLibrarySongs(7);
    browsers::DeviceViewCtl devicePane;
    open(devicePane, QStringLiteral("Tiles"), gpod::distinctFiles(7), false);
    browsers::CommonIconViewCtl& deviceGrid = devicePane.grids()->icons();
    ASSERT_TRUE(foundation::runLoopUntil([&] { return deviceGrid.arrData().size() == 3; }, 20000));
    const QString salt = QStringLiteral("Salt Roads"), glass = QStringLiteral("Glass Harbour"),
                  kites = QStringLiteral("Winter Kites");

    // A range chosen, then one tile of it clicked: that tile's three tracks go.
    clickTile(deviceGrid, salt);
    clickTile(deviceGrid, kites, Qt::ShiftModifier);
    ASSERT_EQ(deviceGrid.controlView()->selectionIndexes().size(), 3);
    clickTile(deviceGrid, glass);
    ASSERT_EQ(deviceGrid.controlView()->selectionIndexes(),
              QList<int>{tileTitled(deviceGrid, glass)});
    EXPECT_EQ(
        deleteThroughMenuAt(
            deviceGrid.controlView(),
            deviceGrid.controlView()->itemFrameAtIndex(tileTitled(deviceGrid, glass)).center(),
            *alerts, [&] { return titlesOnDevice(volume).size() == 4; }),
        QStringLiteral("3 items will be deleted."));
    EXPECT_EQ(titlesOnDevice(volume), (QStringList{"Song 1", "Song 2", "Song 3", "Song 7"}));

    // Two tiles of the library's grid: their four tracks.
    browsers::iTunesViewCtl libraryPane;
    openLibraryGrid(libraryPane, 3);
    browsers::CommonIconViewCtl& libraryGrid = libraryPane.grids()->icons();
    clickTile(libraryGrid, salt);
    clickTile(libraryGrid, kites, Qt::ControlModifier);
    ASSERT_EQ(libraryGrid.controlView()->selectionIndexes().size(), 2);
    EXPECT_EQ(
        deleteThroughMenuAt(
            libraryGrid.controlView(),
            libraryGrid.controlView()->itemFrameAtIndex(tileTitled(libraryGrid, kites)).center(),
            *alerts, [&] { return tracksInLibrary().size() == 3; }),
        QStringLiteral("4 items will be deleted."));
    EXPECT_EQ(tracksInLibrary(), (QStringList{"Song 4", "Song 5", "Song 6"}));
}

} // namespace
} // namespace velmora::testing
