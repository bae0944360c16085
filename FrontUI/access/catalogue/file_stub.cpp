/*
 * Implements FileStub, a media item whose fields sit behind one LockedFields lock, together with
 * the text helpers its search uses. Each text setter writes under that lock, drops the field's
 * cached search form and marks the twin hash stale; setEdited also records the pre-edit value and
 * the source key of the change. commit sends the recorded changes to the source and then clears
 * the record, while commitEditingInBackground moves the record into per-field pending counters so
 * a refused write can restore what the source still holds. Search folds the typed text once and
 * compares it with per-field folded forms that are built lazily and tracked by a bit mask.
 */
#include "FrontUI/access/catalogue/file_stub.h"

#include "FrontUI/access/catalogue/category_db.h"
#include "FrontUI/access/catalogue/source_access.h"
#include "FrontUI/access/notification_posting.h"
#include "FrontUI/access/source_writes.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include <utility>

namespace velmora::access {

namespace {

// Characters that are composed on their own, of combining class 0, and never the second of a
// composed pair: a text of these alone is composed in any order. They cover the scripts of
// most tags (Latin, kana, CJK ideographs, Hangul syllables), whose full check costs a sort of
// a large list a third of its time.
bool staysComposed(QChar c) {
    // A surrogate half lies in none of these ranges, so any text outside the BMP takes the full
    // normalization.
    const char16_t u = c.unicode();
    return u < 0x300 || (u >= 0x3041 && u <= 0x3096) || (u >= 0x30A1 && u <= 0x30FA) ||
           (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3);
}

} // namespace

// "Café" with U+00E9 passes the check and is returned as the same string; "Cafe" followed by
// U+0301 fails it and is normalized to the single U+00E9.
QString composedText(const QString& text) {
    if (std::all_of(text.cbegin(), text.cend(), staysComposed))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

// The ASCII path allocates only when an upper-case letter is present: "ABC" becomes "abc", while
// "abc" is returned shared.
QString searchForm(const QString& text) {
    // ASCII, the common case: folding is lowering, and nothing to compose.
    bool upper = false;
    // all_of stops at the first non-ASCII unit, leaving upper incomplete, but upper is read only
    // when every unit was ASCII.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [&upper](QChar c) {
        upper = upper || (c >= u'A' && c <= u'Z');
        return c.unicode() < 0x80;
    });
    if (ascii)
        return upper ? text.toLower() : text;
    const QString composed = composedText(text);
    // Simple folding, code point by code point, as a case-insensitive comparison folds.
    QString folded;
    // Each surrogate pair is joined into one code point so that characters outside the BMP fold
    // too.
    for (qsizetype i = 0; i < composed.size(); ++i) {
        char32_t c = composed[i].unicode();
        // A high surrogate with no low one after it is folded as a single unit.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < composed.size() &&
                          composed[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(composed[i], composed[i + 1]);
        const char32_t to = QChar::toCaseFolded(c);
        // folded stays null until the first code point that changes. The unchanged prefix before i
        // is then copied once (empty when the first character folds), and every later code point
        // is appended, so "Über" yields "über".
        if (to != c && folded.isNull()) {
            folded.reserve(composed.size());
            folded.append(QStringView(composed).left(i));
        }
        if (!folded.isNull()) {
            // A folded code point above U+FFFF is written back as its surrogate pair.
            if (QChar::requiresSurrogates(to)) {
                folded.append(QChar(QChar::highSurrogate(to)));
                folded.append(QChar(QChar::lowSurrogate(to)));
            } else {
                folded.append(QChar(to));
            }
        }
        // Skips the low half already consumed into c.
        if (pair)
            ++i;
    }
    // Nothing to fold: the composed text itself, shared.
    return folded.isNull() ? composed : folded;
}

// The constructor is private, so every item is owned by a shared_ptr, which shared_from_this in
// commit and in the background write depends on.
std::shared_ptr<FileStub> FileStub::create() {
    return std::shared_ptr<FileStub>(new FileStub);
}

// A field outside kSearchFields, such as fileID, clears nothing. When made is 0 no form is current
// and forms may not even be allocated, so the function returns before dereferencing it.
void FileStub::forgetSearchForm(Fields& f, QString Fields::*field) {
    static_assert(std::size(kSearchFields) <= 16, "one bit of made each");
    if (f.searchForms.made == 0)
        return;
    for (std::size_t i = 0; i < std::size(kSearchFields); ++i)
        if (kSearchFields[i] == field) {
            f.searchForms.made &= std::uint16_t(~(1u << i));
            (*f.searchForms.forms)[i] = QString();
        }
}

// Called under the item's lock, which also guards the kept forms.
const QString& FileStub::searchFormOf(const Fields& f, std::size_t index) {
    // searchForms is mutable, so a const read can fill the cache; the array is allocated only by
    // the first search.
    Fields::SearchForms& kept = f.searchForms;
    if (!kept.forms) {
        static_assert(std::size(kSearchFields) ==
                      std::tuple_size_v<decltype(kept.forms)::element_type>);
        kept.forms = std::make_unique<std::array<QString, std::size(kSearchFields)>>();
    }
    // For index 5 (name), bit 32 is tested; the form is built once and reused until a write of
    // name clears the bit.
    if (!(kept.made & (1u << index))) {
        (*kept.forms)[index] = searchForm(f.*kSearchFields[index]);
        kept.made |= std::uint16_t(1u << index);
    }
    return (*kept.forms)[index];
}

// A plain write with no edit record, used for IDs, paths and other fields that are never sent back
// to the source.
void FileStub::setText(QString Fields::*field, const QString& value) {
    f_.write([&](Fields& f) {
        f.*field = value;
        forgetSearchForm(f, field);
        f.twinHashValid = false;
    });
}

// Only the first edit since the last commit or discard records the old value. For name "A" edited
// to "B" and then "C", before keeps "A" and modified holds filename "C"; a null value is stored as
// an empty text, so a cleared field is still sent.
void FileStub::setEdited(QString Fields::*field, const QString& value, const char* key) {
    f_.write([&](Fields& f) {
        if (std::none_of(f.before.begin(), f.before.end(),
                         [field](const auto& kept) { return kept.first == field; }))
            f.before.emplace_back(field, f.*field);
        f.*field = value;
        forgetSearchForm(f, field);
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
    // "12" and "007" are accepted, while "000", "" and "1a" change nothing.
    bool ok = false;
    const qulonglong value = v.toULongLong(&ok);
    // A run of digits too long for a number is still not zero.
    if (ok && value == 0)
        return;
    // A digit run too long for toULongLong fails the conversion and is refused only when every
    // digit is '0'.
    if (!ok && v.count(u'0') == v.size())
        return;
    setEdited(&Fields::season, v, "fileseason");
}

// Like before for texts, ratingBefore keeps the rating held before the first edit.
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

// changes is read under one lock and the source is called outside it. The edit record is cleared
// after the call whatever its answer.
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
                                         std::function<void(bool, const QString&)> answered) {
    // The edited fields as they are written now.
    struct Sent {
        std::vector<std::pair<QString Fields::*, QString>> texts;
        std::optional<int> rating;
    };
    // Finds the field's pending entry or appends one; the returned reference lasts only until the
    // vector next grows.
    const auto pendingOf = [](Fields& f, QString Fields::*field) -> Fields::Pending& {
        for (auto& [which, pending] : f.pending)
            if (which == field)
                return pending;
        return f.pending.emplace_back(field, Fields::Pending{}).second;
    };
    QVariantMap changes;
    Sent sent;
    // Under one lock the edit record becomes pending writes. The first outstanding write of a
    // field stores the pre-edit value as held, and later ones keep it: name "A" edited to "B" and
    // sent, then to "C" and sent, gives writes 2 and held "A".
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
    // The write captures copies of the IDs and changes; the answer captures self, keeping the item
    // alive until it runs.
    writeToSource(
        [deviceID, categoryID, id, changes] {
            return sourceAccess()->modifyItemInCategory(deviceID, categoryID, id, changes);
        },
        [self = shared_from_this(), sent, pendingOf,
         answered = std::move(answered)](bool written, const QString& why) {
            self->f_.write([&](Fields& f) {
                for (const auto& [field, text] : sent.texts) {
                    Fields::Pending& pending = pendingOf(f, field);
                    // Continuing the example, if the "B" write is refused, writes is 2, so nothing
                    // is reverted and writes drops to 1. If "C" is then accepted, held becomes
                    // "C", writes reaches 0 and the entry is erased.
                    if (written)
                        pending.held = text;
                    // A later write of the field answers for what it shows.
                    else if (pending.writes == 1 && f.*field == text) {
                        f.*field = pending.held;
                        forgetSearchForm(f, field);
                    }
                    if (--pending.writes == 0)
                        std::erase_if(f.pending,
                                      [field](const auto& kept) { return kept.first == field; });
                }
                // The rating follows the same counting as a text field, with ratingWrites and
                // ratingHeld.
                if (sent.rating) {
                    if (written)
                        f.ratingHeld = *sent.rating;
                    else if (f.ratingWrites == 1 && f.rating == *sent.rating)
                        f.rating = f.ratingHeld;
                    --f.ratingWrites;
                }
                // A reverted text changes the twin key, so the hash is recomputed on its next use.
                f.twinHashValid = false;
            });
            foundation::NotificationCenter::defaultCenter().postNotificationName(
                QString::fromLatin1(kFileStubChangedNotification),
                foundation::NotificationObject(self));
            if (answered)
                answered(written, why);
        });
}

void FileStub::copyPropertyExceptArtwork(const FileStub& other) {
    if (&other == this)
        return;
    // The other item is copied under its own lock before this one is taken, so the two locks are
    // never held together.
    const Fields from = other.f_.read([](const Fields& f) { return f; });
    // Copies only when both items carry the same fileID in different categories. IDs, paths,
    // artwork, photo and any edit record stay as they are.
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
        // Many searched texts change at once, so every cached form is dropped.
        f.searchForms.forget();
        f.twinHashValid = false;
    });
}

