#include "FrontUI/access/catalogue/album_stub.h"

#include "FrontUI/access/catalogue/source_access.h"
#include "platform/foundation/log.h"

namespace velmora::access {

#define VELMORA_GROUP_FIELD(type, getter, setter, field)                                           \
    type AlbumCollectionStub::getter() const {                                                     \
        std::lock_guard guard(mutex_);                                                             \
        return field;                                                                              \
    }                                                                                              \
    void AlbumCollectionStub::setter(const type& v) {                                              \
        std::lock_guard guard(mutex_);                                                             \
        field = v;                                                                                 \
    }
#define VELMORA_GROUP_VALUE(type, getter, setter, field)                                           \
    type AlbumCollectionStub::getter() const {                                                     \
        std::lock_guard guard(mutex_);                                                             \
        return field;                                                                              \
    }                                                                                              \
    void AlbumCollectionStub::setter(type v) {                                                     \
        std::lock_guard guard(mutex_);                                                             \
        field = v;                                                                                 \
    }

VELMORA_GROUP_VALUE(unsigned, albumCount, setAlbumCount, albumCount_)
VELMORA_GROUP_VALUE(unsigned, musicCount, setMusicCount, musicCount_)
VELMORA_GROUP_VALUE(bool, bLoadedArtwork, setBLoadedArtwork, loadedArtwork_)
VELMORA_GROUP_FIELD(QString, album, setAlbum, album_)
VELMORA_GROUP_FIELD(QString, artist, setArtist, artist_)
VELMORA_GROUP_FIELD(QString, genre, setGenre, genre_)
VELMORA_GROUP_FIELD(QString, composer, setComposer, composer_)
VELMORA_GROUP_FIELD(QString, show, setShow, show_)
VELMORA_GROUP_FIELD(QString, fileID, setFileID, fileID_)
VELMORA_GROUP_FIELD(QString, movieSubtitle, setMovieSubtitle, movieSubtitle_)
VELMORA_GROUP_FIELD(QString, movieFilePath, setMovieFilePath, movieFilePath_)
VELMORA_GROUP_FIELD(QByteArray, artwork, setArtwork, artwork_)

#undef VELMORA_GROUP_FIELD
#undef VELMORA_GROUP_VALUE

QSet<QString> AlbumCollectionStub::dic() const {
    std::lock_guard guard(mutex_);
    return dic_;
}

void AlbumCollectionStub::addAlbumName(const QString& album) {
    std::lock_guard guard(mutex_);
    dic_.insert(album);
}

FileStubList AlbumCollectionStub::arrFileStub() const {
    std::lock_guard guard(mutex_);
    return items_;
}

void AlbumCollectionStub::addFileStub(const FileStubPtr& item) {
    std::lock_guard guard(mutex_);
    items_.push_back(item);
}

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
    std::lock_guard guard(lock_);
    if (!album_.isNull() || items_.empty())
        return album_;
    return items_.front()->album();
}

void AlbumStub::setAlbum(const QString& v) {
    std::lock_guard guard(lock_);
    album_ = v;
}

void AlbumStub::setShow(const QString& v) {
    setAlbum(v);
}

QString AlbumStub::composer() const {
    std::lock_guard guard(lock_);
    return items_.empty() ? QString() : items_.front()->composer();
}

QString AlbumStub::genre() const {
    QString genre;
    {
        std::lock_guard guard(lock_);
        if (!items_.empty())
            genre = items_.front()->genre();
    }
    return genre.isEmpty() ? QString::fromLatin1(kUnknownGenre) : genre;
}

QByteArray AlbumStub::artwork() const {
    std::lock_guard guard(lock_);
    for (const FileStubPtr& item : items_) {
        QByteArray picture = item->artwork();
        if (!picture.isEmpty())
            return picture;
    }
    return {};
}

std::size_t AlbumStub::count() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

FileStubList AlbumStub::arrFileStub() const {
    std::lock_guard guard(lock_);
    return items_;
}

void AlbumStub::addFileStub(const FileStubPtr& item) {
    std::lock_guard guard(lock_);
    items_.push_back(item);
}

int AlbumStub::averageRating() const {
    std::lock_guard guard(lock_);
    // An album without items has no average; dividing by its size would not be defined.
    if (items_.empty())
        return 0;
    long long sum = 0;
    for (const FileStubPtr& item : items_)
        if (item->ratingKind() != QLatin1String("computed"))
            sum += item->rating();
    return static_cast<int>(static_cast<double>(sum) / static_cast<double>(items_.size()) + 0.5);
}

int AlbumStub::albumRating() const {
    std::lock_guard guard(lock_);
    return albumRating_;
}

void AlbumStub::setAlbumRating(int rating) {
    setAlbumRating(rating, true);
}

void AlbumStub::setAlbumRating(int rating, bool commit) {
    FileStubPtr first;
    {
        std::lock_guard guard(lock_);
        albumRating_ = rating;
        if (!items_.empty())
            first = items_.front();
    }
    // An empty album names no track to write the rating to.
    if (!commit || !first)
        return;
    const QVariantMap changes{{QStringLiteral("albumrating"), QString::number(rating)}};
    if (!sourceAccess()->modifyItemInCategory(first->deviceID(), first->categoryID(),
                                              first->fileID(), changes))
        foundation::logMessage(
            QStringLiteral("error!!!!!!!!! modify item in category failed!!!!!!"));
}

QString AlbumStub::ratingKind() const {
    std::lock_guard guard(lock_);
    return ratingKind_;
}

void AlbumStub::setRatingKind(const QString& v) {
    std::lock_guard guard(lock_);
    ratingKind_ = v;
}

QString AlbumStub::artist() const {
    std::lock_guard guard(lock_);
    return artist_;
}

void AlbumStub::setArtist(const QString& v) {
    std::lock_guard guard(lock_);
    artist_ = v;
}

} // namespace velmora::access
