#include "FrontUI/folders/folder_path_bar.h"

#include "FrontUI/folders/folder_listview.h"

#include "platform/foundation/notifications.h"

#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace velmora::folders {

FolderPathBar::FolderPathBar(QWidget* parent) : QLabel(parent) {
    setContentsMargins(6, 3, 6, 3);
    // A folder named like markup is shown as it is named.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

QString FolderPathBar::pathAt(int x) const {
    const QString path = text();
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    // The text is drawn left-aligned from the contents' left edge, in the label's font.
    const int offset = x - contentsRect().left();
    const QFontMetrics metrics(font());
    if (offset < 0 || offset >= metrics.horizontalAdvance(path))
        return {};
    if (offset < metrics.horizontalAdvance(path.left(1)))
        return QStringLiteral("/");
    qsizetype start = 1;
    while (start < path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        // A folder's name owns the separator after it.
        if (offset < metrics.horizontalAdvance(path.left(std::min(end + 1, path.size()))))
            return path.left(end);
        start = end + 1;
    }
    return {};
}

void FolderPathBar::mousePressEvent(QMouseEvent* event) {
    pressed_ =
        event->button() == Qt::LeftButton ? pathAt(event->position().toPoint().x()) : QString();
    QLabel::mousePressEvent(event);
}

void FolderPathBar::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    const QString path = std::exchange(pressed_, QString());
    // A press and a release on the same folder: the list and the thumbnails go there.
    if (event->button() != Qt::LeftButton || path.isEmpty() ||
        path != pathAt(event->position().toPoint().x()))
        return;
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        kPathctlDidClickBack, this, {{QStringLiteral("pathctlDidClickBack"), path}});
}

} // namespace velmora::folders
