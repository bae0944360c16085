/*
 * Helpers for reading transfer requests held as variant maps: text and nested-map lookups by
 * Latin-1 key, an identity string built from the source and destination fields, and the distinct
 * destinations of a list.
 */
#include "FrontUI/transfer/transfer_request.h"

namespace velmora::transfer {

QString textOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.isValid() ? value.toString() : QString();
}

QVariantMap mapOf(const QVariantMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toMap();
}

QString requestIdentity(const QVariantMap& request) {
    QString out;
    // Each side contributes six fields, each followed by the U+001F separator, so every identity
    // has twelve separators. A missing key adds an empty field, so requests that differ only in
    // which field is empty still differ by position.
    for (const char* side : {kSrcDict, kDstDict}) {
        const QVariantMap part = mapOf(request, side);
        for (const char* key : {kType, kPath, kDeviceID, kCategoryID, kFileID, kTitleIndex}) {
            out += textOf(part, key);
            out += QChar(0x1f);
        }
    }
    return out;
}

QVariantList distinctDestinations(const QVariantList& requests) {
    QVariantList out;
    for (const QVariant& request : requests) {
        const QVariant destination = request.toMap().value(QString::fromLatin1(kDstDict));
        // QVariant equality decides duplicates, so two equal destination maps count once; a
        // request without "dstDict" adds nothing.
        if (destination.isValid() && !out.contains(destination))
            out.append(destination);
    }
    return out;
}

} // namespace velmora::transfer
