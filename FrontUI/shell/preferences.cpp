/*
 * Shows the stored user defaults in a preferences dialog and writes them back when the user
 * confirms. saveValueForInterface copies the stored values into the controls at construction, on
 * each programmatic show and after a cancel, so edits that were not confirmed never carry over to
 * the next opening. saveConfig does the reverse: it writes the values, synchronizes, hides the
 * dialog and posts a notification carrying the update period in seconds. The temporary-folder
 * field changes only through the folder panel, which accepts only writable directories, or through
 * the Default button. resetAllSets writes its flags straight to the defaults, apart from OK and
 * Cancel.
 */
#include "FrontUI/shell/preferences.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/my_alert.h"
#include "FrontUI/shell/requests.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/user_defaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

namespace velmora::shell {

using foundation::localizedString;

namespace {
foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}
const QString kAutoUpdate = QStringLiteral("PFAutoUpdateEveryDayOrWeekOrMonth");
const QString kStopiTunes = QStringLiteral("PFStopiTunesWhenPlayingItem");
const QString kConvertToSD = QStringLiteral("PFConvertToSDFileFirst");
} // namespace

PreferencesWndCtl::PreferencesWndCtl(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(localizedString(QStringLiteral("Preferences")));
    auto* form = new QFormLayout;
    autoUpdateEveryDayOrWeekOrMonth_ = new QComboBox(this);
    // The item order matters: the stored index is this position, and updatePeriodForIndex maps 0,
    // 1, 2 and 3 to a day, a week, thirty days and 0 ("Never").
    autoUpdateEveryDayOrWeekOrMonth_->addItems({localizedString(QStringLiteral("Every day")),
                                                localizedString(QStringLiteral("Every week")),
                                                localizedString(QStringLiteral("Every month")),
                                                localizedString(QStringLiteral("Never"))});
    form->addRow(localizedString(QStringLiteral("Check for updates:")),
                 autoUpdateEveryDayOrWeekOrMonth_);
    stopItunes_ = new QCheckBox(
        localizedString(QStringLiteral("Stop play in iTunes when playing in Velmora")), this);
    structManage_ = new QCheckBox(
        localizedString(QStringLiteral("Put each category's items into a folder of its own")),
        this);
    clearFile_ = new QCheckBox(
        localizedString(QStringLiteral("Transfer the standard-definition file first")), this);
    transToClearFile_ = new QCheckBox(
        localizedString(QStringLiteral("Convert to standard definition first")), this);
    form->addRow(stopItunes_);
    form->addRow(structManage_);
    form->addRow(clearFile_);
    form->addRow(transToClearFile_);
    qulify_ = new QSlider(Qt::Horizontal, this);
    // There are three positions, -1, 0 and 1. The value is stored as a float and read back through
    // qRound, so a stored 0.6 shows as 1.
    qulify_->setRange(-1, 1);
    qulify_->setSingleStep(1);
    qulify_->setPageStep(1);
    qulify_->setTickPosition(QSlider::TicksBelow);
    form->addRow(localizedString(QStringLiteral("Conversion quality:")), qulify_);
    auto* pathRow = new QHBoxLayout;
    tmpFilePath_ = new QLineEdit(this);
    // The field is read-only, so only the Change and Default buttons can set the path; what is
    // saved is always a checked folder or the default.
    tmpFilePath_->setReadOnly(true);
    auto* change = new QPushButton(localizedString(QStringLiteral("Change...")), this);
    auto* reset = new QPushButton(localizedString(QStringLiteral("Default")), this);
    connect(change, &QPushButton::clicked, this, [this] { changTmpFilePath(); });
    connect(reset, &QPushButton::clicked, this, [this] { resetTmpFilePath(); });
    pathRow->addWidget(tmpFilePath_, 1);
    pathRow->addWidget(change);
    pathRow->addWidget(reset);
    form->addRow(localizedString(QStringLiteral("Temporary files:")), pathRow);

    auto* buttons = new QHBoxLayout;
    auto* resetAll = new QPushButton(localizedString(QStringLiteral("Reset all hints")), this);
    connect(resetAll, &QPushButton::clicked, this, [this] { resetAllSets(); });
    auto* cancelBtn = new QPushButton(localizedString(QStringLiteral("Cancel")), this);
    connect(cancelBtn, &QPushButton::clicked, this, [this] { cancel(); });
    btnOK_ = new QPushButton(localizedString(QStringLiteral("OK")), this);
    connect(btnOK_, &QPushButton::clicked, this, [this] { saveConfig(); });
    buttons->addWidget(resetAll);
    buttons->addStretch();
    buttons->addWidget(cancelBtn);
    buttons->addWidget(btnOK_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // OK is the default button, so Return in the dialog runs saveConfig.
    defaultHighLightOKBtn();
    // The controls hold the stored values before the first show.
    saveValueForInterface();
}

void PreferencesWndCtl::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, for example when a minimized window is
    // restored. Reloading only on programmatic shows keeps the user's edits across a restore.
    if (!event->spontaneous())
        saveValueForInterface();
    QDialog::showEvent(event);
}

