/*
 * Implements the two group records, whose fields are read and written through callbacks on f_, so
 * each call sees or changes them under the record's one lock. AlbumStub takes its album name,
 * composer and genre from its first item when it holds none itself, and its picture from the first
 * item that has one. averageRating is a rounded mean over all items. setAlbumRating stores a
 * rating and then writes it to the source through the first track. AlbumCollectionStub gathers
 * album names and items, and loadArtwork keeps the first picture a member yields.
 */
#include "FrontUI/access/catalogue/album_stub.h"

#include "FrontUI/access/catalogue/source_access.h"
#include "platform/foundation/log.h"

namespace velmora::access {

void AlbumCollectionStub::addAlbumName(const QString& album) {
    f_.write([&](Fields& f) { f.dic.insert(album); });
}

void AlbumCollectionStub::addFileStub(const FileStubPtr& item) {
    f_.write([&](Fields& f) { f.items.push_back(item); });
}

// Without force, a picture already held ends the call. Otherwise members are tried in list order,
// each loading its own picture, and the first non-empty one is kept. Cancellation is checked
// before each member, so a cancelled run keeps whatever picture it already had.
void AlbumCollectionStub::loadArtwork(bool force, const foundation::Thread* thread) {
    if (!force && !artwork().isEmpty())
        return;
    // The members are asked without the group's lock: each lookup goes to the source.
    for (const FileStubPtr& item : arrFileStub()) {
        if (thread != nullptr && thread->isCancelled())
            return;
        item->loadArtwork();
        const QByteArray picture = item->artwork();
        if (!picture.isEmpty()) {
            setArtwork(picture);
            return;
        }
    }
}

QString AlbumStub::album() const {
    return f_.read([](const Fields& f) {
        // The record's own name wins once set, even to an empty string; only a null name with
        // items falls back to the first item's album.
        if (!f.album.isNull() || f.items.empty())
            return f.album;
        return f.items.front()->album();
    });
}

QString AlbumStub::composer() const {
    return f_.read(
        [](const Fields& f) { return f.items.empty() ? QString() : f.items.front()->composer(); });
}

QString AlbumStub::genre() const {
    const QString genre = f_.read(
        [](const Fields& f) { return f.items.empty() ? QString() : f.items.front()->genre(); });
    // With no items, or a first item without a genre, the caption constant is returned instead of
    // an empty string.
    return genre.isEmpty() ? QString::fromLatin1(kUnknownGenre) : genre;
}

QByteArray AlbumStub::artwork() const {
    return f_.read([](const Fields& f) {
        for (const FileStubPtr& item : f.items) {
            QByteArray picture = item->artwork();
            if (!picture.isEmpty())
                return picture;
        }
        return QByteArray();
    });
}

std::size_t AlbumStub::count() const {
    return f_.read([](const Fields& f) { return f.items.size(); });
}

void AlbumStub::addFileStub(const FileStubPtr& item) {
    f_.write([&](Fields& f) { f.items.push_back(item); });
}

int AlbumStub::averageRating() const {
    return f_.read([](const Fields& f) {
        // An album without items has no average; dividing by its size would not be defined.
        if (f.items.empty())
            return 0;
        // Items rated "computed" add nothing to the sum but still count in the divisor. Example:
        // user ratings 100 and 45 plus one computed item give 145 / 3 = 48.33, plus 0.5, truncated
        // to 48.
        long long sum = 0;
        for (const FileStubPtr& item : f.items)
            if (item->ratingKind() != QLatin1String("computed"))
                sum += item->rating();
        return static_cast<int>(static_cast<double>(sum) / static_cast<double>(f.items.size()) +
                                0.5);
    });
}

void AlbumStub::setAlbumRating(int rating) {
    setAlbumRating(rating, true);
}

void AlbumStub::setAlbumRating(int rating, bool commit) {
    // The rating and the first item are taken in one locked step; the source call below runs after
    // the lock is released.
    const FileStubPtr first = f_.write([&](Fields& f) {
        f.albumRating = rating;
        return f.items.empty() ? FileStubPtr() : f.items.front();
    });
    // An empty album names no track to write the rating to.
    if (!commit || !first)
        return;
    // The rating goes to the source as a string under "albumrating"; a failed write is only
    // logged, and the rating stored above is kept.
    const QVariantMap changes{{QStringLiteral("albumrating"), QString::number(rating)}};
    if (!sourceAccess()->modifyItemInCategory(first->deviceID(), first->categoryID(),
                                              first->fileID(), changes))
        foundation::logMessage(
            QStringLiteral("error!!!!!!!!! modify item in category failed!!!!!!"));
}

} // namespace velmora::access
