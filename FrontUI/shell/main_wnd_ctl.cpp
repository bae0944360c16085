/*
 * Builds and drives the main window: a device side with a device chooser, an eject button, a
 * list/icon switch, the device pane and a capacity bar; two transfer buttons; and a computer side
 * whose stacked iTunes, Folder and DVD panes are chosen by three tool buttons. Reading a device's
 * and the library's category lists and asking for capacity both run on thread-pool workers, which
 * report back through performOnMainThread. A generation counter, the read-ahead record and
 * CapacityGate tickets let only results that match the device still shown reach the panes.
 * Transfers are built on workers and posted as idle-time notifications. Notification observers
 * update the capacity bar, the backup counters and the duplicate filter. Menu actions carry tags
 * in their data, and menuItemWithTag finds them by those tags.
 */
#include "FrontUI/shell/main_wnd_ctl.h"
#include "platform/appkit/fitted_text.h"
#include "platform/appkit/geometry.h"

#include "platform/appkit/quit_key.h"
#include "platform/appkit/shown_text.h"

#include "FrontUI/player/my_player.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/devices/device_db_manager.h"
#include "FrontUI/access/my_alert.h"
#include "FrontUI/access/operations/dispatch.h"
#include "FrontUI/access/player_registry.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/browsers/device_view_ctl.h"
#include "FrontUI/browsers/itunes_view_ctl.h"
#include "FrontUI/folders/dvd_view_ctl.h"
#include "FrontUI/folders/folder_view_ctl.h"
#include "FrontUI/shell/app_state.h"
#include "FrontUI/shell/icon_tab_view_item.h"
#include "FrontUI/shell/preferences.h"
#include "FrontUI/shell/requests.h"
#include "FrontUI/shell/single_instance.h"
#include "FrontUI/shell/welcome.h"
#include "FrontUI/shell/window_flow.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/widgets/capacity_view.h"
#include "FrontUI/widgets/dialogs/backup_dialog.h"
#include "FrontUI/widgets/slice_manager.h"
#include "FrontUI/widgets/transfer_windows.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/process.h"
#include "platform/foundation/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

namespace velmora::shell {

using foundation::localizedString;

namespace {

foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Cuts the named piece out of the "controll.png" sheet through the shared slice manager and wraps
// it as an icon.
QIcon slice(const QString& name) {
    return QIcon(QPixmap::fromImage(widgets::IMSliceManager::defaultSliceManager().slice(
        name, QStringLiteral("controll.png"))));
}

// The order of these names gives the tab indexes 0, 1 and 2. Lowercased, they also give the button
// object names, such as "itunesViewBtn_", "folderViewBtn_" and "dvdViewBtn_".
const char* const kTabNames[3] = {"iTunes", "Folder", "DVD"};

} // namespace

// Refuses a ticket with no device, one for a device other than the one shown, or one older than
// the newest ticket already accepted; an equal sequence passes. Worked example: if tickets 3 and 4
// are out and 4 returns first, shownSequence_ becomes 4 and 3 is then refused.
bool CapacityGate::accept(const Ticket& ticket, const access::DeviceDBPtr& shown) {
    if (!ticket.device || ticket.device != shown || ticket.sequence < shownSequence_)
        return false;
    shownSequence_ = ticket.sequence;
    return true;
}

// Two checkable buttons, 0 for List and 1 for Icon, in a QButtonGroup, which is exclusive by
// default, so one of them stays checked.
SegmentSwitch::SegmentSwitch(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const QString titles[2] = {localizedString(QStringLiteral("List")),
                               localizedString(QStringLiteral("Icon"))};
    for (int i = 0; i < 2; ++i) {
        buttons_[i] = new QToolButton(this);
        buttons_[i]->setText(titles[i]);
        buttons_[i]->setCheckable(true);
        buttons_[i]->setAutoRaise(false);
        buttons_[i]->setMinimumWidth(44);
        group->addButton(buttons_[i], i);
        layout->addWidget(buttons_[i]);
    }
    // The switch starts on Icon until buildWindow restores the saved choice.
    buttons_[1]->setChecked(true);
    // idClicked fires only on a user click, not on setChecked. That is why setSelectedSegment
    // never calls onChange, and code that changes the segment itself calls clickChangeViewMode
    // directly.
    connect(group, &QButtonGroup::idClicked, this, [this](int) {
        if (onChange)
            onChange();
    });
}

int SegmentSwitch::selectedSegment() const {
    // Any state other than List checked reads as 1.
    return buttons_[0]->isChecked() ? 0 : 1;
}

void SegmentSwitch::setSelectedSegment(int segment) {
    // Values other than 0 and 1 are ignored and leave the current selection.
    if (segment == 0 || segment == 1)
        buttons_[segment]->setChecked(true);
}

bool SegmentSwitch::isSegmentEnabled(int segment) const {
    // Any segment other than 0 maps to the Icon button, so the array is never indexed out of
    // range.
    return buttons_[segment == 0 ? 0 : 1]->isEnabled();
}

void SegmentSwitch::setSegmentEnabled(int segment, bool enabled) {
    buttons_[segment == 0 ? 0 : 1]->setEnabled(enabled);
}

// The four pane controllers are created in the initialiser list, so their views exist before
// buildWindow puts them into layouts.
MainWndCtl::MainWndCtl(QWidget* parent)
    : QMainWindow(parent), ctlDeviceView_(std::make_unique<browsers::DeviceViewCtl>()),
      ctliTunesView_(std::make_unique<browsers::iTunesViewCtl>()),
      ctlFolderView_(std::make_unique<folders::FolderViewCtl>()),
      ctlDVDView_(std::make_unique<folders::DVDViewCtl>()) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Ombrelia Tessaway"));
    ctlDeviceView_->setMainWinCtl(this);
    ctliTunesView_->setMainWinCtl(this);
    ctlFolderView_->setMainWinCtl(this);
    ctlDeviceView_->setFolderPane(ctlFolderView_.get());
    // The grids transfer to the other pane's category and source.
    browsers::PaneLinks links;
    // The links are functions, so each use reads the pane's category or database at that moment
    // rather than at construction.
    links.deviceCategory = [this] { return ctlDeviceView_->getCategoryDB(); };
    links.iTunesCategory = [this] { return ctliTunesView_->getCategoryDB(); };
    links.deviceDB = [this] { return ctlDeviceView_->getDeviceDB(); };
    links.iTunesDB = [this] { return ctliTunesView_->getiTunesDB(); };
    links.devices = [] { return access::DeviceMgr::defaultDeviceMgr().deviceDBArray(); };
    ctlDeviceView_->setPaneLinks(links);
    ctliTunesView_->setPaneLinks(links);
    buildMenus();
    buildWindow();
    listenNotification();
    reloadDeviceCombox();
    // The capacity bar keeps its drawn width, and with it the device side its width, wherever
    // the window then still fits the screen; it shrinks only on a small or scaled-up screen.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const int fullBar = capacityView_->sizeHint().width();
    const int widerBy = fullBar - capacityView_->minimumSizeHint().width();
    // This relies on buildWindow having named the content widget "contentView"; run before it,
    // findChild would return null.
    const int needed =
        findChild<QWidget*>(QStringLiteral("contentView"))->minimumSizeHint().width();
    // Worked example: a bar hinting 300 px with a 200 px minimum gives widerBy 100. With content
    // needing 1000 px, the bar is pinned at 300 only if 1000 + 100 + 16 = 1116 fits the screen's
    // available width; otherwise it may shrink towards 200.
    if (!shown || needed + widerBy + 16 <= shown->availableGeometry().width())
        capacityView_->setMinimumWidth(fullBar);
    appkit::fitOnScreen(this, {1180, 700});
    // The decoders register once, on a worker; a failure shows when a file is played.
    foundation::logMessage(QStringLiteral("codec platform initialising"));
    player::MyPlayer::initCodecPlatform();
}