void PreferencesWndCtl::defaultHighLightOKBtn() {
    btnOK_->setDefault(true);
    btnOK_->setAutoDefault(true);
}

void PreferencesWndCtl::saveValueForInterface() {
    const auto& d = defaults();
    autoUpdateEveryDayOrWeekOrMonth_->setCurrentIndex(
        static_cast<int>(d.integerForKey(kAutoUpdate)));
    stopItunes_->setChecked(d.integerForKey(kStopiTunes) != 0);
    structManage_->setChecked(d.integerForKey(QString::fromLatin1(
                                  access::kPFBackupDeviceContentsUsesStructiveFolder)) != 0);
    clearFile_->setChecked(d.integerForKey(QString::fromLatin1(access::kPFTransferSDFileFirst)) !=
                           0);
    transToClearFile_->setChecked(d.integerForKey(kConvertToSD) != 0);
    qulify_->setValue(qRound(d.floatForKey(QString::fromLatin1(access::kPFConvertQulity))));
    tmpFilePath_->setText(d.stringForKey(QString::fromLatin1(access::kPFTmpFilePath)));
}

void PreferencesWndCtl::saveConfig() {
    auto& d = defaults();
    // The combo's index is stored as is, and the notification below maps it to seconds.
    d.setObject(autoUpdateEveryDayOrWeekOrMonth_->currentIndex(), kAutoUpdate);
    d.setObject(int(stopItunes_->isChecked()), kStopiTunes);
    d.setObject(int(structManage_->isChecked()),
                QString::fromLatin1(access::kPFBackupDeviceContentsUsesStructiveFolder));
    d.setObject(int(clearFile_->isChecked()), QString::fromLatin1(access::kPFTransferSDFileFirst));
    d.setObject(int(transToClearFile_->isChecked()), kConvertToSD);
    // The slider's integer is stored as a float, so -1 becomes -1.0.
    d.setObject(float(qulify_->value()), QString::fromLatin1(access::kPFConvertQulity));
    d.setObject(tmpFilePath_->text(), QString::fromLatin1(access::kPFTmpFilePath));
    // The notification is posted only after every value is written and synchronized.
    d.synchronize();
    hide();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kPreferencesSaveConfigNotification), this,
        QVariantMap{{QStringLiteral("PFAudateTime"),
                     updatePeriodForIndex(autoUpdateEveryDayOrWeekOrMonth_->currentIndex())}});
}

void PreferencesWndCtl::cancel() {
    // This calls the base class directly because the override of reject calls cancel. Hiding first
    // and then reloading drops the unconfirmed edits.
    QDialog::reject();
    saveValueForInterface();
}

void PreferencesWndCtl::reject() {
    cancel();
}

void PreferencesWndCtl::changTmpFilePath() {
    auto* panel = new QFileDialog(this);
    // The panel deletes itself when closed. open() does not block, so the chosen folder arrives
    // later through fileSelected, and the panel starts at the current path.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setDirectory(tmpFilePath_->text());
    connect(panel, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { takeChosenFolder(folder); });
    panel->open();
}

// A path that is not a directory or not writable leaves the field unchanged and returns false. An
// accepted path is stored in absolute form.
bool PreferencesWndCtl::takeChosenFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) {
        access::MyAlert(localizedString(QStringLiteral(
                            "Not a WriteAble Directory,Please choose a writeAble Directory")),
                        localizedString(QStringLiteral("OK")), {}, {}, {})
            .runModal();
        return false;
    }
    tmpFilePath_->setText(info.absoluteFilePath());
    return true;
}

void PreferencesWndCtl::resetTmpFilePath() {
    // The folder under home passes through localizedString, so a translation can change the
    // default folder's name.
    tmpFilePath_->setText(QDir::homePath() + QLatin1Char('/') +
                          localizedString(QStringLiteral("Library/Quillmark Velmora/Temp Files")));
}

void PreferencesWndCtl::resetAllSets() {
    // Only these four flags are written, and they are synchronized at once. The controls are
    // untouched and Cancel does not undo them.
    auto& d = defaults();
    d.setObject(true, QStringLiteral("isLoadWelcomeWindowAtStart"));
    d.setObject(false, QStringLiteral("CheckBackupDevice"));
    d.setObject(false, QStringLiteral("alertDisplayState"));
    d.setObject(false, QStringLiteral("DRMFileAlertDisplayState"));
    d.synchronize();
}

} // namespace velmora::shell
