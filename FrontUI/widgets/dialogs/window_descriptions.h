#pragma once
// The dialogs' windows, built in code; each child is named after its outlet.

#include <QDialog>

namespace velmora::widgets {

// "LoadingSheetWindow": "indicator" (QProgressBar), "txtMessage_" (QLabel).
QDialog* buildLoadingSheetWindow(QWidget* parent);
// "BackupDevicedialogbox": the first dialog with "checkBtn_" (QCheckBox), "cancelBtn_",
// "continueBtn_"; and its child window "backupDesWin_" (QDialog) with "desButton_" (the
// radio rows, a QButtonGroup of ids 0 and 1 under a QWidget of that name), "desCancelBtn_",
// "desOKBun_".
QDialog* buildBackupDevicedialogbox(QWidget* parent);
// "CustomAlert": "messageTextField_", "messageTextFieldPS_" (QLabel), "OKButton_",
// "otherButton_" (QPushButton).
QDialog* buildCustomAlert(QWidget* parent);

// Which row of the radio rows is on; -1 for none.
int selectedRow(const QWidget* radioRows);

} // namespace velmora::widgets