// The observer is removed first, so no notification reaches a window being torn down. The timer is
// invalidated because its callback captures this.
MainWndCtl::~MainWndCtl() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (refreshTimer_)
        refreshTimer_->invalidate();
    // The panes' views belong to this window's widgets; release the controllers first.
    ctlDeviceView_->view()->setParent(nullptr);
    ctliTunesView_->view()->setParent(nullptr);
    ctlFolderView_->view()->setParent(nullptr);
    ctlDVDView_->view()->setParent(nullptr);
}

namespace {

// An access key for a menu text: its first letter that no earlier entry of the same menu
// took. Texts without a Latin letter (some translations) go without one.
QString withMnemonic(const QString& text, QString& taken) {
    // Matching is done in lowercase, and only letters below 128 count. Worked example: after
    // "File" takes "f", "Folder" skips its F and becomes "F&older".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i).toLower();
        if (c.unicode() < 128 && c.isLetter() && !taken.contains(c)) {
            taken.append(c);
            return text.left(i) + QLatin1Char('&') + text.mid(i);
        }
    }
    return text;
}

} // namespace

// Menu titles share one set of taken keys for the bar, and each menu has its own set in
// itemsTaken; operator[] creates an empty set the first time a menu is used.
void MainWndCtl::buildMenus() {
    QMenuBar* bar = menuBar();
    QString titlesTaken;
    std::map<QMenu*, QString> itemsTaken;
    const auto addMenu = [&](const QString& title) {
        return bar->addMenu(withMnemonic(title, titlesTaken));
    };
    const auto add = [&itemsTaken](QMenu* menu, const QString& title, int tag, auto slot) {
        QAction* action = menu->addAction(withMnemonic(title, itemsTaken[menu]));
        // Only non-zero tags are stored, so entries added with 0 cannot be found by
        // menuItemWithTag.
        if (tag)
            action->setData(tag);
        QObject::connect(action, &QAction::triggered, slot);
        return action;
    };
    QMenu* app = addMenu(QStringLiteral("Tessaway"));
    add(app, QStringLiteral("About Tessaway"), TagAbout, [this] {
        QMessageBox::about(this, QStringLiteral("About Tessaway"),
                           QStringLiteral("Ombrelia Tessaway %1")
                               .arg(foundation::infoDictionary()
                                        .value(QStringLiteral("CFBundleShortVersionString"))
                                        .toString()));
    });
    add(app, localizedString(QStringLiteral("Preferences...")), 0, [this] {
        menuApplePreferences();
    })->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    app->addSeparator();
    add(app, QStringLiteral("Hide Tessaway"), TagHide, [this] {
        showMinimized();
    })->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    QAction* quit = add(app, QStringLiteral("Quit Tessaway"), TagQuit, [] {
        // exit(), not quit(): quit() first asks every window to close, and ours only hide.
        appkit::requestQuit(0);
    });
    quit->setShortcut(QKeySequence::Quit);
    // ApplicationShortcut lets the Quit keys work from any window of the application, not only
    // this one.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);

    fileMenu_ = addMenu(localizedString(QStringLiteral("File")));
    // The tags on the menus' own actions let those menus be found by menuItemWithTag as well.
    fileMenu_->menuAction()->setData(int(TagFile));
    // This entry has no slot because it only opens its submenu, which refreshFileMenu refills each
    // time the File menu opens.
    QAction* switchItem = fileMenu_->addAction(
        withMnemonic(localizedString(QStringLiteral("Switch Device")), itemsTaken[fileMenu_]));
    switchItem->setData(int(TagSwitch));
    switchItem->setMenu(new QMenu(fileMenu_));
    add(fileMenu_, localizedString(QStringLiteral("Backup")), TagBackup,
        [this] { menuFileBackup(); });
    add(fileMenu_, localizedString(QStringLiteral("Close")), TagClose, [this] {
        menuFileClose();
    })->setShortcut(QKeySequence::Close);
    // The File menu's entries are enabled, and its device list rebuilt, just before it shows, so
    // they follow the current window state.
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] { refreshFileMenu(); });

    viewMenu_ = addMenu(localizedString(QStringLiteral("View")));
    viewMenu_->menuAction()->setData(int(TagView));
    add(viewMenu_, localizedString(QStringLiteral("List")), TagList, [this] { menuViewList(); });
    add(viewMenu_, localizedString(QStringLiteral("Icon")), TagIcon, [this] { menuViewIcon(); });
    connect(viewMenu_, &QMenu::aboutToShow, this, [this] { refreshViewMenu(); });

    QMenu* help = addMenu(localizedString(QStringLiteral("Help")));
    add(help, QStringLiteral("Welcome to Tessaway"), TagWelcome, [this] { menuHelpWelcome(); });
    add(help, localizedString(QStringLiteral("Support Center")), 0,
        [this] { menuHelpSupportCenter(); });
    add(help, localizedString(QStringLiteral("Contact Customer Service")), 0,
        [this] { menuHelpCCS(); });
}

