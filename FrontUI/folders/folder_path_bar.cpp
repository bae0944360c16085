#include "FrontUI/folders/folder_path_bar.h"

#include "FrontUI/folders/folder_listview.h"

#include "platform/foundation/notifications.h"

#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace velmora::folders {

// Its two ends around an ellipsis when the path does not fit: the folder shown is at the end.
FolderPathBar::FolderPathBar(QWidget* parent) : appkit::ElidedLabel(parent, Qt::ElideMiddle) {
    setContentsMargins(6, 3, 6, 3);
    setCursor(Qt::PointingHandCursor);
}

QString FolderPathBar::pathAt(int x) const {
    const QString path = text();
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    // The text is drawn left-aligned from the contents' left edge, in the label's font.
    const int offset = x - contentsRect().left();
    const QFontMetrics metrics(font());
    const QString shown = shownText();
    if (offset < 0 || offset >= metrics.horizontalAdvance(shown))
        return {};
    qsizetype under = -1;
    for (qsizetype k = 0; k < shown.size() && under < 0; ++k)
        if (offset < metrics.horizontalAdvance(shown.left(k + 1)))
            under = k;
    if (under < 0)
        return {};
    if (shown != path) {
        // The characters after the ellipsis are the path's last ones; the ellipsis leads nowhere.
        const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
        if (ellipsis < 0 || under == ellipsis)
            return {};
        if (under > ellipsis)
            under = path.size() - (shown.size() - under);
    }
    if (under == 0)
        return QStringLiteral("/");
    // A folder's name owns the separator after it.
    const qsizetype end = path.indexOf(QLatin1Char('/'), under);
    return path.left(end < 0 ? path.size() : end);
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
