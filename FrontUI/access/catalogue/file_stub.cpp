#include "FrontUI/access/catalogue/file_stub.h"

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/source_writes.h"

#include <algorithm>
#include <tuple>

#include <utility>

namespace velmora::access {

QString composedText(const QString& text) {
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

std::shared_ptr<FileStub> FileStub::create() {
    return std::shared_ptr<FileStub>(new FileStub);
}

void FileStub::setText(QString Fields::*field, const QString& value) {
    f_.write([&](Fields& f) {
        f.*field = value;
        f.twinHashValid = false;
    });
}

void FileStub::setEdited(QString Fields::*field, const QString& value, const char* key) {
    f_.write([&](Fields& f) {
        if (std::none_of(f.before.begin(), f.before.end(),
                         [field](const auto& kept) { return kept.first == field; }))
            f.before.emplace_back(field, f.*field);
        f.*field = value;
        f.twinHashValid = false;
        f.modified.insert(QString::fromLatin1(key), value.isNull() ? QStringLiteral("") : value);
    });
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

void FileStub::setRating(int v) {
    f_.write([&](Fields& f) {
        if (!f.ratingBefore)
            f.ratingBefore = f.rating;
        f.rating = v;
        f.modified.insert(QStringLiteral("filerating"), v);
    });
}

bool FileStub::isPhoto() const {
    const QString type = photoType();
    return type == QLatin1String(kPhotoTypeSnap) || type == QLatin1String(kPhotoTypeTransfer);
}

QVariantMap FileStub::dicModified() const {
    return f_.get(&Fields::modified);
}

void FileStub::discardEditing() {
    f_.write([](Fields& f) {
        f.modified.clear();
        f.before.clear();
        f.ratingBefore.reset();
    });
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

void FileStub::commitEditingInBackground(const CategoryDB& category,
                                         std::function<void(bool)> answered) {
    // The edited fields as they are written now.
    struct Sent {
        std::vector<std::pair<QString Fields::*, QString>> texts;
        std::optional<int> rating;
    };
    const auto pendingOf = [](Fields& f, QString Fields::*field) -> Fields::Pending& {
        for (auto& [which, pending] : f.pending)
            if (which == field)
                return pending;
        return f.pending.emplace_back(field, Fields::Pending{}).second;
    };
    QVariantMap changes;
    Sent sent;
    f_.write([&](Fields& f) {
        changes = f.modified;
        for (const auto& [field, was] : f.before) {
            Fields::Pending& pending = pendingOf(f, field);
            if (pending.writes++ == 0)
                pending.held = was;
            sent.texts.emplace_back(field, f.*field);
        }
        if (f.ratingBefore) {
            if (f.ratingWrites++ == 0)
                f.ratingHeld = *f.ratingBefore;
            sent.rating = f.rating;
        }
        f.modified.clear();
        f.before.clear();
        f.ratingBefore.reset();
    });
    const QString deviceID = category.deviceID(), categoryID = category.categoryID(), id = fileID();
    writeToSource(
        [deviceID, categoryID, id, changes] {
            return sourceAccess()->modifyItemInCategory(deviceID, categoryID, id, changes);
        },
        [self = shared_from_this(), sent, pendingOf, answered = std::move(answered)](bool written) {
            self->f_.write([&](Fields& f) {
                for (const auto& [field, text] : sent.texts) {
                    Fields::Pending& pending = pendingOf(f, field);
                    if (written)
                        pending.held = text;
                    // A later write of the field answers for what it shows.
                    else if (pending.writes == 1 && f.*field == text)
                        f.*field = pending.held;
                    if (--pending.writes == 0)
                        std::erase_if(f.pending,
                                      [field](const auto& kept) { return kept.first == field; });
                }
                if (sent.rating) {
                    if (written)
                        f.ratingHeld = *sent.rating;
                    else if (f.ratingWrites == 1 && f.rating == *sent.rating)
                        f.rating = f.ratingHeld;
                    --f.ratingWrites;
                }
                f.twinHashValid = false;
            });
            foundation::NotificationCenter::defaultCenter().postNotificationName(
                QString::fromLatin1(kFileStubChangedNotification),
                foundation::NotificationObject(self));
            if (answered)
                answered(written);
        });
}

void FileStub::copyPropertyExceptArtwork(const FileStub& other) {
    if (&other == this)
        return;
    const Fields from = other.f_.read([](const Fields& f) { return f; });
    if (f_.read([&](const Fields& f) {
            return from.fileID != f.fileID || from.categoryID == f.categoryID;
        }))
        return;
    // The other item's values are what the source already holds: nothing to write back.
    f_.write([&](Fields& f) {
        f.name = from.name;
        f.time = from.time;
        f.artist = from.artist;
        f.album = from.album;
        f.composer = from.composer;
        f.genre = from.genre;
        f.year = from.year;
        f.show = from.show;
        f.author = from.author;
        f.releaseDate = from.releaseDate;
        f.descriptions = from.descriptions;
        f.season = from.season;
        f.rating = from.rating;
        f.ratingKind = from.ratingKind;
        f.plays = from.plays;
        f.no = from.no;
        f.twinHashValid = false;
    });
}

void FileStub::loadArtwork() {
    if (bLoadedArtwork())
        return;
    bool raised = false;
    const auto record =
        sourceAccess()->getIDItemInCategory(&raised, deviceID(), categoryID(), fileID());
    if (raised)
        return;
    f_.write([&](Fields& f) {
        f.loadedArtwork = true;
        if (record)
            f.artwork = record->value(QStringLiteral("fileartwork")).toByteArray();
    });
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
    f_.write([&](Fields& f) {
        f.rating = record->value(QStringLiteral("filerating")).toInt();
        f.ratingKind = record->value(QStringLiteral("fileratingkind")).toString();
    });
}

QString FileStub::description() const {
    return f_.read([](const Fields& f) {
        return QStringLiteral("fileID: %1, name:%2, categoryID:%3, deviceID: %4")
            .arg(f.fileID, f.name, f.categoryID, f.deviceID);
    });
}

// Kept until one of the item's texts changes: hide-duplicates hashes whole sources at a time.
std::size_t FileStub::twinHash() const {
    return f_.read([](const Fields& f) {
        if (f.twinHashValid)
            return f.twinHash;
        std::size_t h = 0;
        for (QString Fields::*field : kTwinFields) {
            const QString& v = f.*field;
            h = h * 1000003u ^ (std::size_t(qHash(v)) * 2u + (v.isNull() ? 1u : 0u));
        }
        f.twinHash = h;
        f.twinHashValid = true;
        return h;
    });
}

bool FileStub::isTwinOf(const FileStub& other) const {
    if (&other == this)
        return true;
    return f_.readWith(other.f_, [](const Fields& a, const Fields& b) {
        for (QString Fields::*field : kTwinFields)
            if ((a.*field).isNull() != (b.*field).isNull() || a.*field != b.*field)
                return false;
        return true;
    });
}

bool FileStub::keyword(const QString& text, const QString& search) {
    if (text.isNull())
        return false;
    return composedText(text).contains(search, Qt::CaseInsensitive);
}

bool FileStub::filterFileStub(const FileStub& item, const QString& filter,
                              const QString& property) {
    // Tested in place: a copy of every field per item would dominate a large list's filter.
    return item.f_.read([&](const Fields& f) {
        // The fields as stored: the views' caption for a missing composer is no text of it.
        if (property.isEmpty() || property == QLatin1String("All")) {
            for (const QString* field :
                 {&f.album, &f.artist, &f.composer, &f.descriptions, &f.genre, &f.name,
                  &f.releaseDate, &f.season, &f.show, &f.year, &f.author})
                if (keyword(*field, filter))
                    return true;
            return false;
        }
        static const std::pair<const char*, QString Fields::*> byName[] = {
            {"Artist", &Fields::artist},     {"Album", &Fields::album},   {"Genre", &Fields::genre},
            {"Name", &Fields::name},         {"Author", &Fields::artist}, {"Show", &Fields::show},
            {"Composer", &Fields::composer},
        };
        for (const auto& [name, field] : byName)
            if (property == QLatin1String(name))
                return keyword(f.*field, filter);
        return false;
    });
}

} // namespace velmora::access