void MainWndCtl::buildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("contentView"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(10, 10, 10, 6);
    row->setSpacing(8);

    // Device side.
    auto* deviceSide = new QVBoxLayout;
    auto* deviceBar = new QHBoxLayout;
    cbxDevice_ = new QComboBox(central);
    cbxDevice_->setObjectName(QStringLiteral("cbxDevice_"));
    cbxDevice_->setMinimumWidth(120);
    // activated is emitted only for a user's choice. The setCurrentIndex calls in frontAndLoadData
    // therefore do not lead back into changeDevice.
    connect(cbxDevice_, &QComboBox::activated, this, [this](int index) { changeDevice(index); });
    ejectDeviceBtn_ = new QPushButton(localizedString(QStringLiteral("Eject")), central);
    ejectDeviceBtn_->setObjectName(QStringLiteral("ejectDeviceBtn_"));
    connect(ejectDeviceBtn_, &QPushButton::clicked, this, [this] { ejectDevice(); });
    deviceListIconSegCtl_ = new SegmentSwitch(QStringLiteral("deviceListIconSegCtl_"), central);
    // The handler is told which switch changed, because the same slot serves the computer-side
    // switch.
    deviceListIconSegCtl_->onChange = [this] { clickChangeViewMode(deviceListIconSegCtl_); };
    deviceBar->addWidget(cbxDevice_, 1);
    deviceBar->addWidget(ejectDeviceBtn_);
    deviceBar->addWidget(deviceListIconSegCtl_);
    deviceSide->addLayout(deviceBar);
    auto* gbxDevice = new QFrame(central);
    gbxDevice->setObjectName(QStringLiteral("gbxDevice_"));
    gbxDevice->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(gbxDevice);
    box->setContentsMargins(1, 1, 1, 1);
    box->addWidget(ctlDeviceView_->view());
    deviceSide->addWidget(gbxDevice, 1);
    capacityView_ = new widgets::CapacityView(central);
    capacityView_->setObjectName(QStringLiteral("capacityView_"));
    deviceSide->addWidget(capacityView_);

    // Transfer buttons.
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    toMacBtn_ = new QPushButton(central);
    toMacBtn_->setObjectName(QStringLiteral("toMacBtn_"));
    toMacBtn_->setIcon(slice(QStringLiteral("Btn_ToMac_normal")));
    toMacBtn_->setIconSize({36, 36});
    toMacBtn_->setFlat(true);
    toMacBtn_->setToolTip(
        localizedString(QStringLiteral("Transfer the device's items to the computer")));
    connect(toMacBtn_, &QPushButton::clicked, this, [this] { clickToMac(); });
    toDriveBtn_ = new QPushButton(central);
    toDriveBtn_->setObjectName(QStringLiteral("toDriveBtn_"));
    toDriveBtn_->setIcon(slice(QStringLiteral("Btn_ToDevice_normal")));
    toDriveBtn_->setIconSize({36, 36});
    toDriveBtn_->setFlat(true);
    toDriveBtn_->setToolTip(
        localizedString(QStringLiteral("Transfer the library's items to the device")));
    connect(toDriveBtn_, &QPushButton::clicked, this, [this] { clickToDrive(); });
    middle->addWidget(toMacBtn_);
    middle->addWidget(toDriveBtn_);
    middle->addStretch();

    // Computer side.
    auto* macSide = new QVBoxLayout;
    auto* macBar = new QHBoxLayout;
    macBar->setSpacing(0);
    // The tab buttons are not in an exclusive group; setTabImages keeps exactly one of them
    // checked.
    for (int i = 0; i < 3; ++i) {
        tabButtons_[i] = new QToolButton(central);
        tabButtons_[i]->setObjectName(
            QStringLiteral("%1ViewBtn_").arg(QString::fromLatin1(kTabNames[i]).toLower()));
        tabButtons_[i]->setText(i == 0 ? QStringLiteral("iTunes")
                                       : localizedString(QString::fromLatin1(kTabNames[i])));
        tabButtons_[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tabButtons_[i]->setCheckable(true);
        tabButtons_[i]->setMinimumWidth(72);
        connect(tabButtons_[i], &QToolButton::clicked, this,
                [this, i] { clickChangeMacViewMode(i); });
        macBar->addWidget(tabButtons_[i]);
    }
    macBar->addStretch();
    dupContBtn_ = new QCheckBox(localizedString(QStringLiteral("Hide duplicates")), central);
    dupContBtn_->setObjectName(QStringLiteral("dupContBtn_"));
    // The checkbox starts from the stored preference; clickDupCont writes it back on each click.
    dupContBtn_->setChecked(defaults().boolForKey(QString::fromLatin1(access::kDupContsBtn)));
    connect(dupContBtn_, &QCheckBox::clicked, this, [this] { clickDupCont(); });
    iTunesListIconSegCtl_ = new SegmentSwitch(QStringLiteral("iTunesListIconSegCtl_"), central);
    iTunesListIconSegCtl_->onChange = [this] { clickChangeViewMode(iTunesListIconSegCtl_); };
    macBar->addWidget(dupContBtn_);
    macBar->addSpacing(8);
    macBar->addWidget(iTunesListIconSegCtl_);
    macSide->addLayout(macBar);
    tabvMac_ = new QStackedWidget(central);
    tabvMac_->setObjectName(QStringLiteral("tabvMac_"));
    tabvMac_->setFrameShape(QFrame::StyledPanel);
    // The items' order gives the tab indexes.
    const QString iconPath =
        foundation::pathForResource(QStringLiteral("velmora"), QStringLiteral("svg"));
    // If the resource is missing, the icon is a null image and the items get no picture.
    const QImage icon = iconPath.isEmpty() ? QImage() : QIcon(iconPath).pixmap(32, 32).toImage();
    // These must stay in kTabNames order: the stacked widget's page index is the tab index used by
    // clickChangeMacViewMode, getMacTab and clickToMac.
    tabItems_ = {IconTabViewItem(QStringLiteral("iTunes"), ctliTunesView_->view()),
                 IconTabViewItem(localizedString(QStringLiteral("Folder")), ctlFolderView_->view()),
                 IconTabViewItem(QStringLiteral("DVD"), ctlDVDView_->view())};
    for (IconTabViewItem& item : tabItems_) {
        item.setIcon(icon);
        tabvMac_->addWidget(item.view());
    }
    macSide->addWidget(tabvMac_, 1);

    // The stretch factors 5 and 6 share the extra width between the device side and the computer
    // side.
    row->addLayout(deviceSide, 5);
    row->addLayout(middle);
    row->addLayout(macSide, 6);
    // On a screen smaller than the controls need (a small one at a large scale) the window
    // still fits, and what it cannot show at once scrolls into reach.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("contentScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(central);
    setCentralWidget(scroller);
    statusBar()->setSizeGripEnabled(true);
    backupNote_ = new QLabel(this);
    backupNote_->setObjectName(QStringLiteral("backupNote_"));
    backupNote_->hide();
    // A long note must not widen the window: it takes the room the line leaves.
    backupNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addPermanentWidget(backupNote_, 1);

    // Restoring the segments does not fire onChange, so the panes are given the chosen segments
    // explicitly just below.
    deviceListIconSegCtl_->setSelectedSegment(
        viewKindIndexFromUserDefaults(defaults(), QStringLiteral("DeviceViewViewKindBeforeQuit")));
    iTunesListIconSegCtl_->setSelectedSegment(
        viewKindIndexFromUserDefaults(defaults(), QStringLiteral("iTunesViewViewKindBeforeQuit")));
    ctlDeviceView_->setDisplaySegment(deviceListIconSegCtl_->selectedSegment());
    ctliTunesView_->setDisplaySegment(iTunesListIconSegCtl_->selectedSegment());
    // The first page added is index 0, so checking the first button matches the page already
    // shown.
    setTabImages(0);
}

// Only the buttons' checked state changes; the caller sets the page.
void MainWndCtl::setTabImages(int selected) {
    for (int i = 0; i < 3; ++i) {
        tabButtons_[i]->setChecked(i == selected);
    }
}

// Every observer is registered with this window as the observer, so the single removeObserver in
// the destructor detaches all of them.
void MainWndCtl::listenNotification() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(
        this, browsers::kListTransferNotification, nullptr,
        [this](const foundation::Notification& n) {
            // The list's own drag data arrives with the request.
            commonListRightMenuTransfer(
                n.userInfo.value(QStringLiteral("Sources")).toList(),
                n.userInfo.value(QStringLiteral("CategoryDB")).value<access::CategoryDBPtr>());
        });
    center.addObserver(this,
                       QString::fromLatin1(widgets::kTransferAndConvertTransferOverNotification),
                       nullptr, [this](const foundation::Notification& n) {
                           // A transfer's end first refreshes the capacity, if the device side
                           // changed, and then closes any backup in progress with its note.
                           refreshCapacityViewInThread(&n.userInfo);
                           backupEnded();
                       });
    center.addObserver(this, QString::fromLatin1(transfer::kTransferSuccessNotification), nullptr,
                       [this](const foundation::Notification&) { ++backupCopied_; });
    center.addObserver(this, QString::fromLatin1(transfer::kTransferFailedNotification), nullptr,
                       [this](const foundation::Notification&) { ++backupFailed_; });
    center.addObserver(this, QStringLiteral("DupContsDidChangedNotification"), nullptr,
                       [this](const foundation::Notification&) { refreshByHideSame(); });
    // The observer accepts only this window as sender, which is how refreshCapacityViewInThread
    // posts, so another poster's capacity cannot reach this bar.
    center.addObserver(this, QString::fromLatin1(kRefreshCapacityBar), this,
                       [this](const foundation::Notification& n) { showCapacity(n.userInfo); });
}

int MainWndCtl::getMacTab() const {
    return tabvMac_->currentIndex();
}

