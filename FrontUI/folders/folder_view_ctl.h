#pragma once

// The computer's folder pane: the entries of one folder, one plain row each.

#include "FrontUI/widgets/folder_pane_interface.h"
#include "FrontUI/widgets/main_window_interface.h"

class QLabel;
class QListWidget;
class QWidget;

namespace velmora::folders {

class FolderViewCtl : public widgets::FolderPaneInterface {
public:
    FolderViewCtl();
    ~FolderViewCtl() override;
    FolderViewCtl(const FolderViewCtl&) = delete;
    FolderViewCtl& operator=(const FolderViewCtl&) = delete;

    QWidget* view() const { return view_; }
    void setMainWinCtl(widgets::MainWindowInterface* mainWindow) { mainWindow_ = mainWindow; }

    QString getCurDirectory() const override { return curDirectory_; }
    std::optional<QString> viewMode() const override { return viewMode_; }
    void setDisplay(int mode) override;
    void folderLoadNewPath(const QString& path) override;
    void reloadCurrentDirectory() override;
    void selectRowByName(const QString& name) override;

private:
    QWidget* view_;
    QLabel* path_;
    QListWidget* list_;
    widgets::MainWindowInterface* mainWindow_ = nullptr;
    QString curDirectory_;
    std::optional<QString> viewMode_;
};

} // namespace velmora::folders
