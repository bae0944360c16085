#pragma once
// What the file-manager predicates of the access layer see of a drop. A drag started by one
// of our own views never counts as files from the file manager, even when it carries file
// URLs as well, so drags between our panes stay on their own branches.

#include <QStringList>

class QDropEvent;
class QMimeData;
class QObject;

namespace velmora::widgets {

// The drop's types when the drag comes from outside the application (no source) and carries
// local files; none otherwise.
QStringList finderDragTypes(const QMimeData* data, const QObject* source);
// The local file paths of a drop from outside the application; none for our own drags.
QStringList finderFilePaths(const QMimeData* data, const QObject* source);

// isDraggingFromFinder of the access layer for this drop.
bool isDropFromFinder(const QDropEvent& event);
QStringList finderFilePaths(const QDropEvent& event);

} // namespace velmora::widgets
