/*
 * Supplies what the pane tests share. waitFor runs the Qt event loop until a condition holds.
 * StubMainWindow and StubFolderPane keep what a pane asks of them in public fields.
 * RequestRecorder captures the data list of each transfer notification. BrowsersTest fills the
 * fake source with one device and the library before every test, and clears the current device and
 * the alert presenter before the base class tears the source down.
 */
#pragma once
// Panes on the fake sources: a device and the library with categories and tracks, the
// transfer requests posted while a test runs, and stand-ins for the main window and the
// folder pane.

#include "FrontUI/access/catalogue/catalogue_fixture.h"
#include "FrontUI/access/catalogue/device_db.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "FrontUI/widgets/folder_pane_interface.h"
#include "FrontUI/widgets/main_window_interface.h"
#include "platform/foundation/alerts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace velmora::testing {

// Polls done, processing pending events for up to 10 ms and sleeping 1 ms between polls, so
// results queued from other threads get delivered. Returns true as soon as done holds, even on the
// first check, and false once more than ms milliseconds have passed.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Keeps tab changes, refresh-timer calls, view modes and segment-button states in public fields
// for tests to inspect. It returns no real window, and its other calls do nothing.
struct StubMainWindow : widgets::MainWindowInterface {
    QWidget* window() const override { return nullptr; }
    int getMacTab() const override { return macTab; }
    void updateTabViewTo(const QString& tab, bool) override { tabs.append(tab); }
    void fireRefreshTimer() override { ++refreshTimers; }
    int getDeviceViewMode() const override { return deviceMode; }
    int getMacViewMode() const override { return macMode; }
    void setDeviceViewMode(int segment) override { deviceMode = segment; }
    void setMacViewMode(int segment) override { macMode = segment; }
    void setEnableDeviceSegmentButton(bool l, bool i) override { deviceSegments = {l, i}; }
    void setEnableiTunesSegmentButton(bool l, bool i) override { macSegments = {l, i}; }
    void setCdbBeforeChangeToPhoto(const access::CategoryDBPtr&) override {}
    void setDVDEnable(bool) override {}
    QString getFolderCurDirectory() const override { return {}; }
    int getFolderViewMode() const override { return 0; }

    int macTab = 0, deviceMode = 0, macMode = 0, refreshTimers = 0;
    std::pair<bool, bool> deviceSegments, macSegments;
    QStringList tabs;
};

// Reports folder as the current directory, /tmp/out unless a test changes it, and logs every
// loaded path and reload.
struct StubFolderPane : widgets::FolderPaneInterface {
    QString getCurDirectory() const override { return folder; }
    std::optional<QString> viewMode() const override { return mode; }
    void setDisplay(int) override {}
    void folderLoadNewPath(const QString& path) override { loaded.append(path); }
    void reloadCurrentDirectory() override { ++reloads; }
    void selectRowByName(const QString&) override {}
    QString folder = QStringLiteral("/tmp/out");
    std::optional<QString> mode;
    QStringList loaded;
    int reloads = 0;
};

// Every "TransferDataNotification" posted while it lives.
class RequestRecorder {
public:
    // Observes with this as its key, so the destructor removes exactly this recorder. Each post's
    // kData entry is stored as a list.
    RequestRecorder() {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(transfer::kTransferDataNotification), nullptr,
            [this](const foundation::Notification& n) {
                posts.push_back(n.userInfo.value(QString::fromLatin1(transfer::kData)).toList());
            });
    }
    // Removing the observer here stops the callback from writing into posts after the recorder is
    // destroyed.
    ~RequestRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<QVariantList> posts;
};

class BrowsersTest : public CatalogueTest {
protected:
    // The base SetUp runs first so that source exists, and a fresh ScriptedAlerts then captures
    // any alert.
    void SetUp() override {
        CatalogueTest::SetUp();
        alerts = std::make_shared<foundation::ScriptedAlerts>();
        foundation::setAlertPresenter(alerts);
        // One device of type 55, with four categories and two playlists, plus the library with
        // three categories and one playlist. Items are keyed by record ids such as DM or LM.
        source->devices = {
            QVariantMap{{"DeviceID", device}, {"DeviceName", "Pod"}, {"DeviceType", 55}}};
        source->categories[device] = {fakeCategoryRecord("Music", "DM", "Music"),
                                      fakeCategoryRecord("Movies", "DV", "Movies"),
                                      fakeCategoryRecord("Podcasts", "DP", "Podcasts"),
                                      fakeCategoryRecord("Books", "DB", "Books")};
        source->playlists[device] = {fakeCategoryRecord("Road", "DL", "none"),
                                     fakeCategoryRecord("Photos", "DX", "none")};
        source->categories[library] = {fakeCategoryRecord("Music", "LM", "Music"),
                                       fakeCategoryRecord("Movies", "LV", "Movies"),
                                       fakeCategoryRecord("Books", "LB", "Books")};
        source->playlists[library] = {fakeCategoryRecord("Mix", "LL", "none")};
        // Six tracks, T0 to T5, with titles in reverse, Song 5 down to Song 0, so sorting by title
        // reverses their insertion order.
        QList<ml::TrackInfo> tracks;
        for (int i = 0; i < 6; ++i)
            tracks.append(fakeTrack(QStringLiteral("T%1").arg(i),
                                    QStringLiteral("Song %1").arg(5 - i), QStringLiteral("Artist"),
                                    QStringLiteral("Album")));
        // Device Music holds all six tracks, the playlist DL the first two, and library Music the
        // last three, T3 to T5.
        source->setItems(device, "DM", tracks);
        source->setItems(device, "DL", tracks.mid(0, 2));
        source->setItems(library, "LM", tracks.mid(3));
    }
    void TearDown() override {
        access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(nullptr);
        foundation::setAlertPresenter(nullptr);
        CatalogueTest::TearDown();
    }
    // Uses id as name and icon too, and reads the category list at once.
    access::DeviceDBPtr loadedSource(const QString& id) {
        auto db = access::DeviceDB::create(id, id, id);
        db->reloadCategoryList();
        return db;
    }
    // Returns null for an unknown id; otherwise it reads all files before returning.
    static access::CategoryDBPtr loadedCategory(const access::DeviceDBPtr& db, const QString& id) {
        access::CategoryDBPtr c = db->category(id);
        if (c)
            c->allFile();
        return c;
    }
    std::shared_ptr<foundation::ScriptedAlerts> alerts;
};

} // namespace velmora::testing
