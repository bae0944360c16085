#include "FrontUI/access/catalogue/file_stub.h"

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/notification_posting.h"

#include <utility>

namespace velmora::access {

std::shared_ptr<FileStub> FileStub::create() {
    return std::shared_ptr<FileStub>(new FileStub);
}

QString FileStub::text(QString Fields::*field) const {
    std::lock_guard guard(mutex_);
    return f_.*field;
}

void FileStub::setEdited(QString Fields::*field, const QString& value, const char* key) {
    std::lock_guard guard(mutex_);
    f_.*field = value;
    twinHashValid_ = false;
    modified_.insert(QString::fromLatin1(key), value.isNull() ? QStringLiteral("") : value);
}

#define VELMORA_PLAIN_TEXT(getter, setter, field)                                                  \
    QString FileStub::getter() const {                                                             \
        return text(&Fields::field);                                                               \
    }                                                                                              \
    void FileStub::setter(const QString& v) {                                                      \
        std::lock_guard guard(mutex_);                                                             \
        f_.field = v;                                                                              \
        twinHashValid_ = false;                                                                    \
    }
#define VELMORA_EDITED_TEXT(getter, setter, field, key)                                            \
    QString FileStub::getter() const {                                                             \
        return text(&Fields::field);                                                               \
    }                                                                                              \
    void FileStub::setter(const QString& v) {                                                      \
        setEdited(&Fields::field, v, key);                                                         \
    }
#define VELMORA_PLAIN_VALUE(type, getter, setter, field)                                           \
    type FileStub::getter() const {                                                                \
        std::lock_guard guard(mutex_);                                                             \
        return f_.field;                                                                           \
    }                                                                                              \
    void FileStub::setter(type v) {                                                                \
        std::lock_guard guard(mutex_);                                                             \
        f_.field = std::move(v);                                                                   \
    }

VELMORA_PLAIN_TEXT(fileID, setFileID, fileID)
VELMORA_PLAIN_TEXT(time, setTime, time)
VELMORA_PLAIN_TEXT(releaseDate, setReleaseDate, releaseDate)
VELMORA_PLAIN_TEXT(photoType, setPhotoType, photoType)
VELMORA_PLAIN_TEXT(cachedFilePath, setCachedFilePath, cachedFilePath)
VELMORA_PLAIN_TEXT(deviceID, setDeviceID, deviceID)
VELMORA_PLAIN_TEXT(categoryID, setCategoryID, categoryID)
VELMORA_EDITED_TEXT(name, setName, name, "filename")
VELMORA_EDITED_TEXT(artist, setArtist, artist, "fileartist")
VELMORA_EDITED_TEXT(composer, setComposer, composer, "filecomposer")
VELMORA_EDITED_TEXT(genre, setGenre, genre, "filegenre")
VELMORA_EDITED_TEXT(album, setAlbum, album, "filealbum")
VELMORA_EDITED_TEXT(ratingKind, setRatingKind, ratingKind, "fileratingkind")
VELMORA_EDITED_TEXT(show, setShow, show, "fileshow")
VELMORA_EDITED_TEXT(year, setYear, year, "fileyear")
VELMORA_EDITED_TEXT(author, setAuthor, author, "fileauthor")
VELMORA_EDITED_TEXT(descriptions, setDescriptions, descriptions, "filedescription")
VELMORA_PLAIN_VALUE(int, plays, setPlays, plays)
VELMORA_PLAIN_VALUE(unsigned, no, setNo, no)
VELMORA_PLAIN_VALUE(bool, checked, setChecked, checked)
VELMORA_PLAIN_VALUE(bool, bLoadedArtwork, setBLoadedArtwork, loadedArtwork)
VELMORA_PLAIN_VALUE(QByteArray, artwork, setArtwork, artwork)
VELMORA_PLAIN_VALUE(QByteArray, photo, setPhoto, photo)

#undef VELMORA_PLAIN_TEXT
#undef VELMORA_EDITED_TEXT
#undef VELMORA_PLAIN_VALUE

QString FileStub::season() const {
    return text(&Fields::season);
}

void FileStub::setSeason(const QString& v) {
    if (v.isEmpty())
        return;
    for (QChar c : v)
        if (c < u'0' || c > u'9')
            return;
    bool ok = false;
    const qulonglong value = v.toULongLong(&ok);
    // A run of digits too long for a number is still not zero.
    if (ok && value == 0)
        return;
    if (!ok && v.count(u'0') == v.size())
        return;
    setEdited(&Fields::season, v, "fileseason");
}

int FileStub::rating() const {
    std::lock_guard guard(mutex_);
    return f_.rating;
}

void FileStub::setRating(int v) {
    std::lock_guard guard(mutex_);
    f_.rating = v;
    modified_.insert(QStringLiteral("filerating"), v);
}

bool FileStub::isPhoto() const {
    const QString type = photoType();
    return type == QLatin1String(kPhotoTypeSnap) || type == QLatin1String(kPhotoTypeTransfer);
}

QVariantMap FileStub::dicModified() const {
    std::lock_guard guard(mutex_);
    return modified_;
}

void FileStub::discardEditing() {
    std::lock_guard guard(mutex_);
    modified_.clear();
}

void FileStub::commit(const CategoryDB& category, bool refreshView, bool* answer) {
    const QVariantMap changes = dicModified();
    *answer = sourceAccess()->modifyItemInCategory(category.deviceID(), category.categoryID(),
                                                   fileID(), changes);
    discardEditing();
    if (refreshView)
        postNotificationOnMainThreadWithName(foundation::NotificationCenter::defaultCenter(),
                                             QString::fromLatin1(kFileStubChangedNotification),
                                             foundation::NotificationObject(shared_from_this()));
}

bool FileStub::commitEditing(const CategoryDB& category) {
    bool answer = false;
    commit(category, true, &answer);
    return answer;
}

bool FileStub::commitEditingWithoutRefreshView(const CategoryDB& category) {
    bool answer = false;
    commit(category, false, &answer);
    return answer;
}

void FileStub::copyPropertyExceptArtwork(const FileStub& other) {
    if (&other == this)
        return;
    Fields from;
    {
        std::lock_guard guard(other.mutex_);
        from = other.f_;
    }
    {
        std::lock_guard guard(mutex_);
        if (from.fileID != f_.fileID || from.categoryID == f_.categoryID)
            return;
    }
    setName(from.name);
    setTime(from.time);
    setArtist(from.artist);
    setAlbum(from.album);
    setComposer(from.composer);
    setGenre(from.genre);
    setYear(from.year);
    setShow(from.show);
    setAuthor(from.author);
    setReleaseDate(from.releaseDate);
    setDescriptions(from.descriptions);
    setSeason(from.season);
    setRating(from.rating);
    setRatingKind(from.ratingKind);
    setPlays(from.plays);
    setNo(from.no);
}

void FileStub::loadArtwork() {
    if (bLoadedArtwork())
        return;
    bool raised = false;
    const auto record =
        sourceAccess()->getIDItemInCategory(&raised, deviceID(), categoryID(), fileID());
    if (raised)
        return;
    std::lock_guard guard(mutex_);
    f_.loadedArtwork = true;
    if (record)
        f_.artwork = record->value(QStringLiteral("fileartwork")).toByteArray();
}

QString FileStub::filePath() {
    const QString path = sourceAccess()->getItemPathInFinder(deviceID(), categoryID(), fileID());
    setCachedFilePath(path);
    return path;
}

QString FileStub::filePath(bool refresh) {
    if (!refresh) {
        const QString cached = cachedFilePath();
        if (!cached.isEmpty())
            return cached;
    }
    return filePath();
}

QString FileStub::quickFilePath() const {
    return cachedFilePath();
}

bool FileStub::remove() {
    if (isPhoto())
        return true;
    return sourceAccess()->removeItemInCategory(deviceID(), categoryID(), fileID());
}

void FileStub::reloadRating() {
    const auto record =
        sourceAccess()->getIDItemInCategory(nullptr, deviceID(), categoryID(), fileID());
    if (!record)
        return;
    std::lock_guard guard(mutex_);
    f_.rating = record->value(QStringLiteral("filerating")).toInt();
    f_.ratingKind = record->value(QStringLiteral("fileratingkind")).toString();
}

QString FileStub::description() const {
    std::lock_guard guard(mutex_);
    return QStringLiteral("fileID: %1, name:%2, categoryID:%3, deviceID: %4")
        .arg(f_.fileID, f_.name, f_.categoryID, f_.deviceID);
}

// Kept until one of the item's texts changes: hide-duplicates hashes whole sources at a time.
std::size_t FileStub::twinHash() const {
    std::lock_guard guard(mutex_);
    if (twinHashValid_)
        return twinHash_;
    std::size_t h = 0;
    for (QString Fields::*field : kTwinFields) {
        const QString& v = f_.*field;
        h = h * 1000003u ^ (std::size_t(qHash(v)) * 2u + (v.isNull() ? 1u : 0u));
    }
    twinHash_ = h;
    twinHashValid_ = true;
    return h;
}

bool FileStub::isTwinOf(const FileStub& other) const {
    if (&other == this)
        return true;
    // Both locks at once, taken in a deadlock-free order.
    std::scoped_lock guard(mutex_, other.mutex_);
    for (QString Fields::*field : kTwinFields) {
        const QString& mine = f_.*field;
        const QString& theirs = other.f_.*field;
        if (mine.isNull() != theirs.isNull() || mine != theirs)
            return false;
    }
    return true;
}

bool FileStub::keyword(const QString& text, const QString& search) {
    if (text.isNull())
        return false;
    return text.contains(search, Qt::CaseInsensitive);
}

bool FileStub::filterFileStub(const FileStub& item, const QString& filter,
                              const QString& property) {
    // Tested in place: a copy of every field per item would dominate a large list's filter.
    std::lock_guard guard(item.mutex_);
    const Fields& f = item.f_;
    if (property.isEmpty() || property == QLatin1String("All")) {
        for (const QString* field :
             {&f.album, &f.artist, &f.composer, &f.descriptions, &f.genre, &f.name, &f.releaseDate,
              &f.season, &f.show, &f.year, &f.author})
            if (keyword(*field, filter))
                return true;
        return false;
    }
    static const std::pair<const char*, QString Fields::*> byName[] = {
        {"Artist", &Fields::artist}, {"Album", &Fields::album}, {"Composer", &Fields::composer},
        {"Genre", &Fields::genre},   {"Name", &Fields::name},   {"Author", &Fields::artist},
        {"Show", &Fields::show},
    };
    for (const auto& [name, field] : byName)
        if (property == QLatin1String(name))
            return keyword(f.*field, filter);
    return false;
}

} // namespace velmora::access
