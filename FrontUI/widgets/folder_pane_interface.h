#pragma once

// What the device panes and the main window ask of the computer's folder pane: its current
// folder and view mode, and a new folder to show (after a transfer to the computer, or on
// start-up). The folder pane implements it.

#include <QString>

#include <optional>

namespace velmora::widgets {

class FolderPaneInterface {
public:
    virtual ~FolderPaneInterface() = default;

    // Empty when the pane shows no folder.
    virtual QString getCurDirectory() const = 0;
    // "ListView" or "IconView"; nothing before the user chose.
    virtual std::optional<QString> viewMode() const = 0;
    // 0 list, 1 icon.
    virtual void setDisplay(int mode) = 0;
    // Shows the folder (path control, thumbnails and list together).
    virtual void folderLoadNewPath(const QString& path) = 0;
    // Reads the shown folder again (after files were copied into it).
    virtual void reloadCurrentDirectory() = 0;
    virtual void selectRowByName(const QString& name) = 0;
};

} // namespace velmora::widgets
