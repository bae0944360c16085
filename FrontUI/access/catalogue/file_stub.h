#pragma once

// One media item of a category: its properties as the source reported them, the edits
// still to be written back, and its artwork and file path fetched on demand. Items are
// shared between the main thread and the catalogue's workers, so every accessor locks; the
// edit record is meant for one editor at a time.

#include "FrontUI/access/catalogue/locked_fields.h"
#include "platform/foundation/notifications.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::access {

class CategoryDB;

// The text in one Unicode form (NFC), so that tags written composed and decomposed read the same;
// ASCII, the common case, is returned as it is.
QString composedText(const QString& text);

// A text as search compares it: composed (NFC) and case folded, so that a plain substring test
// finds it whatever its case and Unicode form.
QString searchForm(const QString& text);

// A search typed once, in searchForm, for testing many items.
class SearchText {
public:
    explicit SearchText(const QString& typed) : folded_(searchForm(typed)) {}
    const QString& text() const { return folded_; }
    bool isEmpty() const { return folded_.isEmpty(); }

private:
    QString folded_;
};

inline constexpr const char* kFileStubChangedNotification = "FileStub_Changed_Notification";
inline constexpr const char* kPhotoTypeSnap = "snap";
inline constexpr const char* kPhotoTypeTransfer = "transfer";

class FileStub : public std::enable_shared_from_this<FileStub> {
public:
    static std::shared_ptr<FileStub> create();

    // Texts: a null QString stands for an absent value, distinct from an empty text.
    QString fileID() const { return f_.get(&Fields::fileID); }
    void setFileID(const QString& v) { setText(&Fields::fileID, v); }
    QString name() const { return f_.get(&Fields::name); }
    void setName(const QString& v) { setEdited(&Fields::name, v, "filename"); }
    QString time() const { return f_.get(&Fields::time); }
    void setTime(const QString& v) { setText(&Fields::time, v); }
    QString artist() const { return f_.get(&Fields::artist); }
    void setArtist(const QString& v) { setEdited(&Fields::artist, v, "fileartist"); }
    QString album() const { return f_.get(&Fields::album); }
    void setAlbum(const QString& v) { setEdited(&Fields::album, v, "filealbum"); }
    QString composer() const { return f_.get(&Fields::composer); }
    void setComposer(const QString& v) { setEdited(&Fields::composer, v, "filecomposer"); }
    QString genre() const { return f_.get(&Fields::genre); }
    void setGenre(const QString& v) { setEdited(&Fields::genre, v, "filegenre"); }
    QString year() const { return f_.get(&Fields::year); }
    void setYear(const QString& v) { setEdited(&Fields::year, v, "fileyear"); }
    QString show() const { return f_.get(&Fields::show); }
    void setShow(const QString& v) { setEdited(&Fields::show, v, "fileshow"); }
    QString author() const { return f_.get(&Fields::author); }
    void setAuthor(const QString& v) { setEdited(&Fields::author, v, "fileauthor"); }
    QString releaseDate() const { return f_.get(&Fields::releaseDate); }
    void setReleaseDate(const QString& v) { setText(&Fields::releaseDate, v); }
    QString descriptions() const { return f_.get(&Fields::descriptions); }
    void setDescriptions(const QString& v) {
        setEdited(&Fields::descriptions, v, "filedescription");
    }
    QString season() const { return f_.get(&Fields::season); }
    // Only digits whose value is not 0; anything else changes nothing.
    void setSeason(const QString& v);
    int rating() const { return f_.get(&Fields::rating); }
    void setRating(int v);
    QString ratingKind() const { return f_.get(&Fields::ratingKind); }
    void setRatingKind(const QString& v) { setEdited(&Fields::ratingKind, v, "fileratingkind"); }
    int plays() const { return f_.get(&Fields::plays); }
    void setPlays(int v) { f_.set(&Fields::plays, v); }
    unsigned no() const { return f_.get(&Fields::no); }
    void setNo(unsigned v) { f_.set(&Fields::no, v); }
    bool checked() const { return f_.get(&Fields::checked); }
    void setChecked(bool v) { f_.set(&Fields::checked, v); }
    // Encoded pictures; empty until loaded.
    QByteArray artwork() const { return f_.get(&Fields::artwork); }
    void setArtwork(QByteArray v) { f_.set(&Fields::artwork, std::move(v)); }
    QByteArray photo() const { return f_.get(&Fields::photo); }
    void setPhoto(QByteArray v) { f_.set(&Fields::photo, std::move(v)); }
    QString photoType() const { return f_.get(&Fields::photoType); }
    void setPhotoType(const QString& v) { setText(&Fields::photoType, v); }
    QString cachedFilePath() const { return f_.get(&Fields::cachedFilePath); }
    void setCachedFilePath(const QString& v) { setText(&Fields::cachedFilePath, v); }
    QString deviceID() const { return f_.get(&Fields::deviceID); }
    void setDeviceID(const QString& v) { setText(&Fields::deviceID, v); }
    QString categoryID() const { return f_.get(&Fields::categoryID); }
    void setCategoryID(const QString& v) { setText(&Fields::categoryID, v); }
    // The track's file and title as the source listed them, whatever is edited since: a later
    // look-up by ID checks it still names this track.
    void setListed(const QString& location, const QString& title) {
        f_.write([&](Fields& f) {
            f.listedLocation = location;
            f.listedName = title;
        });
    }
    QString listedLocation() const { return f_.get(&Fields::listedLocation); }
    bool bLoadedArtwork() const { return f_.get(&Fields::loadedArtwork); }
    void setBLoadedArtwork(bool v) { f_.set(&Fields::loadedArtwork, v); }
    bool isPhoto() const;