int MainWndCtl::getDeviceViewMode() const {
    return deviceListIconSegCtl_->selectedSegment();
}

int MainWndCtl::getMacViewMode() const {
    return iTunesListIconSegCtl_->selectedSegment();
}

void MainWndCtl::setDeviceViewMode(int segment) {
    deviceListIconSegCtl_->setSelectedSegment(segment);
}

void MainWndCtl::setMacViewMode(int segment) {
    iTunesListIconSegCtl_->setSelectedSegment(segment);
}

// The View menu's List and Icon items are refreshed after each change, so they follow what the
// switches allow.
void MainWndCtl::setEnableDeviceSegmentButton(bool listEnable, bool iconEnable) {
    deviceListIconSegCtl_->setSegmentEnabled(0, listEnable);
    deviceListIconSegCtl_->setSegmentEnabled(1, iconEnable);
    refreshViewMenu();
}

void MainWndCtl::setEnableiTunesSegmentButton(bool listEnable, bool iconEnable) {
    iTunesListIconSegCtl_->setSegmentEnabled(0, listEnable);
    iTunesListIconSegCtl_->setSegmentEnabled(1, iconEnable);
    refreshViewMenu();
}

// Kept until the iTunes tab is chosen again, when the device pane goes back to this category.
void MainWndCtl::setCdbBeforeChangeToPhoto(const access::CategoryDBPtr& category) {
    cdbBeforeChangeToPhoto_ = category;
}

void MainWndCtl::setDVDEnable(bool enable) {
    tabButtons_[2]->setEnabled(enable);
}

QString MainWndCtl::getFolderCurDirectory() const {
    return ctlFolderView_->getCurDirectory();
}

access::CategoryDBPtr MainWndCtl::getDeviceCategoryDB() const {
    return ctlDeviceView_->getCategoryDB();
}

access::DeviceDBPtr MainWndCtl::getDeviceDB() const {
    return ctlDeviceView_->getDeviceDB();
}

// The pane's own mode is used first, then the mode saved at the last quit, then 1 (Icon) if
// neither exists. Any value other than "IconView" counts as List.
int MainWndCtl::getFolderViewMode() const {
    std::optional<QString> mode = ctlFolderView_->viewMode();
    if (!mode) {
        const QVariant stored = defaults()
                                    .dictionaryForKey(QStringLiteral("FolderDataSaveBeforeQuit"))
                                    .value(QStringLiteral("viewModeOfFolderBeforeQuit"));
        if (!stored.isValid())
            return 1;
        mode = stored.toString();
    }
    return *mode == QLatin1String("IconView") ? 1 : 0;
}

// A linear search over every QAction under the window, submenus included, which returns the first
// with that tag. Untagged actions have invalid data and never match.
QAction* MainWndCtl::menuItemWithTag(int tag) const {
    for (QAction* action : findChildren<QAction*>())
        if (action->data().isValid() && action->data().toInt() == tag)
            return action;
    return nullptr;
}

// The list is rebuilt from scratch on each call. Null entries and the "__Empty__" placeholder are
// left out. Each item holds its DeviceDBPtr, so findData can locate a device by pointer.
void MainWndCtl::reloadDeviceCombox() {
    const access::DeviceDBList devices = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    foundation::logMessage(QStringLiteral("device count %1").arg(devices.size()));
    cbxDevice_->clear();
    for (const access::DeviceDBPtr& device : devices)
        if (device && device->deviceName() != QLatin1String("__Empty__"))
            cbxDevice_->addItem(appkit::oneLine(access::listedDeviceName(device, devices)),
                                QVariant::fromValue(device));
}

void MainWndCtl::changeDevice(int popupIndex) {
    const auto device = cbxDevice_->itemData(popupIndex).value<access::DeviceDBPtr>();
    // Choosing the device already shown, or an item without a device, does nothing.
    if (!device || device == curDeviceDB_)
        return;
    foundation::logMessage(QStringLiteral("MainWindowCtl change Device!!!!!!!!!!!!"));
    // The choice is made in the device manager, and frontAndLoadData reads it back from there.
    access::DeviceMgr::defaultDeviceMgr().setCurDeviceDB(device);
    frontAndLoadData();
}

// Shared between a worker and the main thread. The worker reads device and library only after they
// are set, and the flags below are changed only on the main thread.
struct MainWndCtl::ListLoad {
    access::DeviceDBPtr device;
    access::DeviceDBPtr library;
    // Main thread only.
    bool done = false;
    bool picked = false;
    std::uint64_t generation = 0; // of the frontAndLoadData that waits for it, 0 for none
};

void MainWndCtl::frontAndLoadData() {
    // Each call takes a new generation, so a load started by an earlier call is ignored when it
    // ends. Worked example: call A gets 5 and call B gets 6; A's load ending calls
    // showLoadedLists(5), which finds loadGeneration_ 6 and returns.
    const std::uint64_t generation = ++loadGeneration_;
    const access::DeviceDBPtr device = access::DeviceMgr::defaultDeviceMgr().curDeviceDB();
    // With no current device, the window hides and announces the loss, and loading_ is cleared
    // because no load will follow.
    if (!device) {
        loading_ = false;
        hide();
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(kMainWindowCtlDeviceLoseNotification), this);
        return;
    }
    curDeviceDB_ = device;
    foundation::logMessage(QStringLiteral("MainWndCtl frontAndLoadData"));
    // The note of a backup already told gives the line back to the loads that follow.
    if (!backup_)
        backupNote_->hide();
    // Marking the main window as current is what refreshFileMenu later checks to enable Switch
    // Device, Backup and Close.
    getGlobalDictionary().setObject(QString::fromLatin1(kMainWindow),
                                    QString::fromLatin1(kCurrentWindowState));
    getGlobalDictionary().removeObjectForKey(QStringLiteral("isBackuping"));
    setWindowOpacity(1.0);
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    keepDialogInFront();
    reloadDeviceCombox();
    // If the device was filtered out of the chooser, findData gives -1 and the chooser shows no
    // selection.
    const int shown = cbxDevice_->findData(QVariant::fromValue(device));
    cbxDevice_->setCurrentIndex(shown);
    ejectDeviceBtn_->setToolTip(appkit::toolTipText(localizedString(QStringLiteral("弹出设备：")) +
                                                    access::listedDeviceName(device)));
    foundation::logMessage(
        QStringLiteral("[ejectDeviceBtn_ toolTip]: %1").arg(ejectDeviceBtn_->toolTip()));
    // Passing null skips the destination filter, so the capacity is always asked for here.
    refreshCapacityViewInThread(nullptr);
    folderReloadCurrentDirectory();

    loading_ = true;
    statusBar()->showMessage(
        localizedString(QStringLiteral("Loading %1...")).arg(access::listedDeviceName(device)));
    const access::DeviceDBPtr library = ctliTunesView_->getiTunesDB();
    // A read-ahead for the same device and library is reused, so its work is not repeated.
    // std::exchange empties readAhead_ either way, so a later readAhead starts afresh.
    std::shared_ptr<ListLoad> load = std::exchange(readAhead_, nullptr);
    if (!load || load->device != device || load->library != library)
        load = startListLoad(device, library);
    // The generation is set before checking done. A load that already ended will post nothing
    // more, so its lists are shown here; one still running calls listLoadEnded, which finds the
    // generation set.
    load->generation = generation;
    if (load->done)
        showLoadedLists(generation, device, library);
}

