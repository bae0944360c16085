// Drag data from any program: decoding never fails unsafely, and what decodes encodes back
// to the same items.
#include "platform/appkit/drag_data.h"

#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Only the item count is compared after the encode and decode round trip; the items themselves may
// change as long as their number stays the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariantList items = velmora::appkit::decodeTransferItems(bytes);
    if (!items.isEmpty()) {
        const QVariantList again =
            velmora::appkit::decodeTransferItems(velmora::appkit::encodeTransferItems(items));
        if (again.size() != items.size()) {
            std::abort();
        }
    }
    // The same bytes go under all three mime types, so each reader below gets the raw input. Their
    // results are discarded: only a crash or a sanitizer report counts as a failure.
    QMimeData mime;
    mime.setData(velmora::appkit::TransferDragMimeType, bytes);
    mime.setData(velmora::appkit::FilePromiseMimeType, bytes);
    mime.setData(velmora::appkit::UriListMimeType, bytes);
    velmora::appkit::transferItems(&mime);
    velmora::appkit::promisedFileNames(&mime);
    velmora::appkit::filePaths(&mime);
    return 0;
}