    // The edits not yet written back, under the keys the sources take.
    QVariantMap dicModified() const;
    void discardEditing();
    bool commitEditing(const CategoryDB& category);
    bool commitEditingWithoutRefreshView(const CategoryDB& category);
    // The same write, made off the main thread (see source_writes.h): the item shows its
    // edits meanwhile, and when the source refuses them it shows again what it held before
    // (a field edited again since keeps the newer text). answered runs on the main thread,
    // with the source's reason for a refusal.
    void commitEditingInBackground(const CategoryDB& category,
                                   std::function<void(bool written, const QString& why)> answered);

    // Takes the other item's descriptive fields when it is the same track shown in another
    // category; they were committed through the other item, so no edit is recorded.
    void copyPropertyExceptArtwork(const FileStub& other);
    void loadArtwork();
    QString filePath();
    QString filePath(bool refresh);
    QString quickFilePath() const;
    // Removes the track its source holds as heldAs (see below).
    bool remove(const QString& heldAs);
    // The ID its source holds it as, still as the track it was listed as (another writer may
    // have numbered the tracks afresh); none when it is gone. Asks the source, so not on the
    // main thread.
    std::optional<QString> heldAs() const;
    void reloadRating();
    QString description() const;

    // Twins are the same track on both sides: artist, album, genre, name, time and show
    // equal, case counting and an absent field differing from an empty one.
    std::size_t twinHash() const;
    bool isTwinOf(const FileStub& other) const;

    // The search test of every list filter.
    static bool filterFileStub(const FileStub& item, const SearchText& filter,
                               const QString& property);

private:
    FileStub() = default;
    struct Fields {
        QString fileID, name, time, artist, album, composer, genre, year, show, author, releaseDate,
            descriptions, season, ratingKind, photoType, cachedFilePath, deviceID, categoryID,
            listedLocation, listedName;
        int rating = 0;
        int plays = 0;
        unsigned no = 0;
        bool checked = false;
        bool loadedArtwork = false;
        QByteArray artwork, photo;
        QVariantMap modified;
        // What the edited fields held before their first edit since the last commit.
        std::vector<std::pair<QString Fields::*, QString>> before;
        std::optional<int> ratingBefore;
        // Fields whose writes are on their way: how many, and what the source holds meanwhile.
        // A refusal puts back what the source holds, once no later write of the field follows.
        struct Pending {
            int writes = 0;
            QString held;
        };
        std::vector<std::pair<QString Fields::*, Pending>> pending;
        int ratingWrites = 0;
        int ratingHeld = 0;
        // The searched texts in searchForm, made by the first search that reads them (a load
        // must not pay for a search never typed, nor carry room for one) and kept until their
        // text changes; bit i of made tells forms[i] is current. A copy makes its own.
        struct SearchForms {
            SearchForms() = default;
            SearchForms(const SearchForms&) {}
            SearchForms& operator=(const SearchForms&) {
                forget();
                return *this;
            }
            void forget() {
                forms.reset();
                made = 0;
            }
            std::unique_ptr<std::array<QString, 11>> forms;
            std::uint16_t made = 0;
        };
        mutable SearchForms searchForms;
        // Kept until one of the texts changes.
        mutable std::size_t twinHash = 0;
        mutable bool twinHashValid = false;
    };
    static constexpr QString Fields::*kTwinFields[] = {&Fields::artist, &Fields::album,
                                                       &Fields::genre,  &Fields::name,
                                                       &Fields::time,   &Fields::show};
    // In the order of searchForms; "All" searches every one.
    static constexpr QString Fields::*kSearchFields[] = {
        &Fields::album, &Fields::artist, &Fields::composer,    &Fields::descriptions,
        &Fields::genre, &Fields::name,   &Fields::releaseDate, &Fields::season,
        &Fields::show,  &Fields::year,   &Fields::author};
    static void forgetSearchForm(Fields& f, QString Fields::*field);
    static const QString& searchFormOf(const Fields& f, std::size_t index);
    void setText(QString Fields::*field, const QString& value);
    void setEdited(QString Fields::*field, const QString& value, const char* key);
    void commit(const CategoryDB& category, bool refreshView, bool* answer);

    LockedFields<Fields> f_;
};

using FileStubPtr = std::shared_ptr<FileStub>;

// Calls the owner's handler with every item whose edits were committed, while the owner
// lives; the owner is held weakly and removes its registration when it goes.
template <class Owner>
void observeFileStubChanges(const std::shared_ptr<Owner>& owner,
                            void (Owner::*handler)(const FileStub&)) {
    std::weak_ptr<Owner> weak = owner;
    foundation::NotificationCenter::defaultCenter().addObserver(
        owner.get(), QString::fromLatin1(kFileStubChangedNotification), nullptr,
        [weak, handler](const foundation::Notification& notification) {
            const auto self = weak.lock();
            const FileStub* item = notification.object.as<FileStub>();
            if (self && item)
                ((*self).*handler)(*item);
        });
}
using FileStubList = std::vector<FileStubPtr>;

} // namespace velmora::access