// When the source raises, loadedArtwork stays false and a later call asks again. A missing record
// still marks the artwork loaded, without changing it.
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

// Always asks the source and caches its answer, even an empty path.
QString FileStub::filePath() {
    const QString path = sourceAccess()->getItemPathInFinder(deviceID(), categoryID(), fileID());
    setCachedFilePath(path);
    return path;
}

// An empty cached path counts as not cached and is fetched again.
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

bool FileStub::remove(const QString& heldAs) {
    // A photo reports success without any call to the source.
    if (isPhoto())
        return true;
    return sourceAccess()->removeItemInCategory(deviceID(), categoryID(), heldAs);
}

std::optional<QString> FileStub::heldAs() const {
    // A photo is not one of the source's tracks; its album decides.
    if (isPhoto())
        return fileID();
    // A track listed as "Song" and renamed "Song (Live)" gives both titles; when no title was
    // listed, the list is empty.
    const TrackMark listedAs = f_.read([](const Fields& f) {
        // The user's own rename may have landed since the listing.
        QStringList titles{f.listedName};
        if (f.name != f.listedName)
            titles.append(f.name);
        return TrackMark{f.listedLocation, f.listedName.isNull() ? QStringList() : titles};
    });
    return sourceAccess()->itemHeldAs(deviceID(), categoryID(), fileID(), listedAs);
}

