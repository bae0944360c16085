#pragma once
// Drag data between the panes and to other programs: source dictionaries under the private
// type, files as a URI list, and the file promise as a flag whose handler the source keeps.

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QObject;

namespace velmora::appkit {

// The private type's name as the panes know it, and the MIME type it travels as.
inline const QString TransferDragDataType = QStringLiteral("TransferDragDataType");
inline const QString TransferDragMimeType = QStringLiteral("application/x-velmora-transfer-drag");
// The promised names ("fake.txt"); no file of that name is ever written.
inline const QString FilePromiseMimeType = QStringLiteral("application/x-velmora-file-promise");
inline const QString UriListMimeType = QStringLiteral("text/uri-list");

// Limits of what a decoder accepts; anything larger gives no items.
constexpr qsizetype kMaxTransferDragBytes = 16 * 1024 * 1024;
constexpr int kMaxTransferDragDepth = 32;

// The source dictionaries as bytes: a JSON array whose every value names its type, so
// numbers come back as the bool, short, int, long long, unsigned, float or double they were.
QByteArray encodeTransferItems(const QVariantList& items);
// The dictionaries; an empty list for anything malformed, oversized or not an array of
// dictionaries.
QVariantList decodeTransferItems(const QByteArray& data);

// Answers the names written into the drop folder (none: the promise becomes transfer
// requests instead).
using PromiseHandler = std::function<QStringList(const QString& dropFolder)>;

// What one drag carries. The handler is called by a drop target of this program that
// accepts the promise (a folder pane); no file manager can reach it here.
class TransferMimeData : public QMimeData {
public:
    void setTransferItems(const QVariantList& items);
    void setFilePaths(const QStringList& paths);
    void setFilePromise(const QStringList& names, PromiseHandler handler);

    bool hasFilePromise() const { return hasFormat(FilePromiseMimeType); }
    // The handler's answer; empty when there is no promise.
    QStringList fulfilPromise(const QString& dropFolder) const;

private:
    PromiseHandler promiseHandler_;
};

// What a drop target reads from any drag data, ours or another program's.
QVariantList transferItems(const QMimeData* data);
// Local files of the URI list, in order.
QStringList filePaths(const QMimeData* data);
QStringList promisedFileNames(const QMimeData* data);
// The promise handler of a drag of this program; an empty list otherwise.
QStringList fulfilFilePromise(const QMimeData* data, const QString& dropFolder);

enum class DragOrigin {
    Outside,   // another program (the drop event has no source)
    SameView,  // the view that is dropped on
    OtherView, // another view of this program
};
// Where a drag came from, from the drop event's source and the target view.
DragOrigin dragOrigin(const QObject* source, const QObject* target);

} // namespace velmora::appkit
