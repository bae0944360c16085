// The device pane's lists as the user works them, on volumes libgpod wrote (every track its
// own file) and read back by libgpod: clicks inside a selection, Delete, searches, sorts on
// two columns, grouping of tags written in both Unicode forms, and a playlist dragged from
// the sidebar.

#include "FrontUI/access/operations/operations_fixture.h"

#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/browsers/base_outline_view.h"
#include "FrontUI/browsers/common_icon_view_ctl.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/browsers/pane_grids.h"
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
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>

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

    // The pane on the device's Music, as the list or as the group grid.
    void open(browsers::DeviceViewCtl& pane, const QString& name, const gpod::Device& device,
              bool list = true) {
        const QString id = mount(name, device);
        ASSERT_FALSE(id.isEmpty());
        pane.view()->resize(1000, 600);
        pane.view()->show();
        pane.deviceChanged(DeviceDB::create(id, name, name));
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

TEST_F(DeviceLists, TagsInBothUnicodeFormsMakeOneTile) {
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Forms"), gpod::withBothUnicodeForms(), false);
    browsers::CommonIconViewCtl& grid = pane.grids()->icons();
    const auto titles = [&] {
        QStringList out;
        for (const auto& tile : grid.arrData())
            out.append(tile->imageTitle().normalized(QString::NormalizationForm_C));
        out.sort();
        return out;
    };
    const auto songsOf = [&](const QString& title) {
        for (const auto& tile : grid.arrData())
            if (tile->imageTitle().normalized(QString::NormalizationForm_C) == title)
                return int(tile->acs()->musicCount());
        return -1;
    };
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

TEST_F(DeviceLists, APlaylistNotYetSelectedDragsOutOfTheSidebar) {
    gpod::Device device = gpod::distinctFiles(4);
    device.tracks[0].playlists = {"Road Trip"};
    device.tracks[2].playlists = {"Road Trip"};
    browsers::DeviceViewCtl pane;
    open(pane, QStringLiteral("Drive"), device, false);
    browsers::BaseOutlineView* outline = pane.sidebar()->outlineView();
    browsers::DeviceCategoryDataSource* rows = pane.sidebar()->dataSource();
    QModelIndex roadTrip;
    ASSERT_TRUE(foundation::runLoopUntil(
        [&] {
            for (int r = 0; r < rows->rowCount(rows->playlistGroup()); ++r)
                if (rows->index(r, 0, rows->playlistGroup()).data() == QStringLiteral("Road Trip"))
                    roadTrip = rows->index(r, 0, rows->playlistGroup());
            return roadTrip.isValid();
        },
        20000));
    ASSERT_FALSE(outline->selectionModel()->isSelected(roadTrip));

    // A press on the row and a move past the drag distance with the button held.
    const QPoint from = outline->visualRect(roadTrip).center();
    QTest::mousePress(outline->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    const int step = QApplication::startDragDistance() + 4;
    for (int i = 1; i <= 3; ++i) {
        const QPoint to = from + QPoint(step * i, step * i);
        QMouseEvent move(QEvent::MouseMove, to, outline->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(outline->viewport(), &move);
    }
    QTest::mouseRelease(outline->viewport(), Qt::LeftButton, Qt::NoModifier,
                        from + QPoint(step * 3, step * 3));
    const QDrag* drag = outline->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr) << "no drag started";
    const QVariantList dragged = appkit::transferItems(drag->mimeData());
    ASSERT_EQ(dragged.size(), 2);
    for (const QVariant& item : dragged)
        EXPECT_EQ(item.toMap().value(QStringLiteral("playlistName")).toString(),
                  QStringLiteral("Road Trip"));
}

} // namespace
} // namespace velmora::testing