// Without a record the rating stays as it is. ratingBefore is not touched, so an edit in progress
// keeps its pre-edit value.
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
    // This writes the mutable cache under the read lock.
    return f_.read([](const Fields& f) {
        if (f.twinHashValid)
            return f.twinHash;
        std::size_t h = 0;
        for (QString Fields::*field : kTwinFields) {
            const QString& v = f.*field;
            // qHash gives a null and an empty text the same value, so the low bit added here keeps
            // an absent field apart from an empty one.
            h = h * 1000003u ^ (std::size_t(qHash(v)) * 2u + (v.isNull() ? 1u : 0u));
        }
        f.twinHash = h;
        f.twinHashValid = true;
        return h;
    });
}

// An item is its own twin without taking its lock twice.
bool FileStub::isTwinOf(const FileStub& other) const {
    if (&other == this)
        return true;
    return f_.readWith(other.f_, [](const Fields& a, const Fields& b) {
        // QString's == treats null and empty as equal, so nullness is compared first.
        for (QString Fields::*field : kTwinFields)
            if ((a.*field).isNull() != (b.*field).isNull() || a.*field != b.*field)
                return false;
        return true;
    });
}

bool FileStub::filterFileStub(const FileStub& item, const SearchText& filter,
                              const QString& property) {
    // Tested in place: a copy of every field per item would dominate a large list's filter.
    return item.f_.read([&](const Fields& f) {
        // A null form never matches, even for an empty filter; a non-null form always contains an
        // empty filter.
        const auto matches = [&](const QString& form) {
            return !form.isNull() && form.contains(filter.text());
        };
        // The fields as stored: the views' caption for a missing composer is no text of it.
        if (property.isEmpty() || property == QLatin1String("All")) {
            // Each search field's form is built on first use, so one "All" search of a large list
            // fills every item's cache.
            for (std::size_t i = 0; i < std::size(kSearchFields); ++i)
                if (matches(searchFormOf(f, i)))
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
                for (std::size_t i = 0; i < std::size(kSearchFields); ++i)
                    if (kSearchFields[i] == field)
                        return matches(searchFormOf(f, i));
        // An unknown property name matches nothing.
        return false;
    });
}

} // namespace velmora::access
