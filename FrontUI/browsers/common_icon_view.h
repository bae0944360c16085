#pragma once
// The group grid's view: drops from the other panes and the file manager become transfer
// requests into the shown category; Return opens the one selected group; a drag of several
// items shows their count.

#include "platform/appkit/image_browser.h"

namespace velmora::browsers {

class CommonIconViewCtl;

// The look the group and media grids share: bold white titles and light grey subtitles on
// grey 0.2.
void setDarkGridLook(appkit::ImageBrowserView& grid);

// Selects every tile of the grid and gives it the keyboard focus.
void selectEveryTile(appkit::ImageBrowserView& grid);

class CommonIconView : public appkit::ImageBrowserView, public appkit::ImageBrowserDropDelegate {
public:
    explicit CommonIconView(CommonIconViewCtl* controller, QWidget* parent = nullptr);

    Qt::DropAction draggingEntered(appkit::ImageBrowserView*, const QMimeData* data,
                                   const QObject* source) override;
    bool performDragOperation(appkit::ImageBrowserView*, const QMimeData* data,
                              const QObject* source) override;
    QImage draggingImageFromSelection() override;
    // Selects every tile and takes the keyboard focus.
    void keyDownSeletedCategory();
    bool isDraggedCell() const { return isDraggedCell_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CommonIconViewCtl* ctlCommonIconView_;
    bool isDraggedCell_ = false;
};

} // namespace velmora::browsers
