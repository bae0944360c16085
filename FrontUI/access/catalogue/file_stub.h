#pragma once

// One media item of a category: its properties as the source reported them, the edits
// still to be written back, and its artwork and file path fetched on demand. Items are
// shared between the main thread and the catalogue's workers, so every accessor locks; the
// edit record is meant for one editor at a time.

#include "platform/foundation/notifications.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

namespace velmora::access {

class CategoryDB;

inline constexpr const char* kFileStubChangedNotification = "FileStub_Changed_Notification";
inline constexpr const char* kPhotoTypeSnap = "snap";
inline constexpr const char* kPhotoTypeTransfer = "transfer";

class FileStub : public std::enable_shared_from_this<FileStub> {
public:
    static std::shared_ptr<FileStub> create();

    // Texts: a null QString stands for an absent value, distinct from an empty text.
    QString fileID() const;
    void setFileID(const QString& v);
    QString name() const;
    void setName(const QString& v);
    QString time() const;
    void setTime(const QString& v);
    QString artist() const;
    void setArtist(const QString& v);
    QString album() const;
    void setAlbum(const QString& v);
    QString composer() const;
    void setComposer(const QString& v);
    QString genre() const;
    void setGenre(const QString& v);
    QString year() const;
    void setYear(const QString& v);
    QString show() const;
    void setShow(const QString& v);
    QString author() const;
    void setAuthor(const QString& v);
    QString releaseDate() const;
    void setReleaseDate(const QString& v);
    QString descriptions() const;
    void setDescriptions(const QString& v);
    QString season() const;
    // Only digits whose value is not 0; anything else changes nothing.
    void setSeason(const QString& v);
    int rating() const;
    void setRating(int v);
    QString ratingKind() const;
    void setRatingKind(const QString& v);
    int plays() const;
    void setPlays(int v);
    unsigned no() const;
    void setNo(unsigned v);
    bool checked() const;
    void setChecked(bool v);
    // Encoded pictures; empty until loaded.
    QByteArray artwork() const;
    void setArtwork(QByteArray v);
    QByteArray photo() const;
    void setPhoto(QByteArray v);
    QString photoType() const;
    void setPhotoType(const QString& v);
    QString cachedFilePath() const;
    void setCachedFilePath(const QString& v);
    QString deviceID() const;
    void setDeviceID(const QString& v);
    QString categoryID() const;
    void setCategoryID(const QString& v);
    bool bLoadedArtwork() const;
    void setBLoadedArtwork(bool v);
    bool isPhoto() const;

    // The edits not yet written back, under the keys the sources take.
    QVariantMap dicModified() const;
    void discardEditing();
    bool commitEditing(const CategoryDB& category);
    bool commitEditingWithoutRefreshView(const CategoryDB& category);

    // Takes the other item's descriptive fields as edits when it is the same track shown in
    // another category.
    void copyPropertyExceptArtwork(const FileStub& other);
    void loadArtwork();
    QString filePath();
    QString filePath(bool refresh);
    QString quickFilePath() const;
    bool remove();
    void reloadRating();
    QString description() const;

    // Twins are the same track on both sides: artist, album, genre, name, time and show
    // equal, case counting and an absent field differing from an empty one.
    std::size_t twinHash() const;
    bool isTwinOf(const FileStub& other) const;

    static bool keyword(const QString& text, const QString& search);
    // The search test of every list filter.
    static bool filterFileStub(const FileStub& item, const QString& filter,
                               const QString& property);

private:
    FileStub() = default;
    struct Fields {
        QString fileID, name, time, artist, album, composer, genre, year, show, author, releaseDate,
            descriptions, season, ratingKind, photoType, cachedFilePath, deviceID, categoryID;
        int rating = 0;
        int plays = 0;
        unsigned no = 0;
        bool checked = false;
        bool loadedArtwork = false;
        QByteArray artwork, photo;
    };
    QString text(QString Fields::*field) const;
    static constexpr QString Fields::*kTwinFields[] = {&Fields::artist, &Fields::album,
                                                       &Fields::genre,  &Fields::name,
                                                       &Fields::time,   &Fields::show};
    void setEdited(QString Fields::*field, const QString& value, const char* key);
    void commit(const CategoryDB& category, bool refreshView, bool* answer);

    mutable std::mutex mutex_;
    Fields f_;
    QVariantMap modified_;
    mutable std::size_t twinHash_ = 0;
    mutable bool twinHashValid_ = false;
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