std::shared_ptr<MainWndCtl::ListLoad>
MainWndCtl::startListLoad(const access::DeviceDBPtr& device, const access::DeviceDBPtr& library) {
    // Only device and library are set before the worker starts; the worker reads nothing else of
    // the record except through main-thread code.
    auto load = std::make_shared<ListLoad>();
    load->device = device;
    load->library = library;
    // The worker never touches the window: the window may be gone when it ends.
    QThreadPool::globalInstance()->start([self = QPointer(this), load] {
        // Any exception is logged and the load still counts as done, so the window never waits on
        // it forever.
        try {
            access::DeviceMgr::activeiTunes();
            load->device->reloadCategoryList();
            load->library->reloadCategoryList();
        } catch (const std::exception& error) {
            // The panes show what was read; the next load tries again.
            foundation::logMessage(QStringLiteral("loading the category lists failed: %1")
                                       .arg(QString::fromUtf8(error.what())));
        }
        foundation::performOnMainThread(
            [self, load] {
                // done is set even when the window is gone, and inside the main-thread call, so it
                // stays a main-thread-only field.
                load->done = true;
                if (self)
                    self->listLoadEnded(load);
            },
            false);
        // Then the category the device pane opens on, read as the list's own reload reads
        // it: whichever of the two comes second finds nothing left to read.
        const access::CategoryList categories = load->device->arrCategory();
        if (categories.empty())
            return;
        const access::CategoryDBPtr first = categories.front();
        try {
            // The category's lock is held across the reload, so this read and the pane's own
            // reload of the same category do not run at once.
            foundation::Synchronized guard(first->lock());
            first->reload(false);
        } catch (const std::exception& error) {
            foundation::logMessage(
                QStringLiteral("reading %1 ahead failed: %2")
                    .arg(first->categoryKind(), QString::fromUtf8(error.what())));
        }
    });
    return load;
}

// A load someone waits for goes straight to showLoadedLists. A read-ahead nobody waits for is
// placed only if it is still the current read-ahead, since a newer one may have replaced it.
void MainWndCtl::listLoadEnded(const std::shared_ptr<ListLoad>& load) {
    if (load->generation) {
        showLoadedLists(load->generation, load->device, load->library);
        return;
    }
    if (load == readAhead_)
        putReadAheadInPanes();
}

// Lists are placed only for a picked, finished read-ahead not already placed. Recording
// devicePutInPanes_ lets showLoadedLists skip placing the same device again.
void MainWndCtl::putReadAheadInPanes() {
    if (!readAhead_ || !readAhead_->picked || !readAhead_->done ||
        devicePutInPanes_ == readAhead_->device)
        return;
    putListsInPanes(readAhead_->device, readAhead_->library);
    devicePutInPanes_ = readAhead_->device;
}

// A null device drops any read-ahead. A new load starts only when the device or library differs,
// so repeated calls for the same device share one load.
void MainWndCtl::readAhead(const access::DeviceDBPtr& device, bool picked) {
    if (!device) {
        readAhead_.reset();
        return;
    }
    const access::DeviceDBPtr library = ctliTunesView_->getiTunesDB();
    if (!readAhead_ || readAhead_->device != device || readAhead_->library != library)
        readAhead_ = startListLoad(device, library);
    if (picked) {
        readAhead_->picked = true;
        putReadAheadInPanes();
    }
}

void MainWndCtl::showLoadedLists(std::uint64_t generation, const access::DeviceDBPtr& device,
                                 const access::DeviceDBPtr& library) {
    // Results from a superseded call, or for a device no longer current, are dropped.
    if (generation != loadGeneration_ || device != curDeviceDB_)
        return;
    // Clearing devicePutInPanes_ here means a later load of the same device places its lists again
    // instead of relying on this one.
    if (std::exchange(devicePutInPanes_, nullptr) != device)
        putListsInPanes(device, library);
    // The refresh runs on a timer, after the panes have taken their new lists.
    fireRefreshTimer();
    loading_ = false;
    statusBar()->showMessage(access::listedDeviceName(device), 4000);
}

// The device and the library are set as each other's mirror, in both directions.
void MainWndCtl::putListsInPanes(const access::DeviceDBPtr& device,
                                 const access::DeviceDBPtr& library) {
    ctliTunesView_->iTunesDeviceDBGetCategory();
    ctlDeviceView_->deviceChanged(device);
    device->setMirrorToDeviceDB(library);
    library->setMirrorToDeviceDB(device);
}

// The folder to open is taken in order from the pane's current folder, then the one saved at quit,
// then ~/Music when the earlier ones are not directories.
void MainWndCtl::folderReloadCurrentDirectory() {
    QString path = ctlFolderView_->getCurDirectory();
    if (path.isEmpty())
        path = defaults()
                   .dictionaryForKey(QStringLiteral("FolderDataSaveBeforeQuit"))
                   .value(QStringLiteral("pathOfFolderBeforeQuit"))
                   .toString();
    if (!isDirectoryType(path))
        path = QDir::homePath() + QStringLiteral("/Music");
    ctlFolderView_->folderLoadNewPath(path);
}

void MainWndCtl::nilLoadingMethod() {
    // A backup cut short by the device's going ends without its note.
    backup_.reset();
    // The generation is bumped and the current device cleared, so loads and capacity queries still
    // running fail their checks when they report back.
    ++loadGeneration_;
    loading_ = false;
    readAhead_.reset();
    devicePutInPanes_.reset();
    curDeviceDB_.reset();
    ctlDeviceView_->nilLoading();
}

void MainWndCtl::refreshCapacityViewInThread(const QVariantMap* userInfo) {
    // Any destination on the device changed its space, whichever came last in the run.
    if (userInfo) {
        // Worked example: a refreshData of [{type: "iTunes"}] returns here, while one that
        // includes {type: "Photos"} goes on to query the device.
        const QVariantList refresh = userInfo->value(QStringLiteral("refreshData")).toList();
        const bool deviceChanged =
            std::any_of(refresh.begin(), refresh.end(), [](const QVariant& destination) {
                const QString type = destination.toMap().value(QStringLiteral("type")).toString();
                return type == QLatin1String("Device") || type == QLatin1String("Photos");
            });
        if (!deviceChanged)
            return;
    }
    if (!curDeviceDB_)
        return;
    const CapacityGate::Ticket ticket = capacityGate_.begin(curDeviceDB_);
    // The settle delay is copied now, so the worker never reads a member of a window that may be
    // gone.
    const int settle = capacitySettleMs_;
    QThreadPool::globalInstance()->start([self = QPointer(this), ticket, settle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(settle));
        std::optional<QVariantMap> capacity;
        try {
            // A failed query leaves capacity empty, and the bar is then sent an empty map.
            capacity = access::IM_ZUVW_GetDeviceCapacity(nullptr, ticket.device->deviceID());
        } catch (const std::exception& error) {
            foundation::logMessage(
                QStringLiteral("capacity query failed: %1").arg(QString::fromUtf8(error.what())));
        }
        foundation::performOnMainThread(
            [self, ticket, capacity] {
                // Only the newest ticket for the device still shown gets through, so a slow
                // earlier query cannot overwrite a newer figure.
                if (!self || !self->capacityGate_.accept(ticket, self->curDeviceDB_))
                    return;
                // The window posts with itself as sender; the observer in listenNotification then
                // calls showCapacity.
                foundation::NotificationCenter::defaultCenter().postNotificationName(
                    QString::fromLatin1(kRefreshCapacityBar), self.data(),
                    capacity.value_or(QVariantMap()));
            },
            false);
    });
}

