#pragma once
// The background behind a title item, drawn from the resource "BKG_TitleItem.png" without its
// top and bottom rows.

#include <QImage>
#include <QWidget>

namespace velmora::widgets {

class IconListBKGView : public QWidget {
public:
    explicit IconListBKGView(QWidget* parent = nullptr);

    // The picture's part that is stretched over the view.
    static QRectF sourceRect(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

} // namespace velmora::widgets
