/*
 * Narrows a drop to what the access layer's file-manager checks should see. A drag whose source is
 * one of the application's own objects yields no file paths and no types, so isDraggingFromFinder
 * judges only drags that come from outside.
 */
#include "FrontUI/widgets/drop_adapter.h"

#include "platform/appkit/drag_data.h"

#include "FrontUI/access/shared_data.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace velmora::widgets {

QStringList finderFilePaths(const QMimeData* data, const QObject* source) {
    // Only a drag from outside the application comes from the file manager.
    return source ? QStringList() : appkit::filePaths(data);
}

QStringList finderDragTypes(const QMimeData* data, const QObject* source) {
    // Without at least one local file path the drop offers no types at all, so a drop of only text
    // or remote URLs from outside does not count as coming from the file manager.
    if (finderFilePaths(data, source).isEmpty()) {
        return {};
    }
    return data->formats();
}

bool isDropFromFinder(const QDropEvent& event) {
    return isDraggingFromFinder(finderDragTypes(event.mimeData(), event.source()));
}

QStringList finderFilePaths(const QDropEvent& event) {
    return finderFilePaths(event.mimeData(), event.source());
}

} // namespace velmora::widgets
