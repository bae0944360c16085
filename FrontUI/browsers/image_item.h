#pragma once
// One tile of a group grid: the group's captions and picture. The picture of a group with
// artwork is decoded only when the grid first paints the tile; groups without one share the
// default cover's picture.

#include "FrontUI/access/catalogue/album_stub.h"
#include "platform/appkit/image_browser.h"

#include <QImage>
#include <QString>

namespace velmora::browsers {

class ImageItem : public appkit::ImageBrowserItem {
public:
    // groupKey names the group within its grid (kind and value), so a rebuild of the same
    // groups gives the same UIDs.
    ImageItem(access::AlbumCollectionStubPtr group, QString groupKey, QString title,
              QString subtitle, QByteArray artwork, QImage defaultCover, QString defaultName);

    QString imageUID() const override;
    appkit::ImageRepresentationType imageRepresentationType() const override {
        return appkit::ImageRepresentationType::Image;
    }
    QVariant imageRepresentation() const override;
    QString imageTitle() const override { return imageTitle_; }
    QString imageSubtitle() const override { return imageSubtitle_; }
    qsizetype imageSubtitleKeptEnd() const override { return subtitleCount_; }
    // The subtitle ends in a count of this many characters.
    void setSubtitleCount(qsizetype length) { subtitleCount_ = length; }
    quint64 imageVersion() const override { return haveArtwork_ ? 1 : 0; }

    bool haveArtwork() const { return haveArtwork_; }
    const access::AlbumCollectionStubPtr& acs() const { return acs_; }
    const QString& groupKey() const { return groupKey_; }

private:
    access::AlbumCollectionStubPtr acs_;
    QString groupKey_;
    QString imageTitle_;
    QString imageSubtitle_;
    qsizetype subtitleCount_ = 0;
    QByteArray artwork_;
    QImage defaultCover_;
    QString defaultName_;
    bool haveArtwork_;
};

} // namespace velmora::browsers
