#pragma once
// The bar under the folder list and the thumbnails that shows the current folder (or the
// selected file): a click on one of the path's folders goes to that folder. A path wider than
// the bar is cut in the middle, so that a deep folder never widens the pane.

#include "platform/appkit/fitted_text.h"

namespace velmora::folders {

class FolderPathBar : public appkit::ElidedLabel {
public:
    explicit FolderPathBar(QWidget* parent = nullptr);

    // The path up to the component drawn at x (the bar's coordinates); empty off the text.
    QString pathAt(int x) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString pressed_;
};

} // namespace velmora::folders
