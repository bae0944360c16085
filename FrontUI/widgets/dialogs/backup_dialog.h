#pragma once
// The two dialogs of the device backup: the confirmation (skipped once its box was ticked)
// and the choice between the iTunes library and a folder.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QPushButton;

namespace velmora::widgets {

inline const QString CheckBackupDevice = QStringLiteral("CheckBackupDevice");

class BackupDevicedialogboxCtl {
public:
    // Asks for a folder, starting in the given one; empty when the user cancels.
    using OpenPanel = std::function<QString(const QString& startFolder)>;

    BackupDevicedialogboxCtl();
    ~BackupDevicedialogboxCtl();
    BackupDevicedialogboxCtl(const BackupDevicedialogboxCtl&) = delete;
    BackupDevicedialogboxCtl& operator=(const BackupDevicedialogboxCtl&) = delete;

    // The first dialog: 1 for Continue, 0 for Cancel.
    int runModalforApp();
    void clickCheckBtn();
    void clickCancelBtn();
    void clickContinueBtn();

    // The destination: "iTunes", a writable folder, or a null string for Cancel.
    QString runDesWinModalforApp();
    void clickDesOKBtn();
    void clickDesCancelBtn();
    // A folder the user may write into, asked again after the permission alert; null for
    // Cancel.
    QString getOpenPanelPath();

    void setOpenPanel(OpenPanel panel) { openPanel_ = std::move(panel); }
    QDialog* window() const { return window_.data(); }
    QDialog* destinationWindow() const { return backupDesWin_.data(); }

private:
    QPointer<QDialog> window_;
    QPointer<QDialog> backupDesWin_;
    QCheckBox* checkBtn_ = nullptr;
    QWidget* desButton_ = nullptr;
    OpenPanel openPanel_;
};

} // namespace velmora::widgets
