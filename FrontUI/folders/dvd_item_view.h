#pragma once
// The tiles of a disc's titles: one controller and view per title inside a content view that
// keeps the shared selection, and the drag of the selected titles to the device panes.

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <vector>

class QMimeData;

namespace velmora::folders {

inline const QString DVDItemViewController_PlayNotification =
    QStringLiteral("DVDItemViewController_PlayNotification");
inline const QString DVDItemViewController_SingleClickNotification =
    QStringLiteral("DVDItemViewController_SingleClickNotification");
inline const QString DVDContentView_CancelSelectedItems_Notification =
    QStringLiteral("DVDContentView_CancelSelectedItems_Notification");

class DVDItemView;
class DVDContentView;

class DVDItemViewController {
public:
    // initWithNib: the tile view comes with its labels; both choices start at 0.
    explicit DVDItemViewController(DVDContentView* content);
    ~DVDItemViewController();
    DVDItemViewController(const DVDItemViewController&) = delete;
    DVDItemViewController& operator=(const DVDItemViewController&) = delete;

    DVDItemView* view() const { return view_; }
    const QVariantMap& itemDict() const { return itemDict_; }
    void setItemDict(const QVariantMap& dict);
    int selectedAudio = 0;
    int selectedSubtitle = 0;
    QString deviceType;
    QString driverName;

    void initInterface();
    void singleClick();
    void doubleClick();
    QString name() const;
    QString timeText() const;
    QString sizeText() const;
    // The drag item of this tile.
    QVariantMap makeOneDragItem() const;

private:
    QVariantMap itemDict_;
    QPointer<DVDItemView> view_;
};

class DVDItemView : public QWidget {
public:
    static constexpr int kHeight = 84;

    DVDItemView(DVDItemViewController* controller, DVDContentView* content);
    ~DVDItemView() override;

    DVDItemViewController* selfViewController() const { return controller_; }
    bool highlighted() const { return highlighted_; }
    bool isSelected() const { return isSelected_; }
    void setHighlighted(bool value);
    void setIsSelected(bool value);
    // Focused and in the shared selection.
    void highlightSelf();
    // The slice the background is painted with.
    QString backgroundSliceName() const;

    QLabel* imageView() const { return image_; }
    QLabel* nameField() const { return name_; }
    // The title's name, shown whole when it fits and ending in an ellipsis when it does not.
    void setName(const QString& name);
    QString name() const { return fullName_; }
    QLabel* timeField() const { return time_; }
    QLabel* sizeField() const { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    DVDItemViewController* controller_;
    DVDContentView* content_;
    QLabel* image_;
    QLabel* name_;
    QLabel* time_;
    QLabel* size_;

    QString fullName_;
    bool highlighted_ = false;
    bool isSelected_ = false;
    QPoint mouseDownPoint_;
    bool mouseDown_ = false;
};

// Holds the tiles and their shared selection (in the order tiles joined it).
class DVDContentView : public QWidget {
public:
    explicit DVDContentView(QWidget* parent = nullptr);
    ~DVDContentView() override;

    const std::vector<DVDItemView*>& selectedItems() const { return selectedItems_; }
    void initSelectItems() { selectedItems_.clear(); }
    // A click on a tile, with or without a modifier key.
    void clickTile(DVDItemView* tile, bool modifier);
    // A click on the empty area: only the tile added last stays.
    void handleCancelSelected();
    // Forgets a tile that goes away.
    void removeTile(DVDItemView* tile);
    // The drag items of the selection, in selection order.
    QVariantList makeDragData() const;
    // What a drag of the selection carries.
    QMimeData* makeDragMimeData() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<DVDItemView*> selectedItems_;
};

// Any of Shift, Control, Alt, Meta.
bool isSelectionModifier(Qt::KeyboardModifiers modifiers);

} // namespace velmora::folders
