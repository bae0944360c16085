#pragma once

// The preferences window: update period, the player's pause of the library, sub-folders per
// category, the two standard-definition choices, conversion quality and the temporary folder.
// The controls show the user defaults; OK saves them and announces the update period.

#include "FrontUI/widgets/main_window_interface.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace velmora::shell {

using widgets::kPreferencesSaveConfigNotification;

class PreferencesWndCtl : public QDialog {
public:
    explicit PreferencesWndCtl(QWidget* parent = nullptr);

    void saveValueForInterface();
    void saveConfig();
    void cancel();
    // Escape and the close box mean Cancel.
    void reject() override;
    void changTmpFilePath();
    void resetTmpFilePath();
    void resetAllSets();
    void defaultHighLightOKBtn();
    // The folder the open panel answered; refused (with the alert) when not writable.
    bool takeChosenFolder(const QString& folder);

    QComboBox* autoUpdate() const { return autoUpdateEveryDayOrWeekOrMonth_; }
    QCheckBox* stopiTunes() const { return stopItunes_; }
    QCheckBox* structManage() const { return structManage_; }
    QCheckBox* clearFile() const { return clearFile_; }
    QCheckBox* transToClearFile() const { return transToClearFile_; }
    QSlider* quality() const { return qulify_; }
    QLineEdit* tmpFilePath() const { return tmpFilePath_; }

protected:
    // Each opening shows what is stored, whoever changed it since.
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* autoUpdateEveryDayOrWeekOrMonth_;
    QCheckBox* stopItunes_;
    QCheckBox* structManage_;
    QCheckBox* clearFile_;
    QCheckBox* transToClearFile_;
    QSlider* qulify_;
    QLineEdit* tmpFilePath_;
    QPushButton* btnOK_;
};

} // namespace velmora::shell