void MainWndCtl::showCapacity(const QVariantMap& capacity) {
    capacityView_->refreshCapacityView(capacity);
    // The DVD view is told the device's icon name on each capacity update.
    if (curDeviceDB_)
        ctlDVDView_->setDeviceType(curDeviceDB_->deviceIconName());
}

// Any pending timer is invalidated first, so calls in quick succession lead to a single
// refreshByHideSame.
void MainWndCtl::fireRefreshTimer() {
    if (refreshTimer_)
        refreshTimer_->invalidate();
    refreshTimer_ = foundation::Timer::scheduledTimer(
        0.5, false, [this](foundation::Timer&) { refreshByHideSame(); });
}

void MainWndCtl::refreshByHideSame() {
    ctlDeviceView_->refreshCurrentView();
    ctliTunesView_->refreshCurrentView();
    // Never over an open dialog: it would hide the window the user must answer.
    if (isVisible() && !QApplication::activeModalWidget()) {
        raise();
        activateWindow();
    }
}

QString MainWndCtl::statusMessage() const {
    return statusBar()->currentMessage();
}

void MainWndCtl::postRequest(const QVariantList& items) {
    // The request is queued and posted when the event loop is idle, with the items under "Data".
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        {QString::fromLatin1(widgets::kTransferDataNotification), nullptr,
         QVariantMap{{QStringLiteral("Data"), items}}},
        foundation::PostingStyle::PostWhenIdle);
}

void MainWndCtl::postButtonRequest(const QVariantList& items, const QString& whenEmpty) {
    // An empty list opens no window: without a word the click would seem lost.
    if (items.isEmpty()) {
        statusBar()->showMessage(whenEmpty, 10000);
        return;
    }
    postRequest(items);
}

void MainWndCtl::commonListRightMenuTransfer(const QVariantList& sources,
                                             const access::CategoryDBPtr& listCategory) {
    // The context takes a snapshot of both panes, the folder and the devices as they are now.
    // listTransferItems decides from it, and a null result means no transfer, possibly with a
    // message to show.
    ListTransferContext context;
    context.fromLibrary =
        listCategory && listCategory->deviceID() == QLatin1String(access::kLibraryDeviceID);
    context.macTab = getMacTab();
    context.deviceCategory = ctlDeviceView_->getCategoryDB();
    context.libraryCategory = ctliTunesView_->getCategoryDB();
    context.folder = ctlFolderView_->getCurDirectory();
    context.folderPermitted = [](const QString& folder) { return isDraggingDestPermited(folder); };
    context.devices = access::DeviceMgr::defaultDeviceMgr().deviceDBArray();
    QString message;
    const std::optional<QVariantList> items = listTransferItems(sources, context, &message);
    if (!items) {
        if (!message.isEmpty())
            statusBar()->showMessage(message, 6000);
        return;
    }
    postRequest(*items);
}

// Null in gives null out. Otherwise it gives the device as still connected, measured against the
// one shown, or null when it has gone.
access::DeviceDBPtr MainWndCtl::stillShown(const access::DeviceDBPtr& device) {
    return device ? access::stillConnected(device, curDeviceDB_) : nullptr;
}

void MainWndCtl::buildDeviceTransfer(const access::DeviceDBPtr& device,
                                     std::function<QVariantList()> build,
                                     std::function<void(const QVariantList&)> then) {
    // A list of tens of thousands of items takes long to build, and may read a category not
    // loaded yet: the window goes on answering meanwhile and hears back by a posted result.
    QThreadPool::globalInstance()->start([self = QPointer(this), device, build = std::move(build),
                                          then = std::move(then)] {
        QVariantList items;
        try {
            // On an exception the list stays empty, which callers show as an empty result rather
            // than an error.
            items = build();
        } catch (const std::exception& error) {
            foundation::logMessage(QStringLiteral("listing %1 for a transfer failed: %2")
                                       .arg(device->deviceName(), QString::fromUtf8(error.what())));
        }
        foundation::performOnMainThread(
            [self, then, items = std::move(items)] {
                // The follow-up runs on the main thread and only if the window still exists.
                if (self)
                    then(items);
            },
            false);
    });
}

void MainWndCtl::clickToMac() {
    // The command keeps its device: a dialog on the way (a refused folder) lets an unplug in.
    const access::DeviceDBPtr device = curDeviceDB_;
    if (!device)
        return;
    const int tab = getMacTab();
    // Only the iTunes (0) and Folder (1) tabs can take a device's items; the DVD tab is refused
    // with a message.
    if (tab != 0 && tab != 1) {
        statusBar()->showMessage(
            localizedString(QStringLiteral("Choose the iTunes or Folder tab as the destination.")),
            6000);
        return;
    }
    // The destination as it was when the user clicked.
    const QVariant library = QVariant::fromValue(ctliTunesView_->getiTunesDB());
    const QString folder = ctlFolderView_->getCurDirectory();
    buildDeviceTransfer(
        device,
        [device, tab, library, folder] {
            // The library and the folder captured at the click are used, even if the user changes
            // them while the list is being built.
            return tab == 0 ? device->makeTransferDataToiTunes(library)
                            : device->makeTransferDataToFolder(folder);
        },
        [this, device](const QVariantList& items) {
            // The request is posted only if the device is still connected when the list is ready.
            if (stillShown(device))
                postButtonRequest(
                    items, localizedString(QStringLiteral("Nothing was copied from the device.")));
        });
}

void MainWndCtl::clickToDrive() {
    const access::DeviceDBPtr device = curDeviceDB_;
    if (!device)
        return;
    buildDeviceTransfer(
        device,
        [device, library = ctliTunesView_->getiTunesDB()] {
            return library->makeTransferDataToDevice(device);
        },
        [this, device](const QVariantList& items) {
            // The arrow sends the library, whichever tab is shown: a folder's files go by a drag
            // or by Transfer Selection.
            if (stillShown(device))
                postButtonRequest(
                    items, localizedString(QStringLiteral(
                               "The library has nothing to copy to this device. To copy files of a "
                               "folder, drag them onto the device or choose Transfer Selection.")));
        });
}

void MainWndCtl::menuFileBackup() {
    // Each dialog runs a loop of its own, in which an unplug may take the device away or a
    // replug bring it back as a new object, which the rest of the command works on.
    access::DeviceDBPtr device = curDeviceDB_;
    if (!device)
        return;
    widgets::BackupDevicedialogboxCtl dialog;
    // The confirmation dialog is skipped when CheckBackupDevice is set. Otherwise a result of 0
    // ends the command.
    if (!defaults().boolForKey(widgets::CheckBackupDevice) && dialog.runModalforApp() == 0)
        return;
    if (!(device = stillShown(device)))
        return;
    const QString destination = dialog.runDesWinModalforApp();
    // A null destination means the second dialog was cancelled.
    if (destination.isNull())
        return;
    if (!(device = stillShown(device)))
        return;
    // "iTunes" as the destination means the library; any other string is a parent folder for a new
    // dated subfolder.
    const bool toLibrary = destination == QLatin1String("iTunes");
    std::function<QVariantList()> build;
    if (toLibrary) {
        build = [device, library = QVariant::fromValue(ctliTunesView_->getiTunesDB())] {
            return device->makeTransferDataToiTunes(library);
        };
    } else {
        const QString folder = destination + QLatin1Char('/') +
                               backupFolderName(device->deviceName(), QDateTime::currentDateTime());
        // mkdir fails if the folder already exists or its parent is missing; the alert names the
        // folder and the backup stops.
        if (!QDir().mkdir(folder)) {
            access::MyAlert(localizedString(QStringLiteral("The backup folder cannot be made:")),
                            localizedString(QStringLiteral("OK")), {}, {}, folder)
                .runModal();
            return;
        }
        build = [device, folder] { return device->makeTransferDataToFolder(folder); };
    }
    buildDeviceTransfer(device, std::move(build),
                        [this, device, destination, toLibrary](const QVariantList& items) {
                            const access::DeviceDBPtr shown = stillShown(device);
                            if (!shown)
                                return;
                            // The backup record keeps the device name, the destination and the
                            // item count, and backupEnded uses them for its note.
                            backup_ = Backup{access::listedDeviceName(shown), toLibrary,
                                             toLibrary ? QString() : destination,
                                             static_cast<int>(items.size())};
                            backupCopied_ = 0;
                            backupFailed_ = 0;
                            backupNote_->hide();
                            postRequest(items);
                            getGlobalDictionary().setObject(true, QStringLiteral("isBackuping"));
                            // An empty list posts no transfer, and so never gets a transfer-over
                            // notification; the backup is ended here instead.
                            if (items.isEmpty())
                                backupEnded();
                        });
}

