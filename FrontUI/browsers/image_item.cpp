/*
 * Keeps a grid tile's captions and the album group's raw artwork bytes, and turns those bytes into
 * an image only when the grid asks for the picture, using the default cover whenever there is no
 * artwork.
 */
#include "FrontUI/browsers/image_item.h"

#include <utility>

namespace velmora::browsers {

ImageItem::ImageItem(access::AlbumCollectionStubPtr group, QString groupKey, QString title,
                     QString subtitle, QByteArray artwork, QImage defaultCover, QString defaultName)
    : acs_(std::move(group)), groupKey_(std::move(groupKey)), imageTitle_(std::move(title)),
      imageSubtitle_(std::move(subtitle)), artwork_(std::move(artwork)),
      defaultCover_(std::move(defaultCover)), defaultName_(std::move(defaultName)),
      haveArtwork_(!artwork_.isEmpty()) {}

QString ImageItem::imageUID() const {
    // A tile with artwork gets a UID built from its group key, while every tile without artwork
    // shares the default name as its UID.
    return haveArtwork_ ? QStringLiteral("group:") + groupKey_ : defaultName_;
}

QVariant ImageItem::imageRepresentation() const {
    if (haveArtwork_) {
        QImage picture = QImage::fromData(artwork_);
        // Bytes that do not decode to an image fall through to the default cover below.
        if (!picture.isNull())
            return picture;
    }
    return defaultCover_;
}

} // namespace velmora::browsers
