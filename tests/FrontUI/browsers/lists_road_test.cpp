// The device pane's lists as the user works them, on volumes libgpod wrote (every track its
// own file) and read back by libgpod: clicks inside a selection, Delete, searches, sorts on
// two columns, grouping of tags written in both Unicode forms, a playlist dragged from the
// sidebar, and tracks dragged between the device and the library keeping their tags.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/browsers/pane_grids.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/appkit/drag_data.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/run_loop.h"
#include "support/gpod_device.h"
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

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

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
        device.name = name.toStdString();
        device.preferenceFiles = true;
        device.manualManagement = true;
        const auto made =
            gpod::makeDevice(QFile::encodeName(sharedEnvironment->volumes.path()).toStdString(),
                             name.toStdString(), device);
        if (!made) {
            ADD_FAILURE() << "libgpod wrote no device";
            return {};
        }
        volume = QString::fromStdString(made->volume);
        trackFiles = made->trackFiles;
        mounted.append(volume);
        return sourceOfVolume(volume);
    }

    // The pane on the device's Music, as the list or as the group grid. The device is the one
    // the device manager lists once it is plugged, made current as choosing it does.
    void open(browsers::DeviceViewCtl& pane, const QString& name, const gpod::Device& device,
              bool list = true) {
        const QString id = mount(name, device);
        ASSERT_FALSE(id.isEmpty());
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
        const int tracks = int(device.tracks.size());
        ASSERT_TRUE(foundation::runLoopUntil([&] { return data->rowCount() == tracks; }, 20000));
    }

    static QString nameAt(const browsers::DeviceViewCtl& pane, int row) {
        const access::FileStubPtr item = pane.listController()->dataSource()->rowItemData(row);
        return item ? item->name() : QString();
    }
    static int rowNamed(const browsers::DeviceViewCtl& pane, const QString& name) {
        for (int row = 0; row < pane.listController()->dataSource()->rowCount(); ++row)
            if (nameAt(pane, row) == name)
                return row;
        return -1;
    }
    static QPoint cellCentre(const browsers::DeviceViewCtl& pane, int row, const QString& column) {
        auto* data = pane.listController()->dataSource();
        return pane.listController()
            ->view()
            ->visualRect(data->index(row, data->columnOf(column)))
            .center();
    }
    static void click(browsers::DeviceViewCtl& pane, const QString& name,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const int row = rowNamed(pane, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(pane.listController()->view()->viewport(), Qt::LeftButton, modifiers,
                          cellCentre(pane, row, QStringLiteral("Artist")));
    }
    static QStringList selectedNames(const browsers::DeviceViewCtl& pane) {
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
            QTest::keyClicks(field, text);
        EXPECT_TRUE(foundation::runLoopUntil([&] { return reloads > 0; }, 20000));
        center.removeObserver(&token);
    }

    std::shared_ptr<foundation::ScriptedAlerts> alerts;
    QString volume;
    std::vector<std::string> trackFiles;
};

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
    bool finished = false;
    int token = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &token, browsers::kDeleteFinishedNotification, nullptr,
        [&](const auto&) { finished = true; });
    alerts->respondWith(foundation::AlertDefaultReturn);
    const QPoint at = cellCentre(pane, row, QStringLiteral("Artist"));
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &rightClick);
    QMenu* menu = nullptr;
    for (QMenu* m : view->findChildren<QMenu*>())
        if (m->isVisible())
            menu = m;
    ASSERT_NE(menu, nullptr);
    QAction* remove = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String("Delete"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(remove).center());
    ASSERT_TRUE(foundation::runLoopUntil([&] { return finished; }, 20000));
    foundation::NotificationCenter::defaultCenter().removeObserver(&token);
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, QStringLiteral("1 item will be deleted."));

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
    auto* view = pane.listController()->view();
    auto* data = pane.listController()->dataSource();
    QHeaderView* header = view->horizontalHeader();
    const auto clickHeader = [&](const QString& identifier) {
        const int column = data->columnOf(identifier);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
    };
    const auto acdc = [&] {
        QStringList names;
        for (int row = 0; row < data->rowCount(); ++row)
            if (data->rowItemData(row)->artist() == QLatin1String("AC/DC"))
                names.append(nameAt(pane, row));
        return names;
    };
    // Names descending (the device holds them the other way round), then by artist.
    clickHeader(QStringLiteral("Name"));
    clickHeader(QStringLiteral("Name"));
    clickHeader(QStringLiteral("Artist"));
    const QStringList byArtistThenName{QStringLiteral("Øresund 7"), QStringLiteral("Zürich 19")};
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
    QHeaderView* header = pane.listController()->view()->horizontalHeader();
    for (const char* identifier : {"Name", "Artist"}) {
        const int column = data->columnOf(QString::fromLatin1(identifier));
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
    }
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

// The composer the library database holds for the track of that name, as sqlite3 reads it.
QString composerInLibrary(const QString& name) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-readonly"), QStringLiteral("-cmd"),
                  QStringLiteral(".timeout 5000"), ml::MediaLibrary::shared().databasePath(),
                  QStringLiteral("SELECT composer FROM tracks WHERE name = '%1';").arg(name)});
    EXPECT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardError(), QByteArray());
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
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

} // namespace
} // namespace velmora::testing