void MainWndCtl::backupEnded() {
    if (!backup_)
        return;
    // Taking the record out means the note is written once per backup, even if more transfer-over
    // notifications arrive.
    const Backup ended = *std::exchange(backup_, std::nullopt);
    const QString time = QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
    QString note =
        ended.toLibrary
            ? localizedString(QStringLiteral("The backup of %1 ended at %2: %3 of its %4 items "
                                             "were copied to the library."))
            : localizedString(QStringLiteral("The backup of %1 ended at %2: %3 of its %4 items "
                                             "were copied to %5."));
    // Each arg fills the lowest remaining placeholder. Worked example: device "X", time "14:05", 8
    // copied of 10 gives "...X ended at 14:05: 8 of its 10 items were copied to %5", and the next
    // line fills %5 with the folder.
    note = note.arg(ended.device, time).arg(backupCopied_.load()).arg(ended.items);
    if (!ended.toLibrary)
        note = note.arg(ended.folder);
    // The library takes every track of the device, also those it held already; said only
    // when nothing failed, which the count below names instead.
    if (ended.toLibrary && ended.items > 0 && backupFailed_ == 0)
        note += QLatin1Char(' ') +
                localizedString(
                    QStringLiteral("Every track was copied, also those the library already held."));
    // Worked example: with 2 failures the note ends "2 could not be copied.", and the library
    // sentence above is left out.
    if (backupFailed_ > 0)
        note +=
            QLatin1Char(' ') +
            localizedString(QStringLiteral("%1 could not be copied.")).arg(backupFailed_.load());
    foundation::logMessage(note);
    // Beside the status line, which the reload that follows the run takes over.
    appkit::setShownText(backupNote_, note);
    backupNote_->setToolTip(appkit::toolTipText(note));
    backupNote_->show();
}

void MainWndCtl::clickChangeMacViewMode(int tab) {
    // Clicking the tab already shown unchecks its checkable button, and an index out of range
    // changes nothing; in both cases the buttons are put back to match the page shown.
    if (tab < 0 || tab > 2 || tab == getMacTab()) {
        setTabImages(getMacTab());
        return;
    }
    // A player left playing on a hidden pane could not be reached to stop it.
    access::MyPlayerCtl::stopAllOthers(ctlDeviceView_->getMyPlayer());
    // Only the iTunes and Folder panes have a player; the DVD tab gets no stop notice.
    access::Player* shown = tab == 0   ? ctliTunesView_->getMyPlayer()
                            : tab == 1 ? ctlFolderView_->getMyPlayer()
                                       : nullptr;
    if (shown)
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            access::MyPlayerCtl_StopButtonClick_Notification, shown->controller());
    setTabImages(tab);
    tabvMac_->setCurrentIndex(tab);
    const QString name = tabName(tab);
    if (tab == 0) {
        // The iTunes pane's view index maps to the switch: any non-zero index shows Icon.
        setMacViewMode(ctliTunesView_->getCurViewIndex() != 0 ? 1 : 0);
        iTunesListIconSegCtl_->setEnabled(true);
        iTunesListIconSegCtl_->show();
        dupContBtn_->setEnabled(true);
        dupContBtn_->show();
        iTunesBooksSetting();
        // A category saved by setCdbBeforeChangeToPhoto is restored once and cleared.
        if (access::CategoryDBPtr before = std::exchange(cdbBeforeChangeToPhoto_, nullptr))
            ctlDeviceView_->changeBackToCategory(std::move(before));
        ctliTunesView_->updateSearchFieldAndHideSameCheckBoxStatus();
    } else if (tab == 1) {
        // The Folder tab uses its own mode from getFolderViewMode; the duplicate filter does not
        // apply there, so it is hidden.
        const int mode = getFolderViewMode();
        ctlFolderView_->setDisplay(mode);
        setMacViewMode(mode);
        setEnableiTunesSegmentButton(true, true);
        iTunesListIconSegCtl_->setEnabled(true);
        iTunesListIconSegCtl_->show();
        dupContBtn_->setEnabled(false);
        dupContBtn_->hide();
    } else {
        iTunesListIconSegCtl_->setEnabled(false);
        iTunesListIconSegCtl_->hide();
        dupContBtn_->setEnabled(false);
        dupContBtn_->hide();
    }
    // The tab's name is stored in the saved defaults and in the global dictionary; updateTabViewTo
    // may put back the dictionary's earlier value.
    defaults().setObject(name, QStringLiteral("MacTabViewMode"));
    getGlobalDictionary().setObject(name, QStringLiteral("lastMacTabViewMode"));
    // Choosing the DVD tab queues a notification naming the Movies category for listeners.
    if (tab == 2)
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {widgets::kMacTabViewDidChangedToDVDNotification, this,
             QVariantMap{{QStringLiteral("CategoryKind"), QStringLiteral("Movies")}}},
            foundation::PostingStyle::PostWhenIdle);
}

void MainWndCtl::updateTabViewTo(const QString& name, bool changeLastViewMode) {
    // An unknown name is ignored.
    const int tab = tabIndex(name);
    if (tab < 0)
        return;
    const QVariant last = getGlobalDictionary().objectForKey(QStringLiteral("lastMacTabViewMode"));
    clickChangeMacViewMode(tab);
    folderChangeToPictureDirecotry();
    // clickChangeMacViewMode overwrites lastMacTabViewMode, so the earlier value is put back
    // unless the caller asked for the change to stick.
    if (!changeLastViewMode)
        getGlobalDictionary().setObject(last, QStringLiteral("lastMacTabViewMode"));
}

void MainWndCtl::folderChangeToPictureDirecotry() {
    // The Pictures folder is opened only the first time; pictureFolderShown_ is never cleared in
    // this window.
    if (pictureFolderShown_)
        return;
    pictureFolderShown_ = true;
    ctlFolderView_->folderLoadNewPath(QDir::homePath() + QStringLiteral("/Pictures"));
    ctlFolderView_->selectRowByName(QStringLiteral("Pictures"));
}

void MainWndCtl::iTunesBooksSetting() {
    const access::CategoryDBPtr category = ctliTunesView_->getCategoryDB();
    // The library's Books category has no icon view, so only List stays enabled.
    if (category && category->categoryKind() == QLatin1String("Books"))
        setEnableiTunesSegmentButton(true, false);
}

