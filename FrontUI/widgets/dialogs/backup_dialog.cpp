/*
 * Drives the two backup dialogs made by buildBackupDevicedialogbox. The constructor wires each
 * button to a handler that ends the matching dialog's exec() with a code. The run methods turn
 * those codes into results: 1 or 0 for the confirmation, and "iTunes", a folder from the open
 * panel or a null string for the destination. The checkbox writes its state to the user defaults
 * as soon as it is clicked.
 */
#include "FrontUI/widgets/dialogs/backup_dialog.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/widgets/dialogs/window_descriptions.h"
#include "platform/appkit/outlets.h"
#include "platform/foundation/user_defaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

namespace velmora::widgets {

using appkit::findOutlet;

namespace {

// These are the destination dialog's exec() results; DesCancel is 0, the same value a QDialog
// returns when it is closed, so closing falls into the default branch.
enum DestinationCode { DesCancel = 0, DesITunes = 1, DesFolder = 2 };

QString askForFolder(const QString& startFolder) {
    return QFileDialog::getExistingDirectory(nullptr, QString(), startFolder,
                                             QFileDialog::ShowDirsOnly);
}

} // namespace

// The default panel is a native folder chooser; setOpenPanel can replace it.
BackupDevicedialogboxCtl::BackupDevicedialogboxCtl() : openPanel_(askForFolder) {
    window_ = buildBackupDevicedialogbox(nullptr);
    backupDesWin_ = findOutlet<QDialog>(window_.data(), QStringLiteral("backupDesWin_"));
    checkBtn_ = findOutlet<QCheckBox>(window_.data(), QStringLiteral("checkBtn_"));
    desButton_ = findOutlet<QWidget>(window_.data(), QStringLiteral("desButton_"));
    // Each connection uses the dialog as its context, so it goes away when that dialog is
    // destroyed.
    QObject::connect(checkBtn_, &QCheckBox::clicked, window_, [this] { clickCheckBtn(); });
    QObject::connect(findOutlet<QPushButton>(window_.data(), QStringLiteral("cancelBtn_")),
                     &QPushButton::clicked, window_, [this] { clickCancelBtn(); });
    QObject::connect(findOutlet<QPushButton>(window_.data(), QStringLiteral("continueBtn_")),
                     &QPushButton::clicked, window_, [this] { clickContinueBtn(); });
    QObject::connect(findOutlet<QPushButton>(backupDesWin_.data(), QStringLiteral("desOKBun_")),
                     &QPushButton::clicked, backupDesWin_, [this] { clickDesOKBtn(); });
    QObject::connect(findOutlet<QPushButton>(backupDesWin_.data(), QStringLiteral("desCancelBtn_")),
                     &QPushButton::clicked, backupDesWin_, [this] { clickDesCancelBtn(); });
}

BackupDevicedialogboxCtl::~BackupDevicedialogboxCtl() {
    // backupDesWin_ is a child of window_, so this deletes both. If the window is already gone,
    // data() is null and the delete does nothing.
    delete window_.data();
}

int BackupDevicedialogboxCtl::runModalforApp() {
    window_->setWindowModality(Qt::ApplicationModal);
    // Closing the window counts as Cancel.
    return window_->exec() == 1 ? 1 : 0;
}

void BackupDevicedialogboxCtl::clickCheckBtn() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // It is stored on every click rather than when the dialog ends, so the tick is kept even when
    // the user then cancels.
    defaults.setObject(checkBtn_->isChecked(), CheckBackupDevice);
    defaults.synchronize();
}

void BackupDevicedialogboxCtl::clickCancelBtn() {
    window_->done(0);
}

void BackupDevicedialogboxCtl::clickContinueBtn() {
    window_->done(1);
}

QString BackupDevicedialogboxCtl::runDesWinModalforApp() {
    backupDesWin_->setWindowModality(Qt::ApplicationModal);
    switch (backupDesWin_->exec()) {
    case DesITunes:
        return QStringLiteral("iTunes");
    case DesFolder:
        return getOpenPanelPath();
    default:
        return {};
    }
}

void BackupDevicedialogboxCtl::clickDesOKBtn() {
    // Row 0 is the iTunes library. Any other value, including -1 when no row is on, leads to the
    // folder branch.
    backupDesWin_->done(selectedRow(desButton_) == 0 ? DesITunes : DesFolder);
}

void BackupDevicedialogboxCtl::clickDesCancelBtn() {
    backupDesWin_->done(DesCancel);
}

QString BackupDevicedialogboxCtl::getOpenPanelPath() {
    for (;;) {
        // With no panel set, the empty result ends the loop just as a cancel does.
        const QString folder = openPanel_ ? openPanel_(QDir::homePath()) : QString();
        if (folder.isEmpty()) {
            return {};
        }
        // A folder that gets a non-zero answer sends the loop back to the panel.
        if (isDraggingDestPermited(folder) == 0) {
            return folder;
        }
    }
}

} // namespace velmora::widgets
