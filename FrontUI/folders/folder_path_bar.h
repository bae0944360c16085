#pragma once
// The bar under the folder list and the thumbnails that shows the current folder (or the
// selected file): a click on one of the path's folders goes to that folder. A path wider than
// the bar is cut in the middle, so that a deep folder never widens the pane.

#include <QLabel>

namespace velmora::folders {

class FolderPathBar : public QLabel {
public:
    explicit FolderPathBar(QWidget* parent = nullptr);

    // The path up to the component drawn at x (the bar's coordinates); empty off the text.
    QString pathAt(int x) const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The text as drawn: the path, or its two ends around an ellipsis when it does not fit.
    QString shownText() const;

    QString pressed_;
};

} // namespace velmora::folders