void MainWndCtl::clickChangeViewMode(SegmentSwitch* which) {
    QString name;
    // Each switch maps to its own pair of notifications. A switch that is neither leaves name
    // empty, and only the menu is refreshed.
    if (which == deviceListIconSegCtl_)
        name = which->selectedSegment() != 0 ? widgets::kDeviceDisplayToIconViewNotification
                                             : widgets::kDeviceDisplayToListViewNotification;
    else if (which == iTunesListIconSegCtl_)
        name = which->selectedSegment() != 0 ? widgets::kMacDisplayToIconViewNotification
                                             : widgets::kMacDisplayToListViewNotification;
    if (!name.isEmpty()) {
        // The device switch drives the device pane. The computer-side switch drives the pane of
        // the tab shown, and no pane on the DVD tab.
        if (which == deviceListIconSegCtl_)
            ctlDeviceView_->setDisplaySegment(which->selectedSegment());
        else if (getMacTab() == 0)
            ctliTunesView_->setDisplaySegment(which->selectedSegment());
        else if (getMacTab() == 1)
            ctlFolderView_->setDisplay(which->selectedSegment());
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            {name, this, QVariantMap{{QStringLiteral("MacTabIndex"), getMacTab()}}},
            foundation::PostingStyle::PostWhenIdle);
        foundation::logMessage(QStringLiteral("post message: %1").arg(name));
    }
    refreshViewMenu();
}

void MainWndCtl::menuViewList() {
    // setSelectedSegment does not fire onChange, so clickChangeViewMode is called for each switch
    // that actually changes. Hidden, disabled or already-List switches are skipped.
    for (SegmentSwitch* s : {deviceListIconSegCtl_, iTunesListIconSegCtl_})
        if (s->isVisible() && s->isEnabled() && s->selectedSegment() != 0 &&
            s->isSegmentEnabled(0)) {
            s->setSelectedSegment(0);
            clickChangeViewMode(s);
        }
}

void MainWndCtl::menuViewIcon() {
    // The same as menuViewList, for the Icon segment of each switch.
    for (SegmentSwitch* s : {deviceListIconSegCtl_, iTunesListIconSegCtl_})
        if (s->isVisible() && s->isEnabled() && s->selectedSegment() != 1 &&
            s->isSegmentEnabled(1)) {
            s->setSelectedSegment(1);
            clickChangeViewMode(s);
        }
}

void MainWndCtl::refreshViewMenu() {
    const auto state = [](const SegmentSwitch* s) {
        return SwitchState{s->isSegmentEnabled(0), s->isSegmentEnabled(1), s->selectedSegment()};
    };
    // The View menu's List and Icon enabling is computed from both switches' enabled segments and
    // selections.
    const ViewMenuEnabling enabling =
        viewMenuEnabling(state(deviceListIconSegCtl_), state(iTunesListIconSegCtl_));
    if (QAction* list = menuItemWithTag(TagList))
        list->setEnabled(enabling.list);
    if (QAction* icon = menuItemWithTag(TagIcon))
        icon->setEnabled(enabling.icon);
}

void MainWndCtl::refreshFileMenu() {
    // The entries are enabled only while the global dictionary marks the main window as current,
    // which frontAndLoadData sets.
    const bool main =
        getGlobalDictionary().objectForKey(QString::fromLatin1(kCurrentWindowState)).toString() ==
        QLatin1String(kMainWindow);
    for (int tag : {TagSwitch, TagBackup, TagClose})
        if (QAction* item = menuItemWithTag(tag))
            item->setEnabled(main);
    QAction* switchItem = menuItemWithTag(TagSwitch);
    if (!main || !switchItem || !switchItem->menu())
        return;
    QMenu* devices = switchItem->menu();
    // The submenu is rebuilt on each opening from the chooser's items. Each action keeps its
    // index, and changeDevice ignores an index whose item holds no device.
    devices->clear();
    for (int i = 0; i < cbxDevice_->count(); ++i) {
        QAction* item = devices->addAction(appkit::actionText(cbxDevice_->itemText(i)));
        item->setCheckable(true);
        item->setChecked(i == cbxDevice_->currentIndex());
        connect(item, &QAction::triggered, this, [this, i] {
            // A menu choice does not emit the chooser's activated, so the chooser is set and
            // changeDevice called directly.
            cbxDevice_->setCurrentIndex(i);
            changeDevice(i);
        });
    }
}

void MainWndCtl::clickDupCont() {
    // The setting is stored before the notification, so observers, this window included through
    // refreshByHideSame, read the new value.
    defaults().setObject(dupContBtn_->isChecked(), QString::fromLatin1(access::kDupContsBtn));
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("DupContsDidChangedNotification"));
}

void MainWndCtl::menuApplePreferences() {
    // The preferences window is created on first use. Later openings reuse it and only highlight
    // its OK button.
    if (!ctlPreferences_)
        ctlPreferences_ = std::make_unique<PreferencesWndCtl>(this);
    else
        ctlPreferences_->defaultHighLightOKBtn();
    ctlPreferences_->show();
    ctlPreferences_->raise();
    ctlPreferences_->activateWindow();
}

void MainWndCtl::menuFileClose() {
    // The application hides instead of quitting; a launch from the desktop brings it back.
    hide();
}

void MainWndCtl::menuHelpWelcome() {
    if (!ctlWelcome_)
        ctlWelcome_ = std::make_unique<WelcomeWndCtl>(this);
    ctlWelcome_->show();
    ctlWelcome_->raise();
    ctlWelcome_->activateWindow();
}

void MainWndCtl::openBundleAddress(const QString& key) {
    const QUrl url = bundleURL(key);
    const QString address = url.toString();
    // Whatever keeps the page from showing, the user learns where it is.
    const auto tell = [address] {
        foundation::logMessage(QStringLiteral("cannot open %1").arg(address));
        access::MyAlert(
            localizedString(QStringLiteral("The page could not be opened.")),
            localizedString(QStringLiteral("OK")), {}, {},
            address.isEmpty()
                ? localizedString(QStringLiteral("No address is set for it."))
                : localizedString(QStringLiteral("No browser opened it. Its address is %1"))
                      .arg(address))
            .runModal();
    };
    if (url.isEmpty()) {
        tell();
        return;
    }
    // The desktop's opener, given the address as one argument; its answer comes later, so
    // the window never waits for it. It answers whether this window still stands or not, and a
    // browser it leaves running outlives the application.
    auto* opener = new QProcess;
    connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        // Only a failure to start is handled here; other errors are followed by finished, which
        // deletes the process.
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        tell();
    });
    connect(opener, &QProcess::finished, opener,
            [opener, tell](int status, QProcess::ExitStatus how) {
                opener->deleteLater();
                // A crash or a non-zero exit of the opener also tells the user where the page is.
                if (how != QProcess::NormalExit || status != 0)
                    tell();
            });
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->start(QStringLiteral("xdg-open"), {address});
}

void MainWndCtl::menuHelpSupportCenter() {
    openBundleAddress(QStringLiteral("SupportURL"));
}

void MainWndCtl::menuHelpCCS() {
    openBundleAddress(QStringLiteral("ContactCustomerServiceURL"));
}

void MainWndCtl::ejectDevice() {
    const access::DeviceDBPtr device = curDeviceDB_;
    if (!device)
        return;
    // The window does not eject anything itself: it posts the device's ID for the handler that
    // does.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(access::kMainWndCtlEjectCurrentDeviceNotification), this,
        QVariantMap{{QStringLiteral("DeviceID"), device->deviceID()}});
}

void MainWndCtl::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window alive; it is only hidden, as with File > Close.
    event->ignore();
    menuFileClose();
}

void MainWndCtl::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The DVD view lays its items out again after the base class has applied the new size.
    ctlDVDView_->adjustItemView();
}

} // namespace velmora::shell
