#pragma once

// The two group records of the grouped views: a tile of items with a picture and counts
// (AlbumCollectionStub), and an album of items with its rating (AlbumStub). Both are read
// by the views while picture threads fill them, so their accessors lock.

#include "FrontUI/access/catalogue/file_stub.h"
#include "platform/foundation/threads.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace velmora::access {

inline constexpr const char* kUnkownArtist = "Unkown Artist";
inline constexpr const char* kUnkownAlbum = "Unkown Album";
inline constexpr const char* kUnkownGenre = "Unkown Genre";
inline constexpr const char* kUnkownComposer = "Unkown Composer";
inline constexpr const char* kUnkownShow = "Unkown Show";
inline constexpr const char* kUnknownArtist = "Unknown Artist";
inline constexpr const char* kUnknownGenre = "Unknown Genre";
inline constexpr const char* kVariousArtists = "Various Artists";

class AlbumCollectionStub {
    struct Fields;

public:
    unsigned albumCount() const { return f_.get(&Fields::albumCount); }
    void setAlbumCount(unsigned v) { f_.set(&Fields::albumCount, v); }
    unsigned musicCount() const { return f_.get(&Fields::musicCount); }
    void setMusicCount(unsigned v) { f_.set(&Fields::musicCount, v); }
    QString album() const { return f_.get(&Fields::album); }
    void setAlbum(const QString& v) { f_.set(&Fields::album, v); }
    QString artist() const { return f_.get(&Fields::artist); }
    void setArtist(const QString& v) { f_.set(&Fields::artist, v); }
    QString genre() const { return f_.get(&Fields::genre); }
    void setGenre(const QString& v) { f_.set(&Fields::genre, v); }
    QString composer() const { return f_.get(&Fields::composer); }
    void setComposer(const QString& v) { f_.set(&Fields::composer, v); }
    QString show() const { return f_.get(&Fields::show); }
    void setShow(const QString& v) { f_.set(&Fields::show, v); }
    QString fileID() const { return f_.get(&Fields::fileID); }
    void setFileID(const QString& v) { f_.set(&Fields::fileID, v); }
    QByteArray artwork() const { return f_.get(&Fields::artwork); }
    void setArtwork(const QByteArray& v) { f_.set(&Fields::artwork, v); }
    // A movie tile's file and the subtitle made from it (length, size) change together: a
    // reader on another thread must never see the new path with the old size.
    struct MovieFile {
        QString path, subtitle;
    };
    MovieFile movieFile() const { return f_.get(&Fields::movieFile); }
    void setMovieFile(const QString& path, const QString& subtitle) {
        f_.set(&Fields::movieFile, MovieFile{path, subtitle});
    }
    QString movieSubtitle() const { return movieFile().subtitle; }
    QString movieFilePath() const { return movieFile().path; }
    bool bLoadedArtwork() const { return f_.get(&Fields::loadedArtwork); }
    void setBLoadedArtwork(bool v) { f_.set(&Fields::loadedArtwork, v); }
    // The album names of the group, as a set.
    QSet<QString> dic() const { return f_.get(&Fields::dic); }
    void addAlbumName(const QString& album);
    FileStubList arrFileStub() const { return f_.get(&Fields::items); }
    void addFileStub(const FileStubPtr& item);

    // Looks for a picture among the members until one has it or the thread is cancelled.
    void loadArtwork(bool force, const foundation::Thread* thread = nullptr);

private:
    struct Fields {
        unsigned albumCount = 0, musicCount = 0;
        QString album, artist, genre, composer, show, fileID;
        MovieFile movieFile;
        QByteArray artwork;
        bool loadedArtwork = false;
        QSet<QString> dic;
        FileStubList items;
    };
    LockedFields<Fields> f_;
};

class AlbumStub {
    struct Fields;

public:
    AlbumStub() = default;

    QString album() const;
    void setAlbum(const QString& v) { f_.set(&Fields::album, v); }
    void setShow(const QString& v) { setAlbum(v); }
    QString composer() const;
    QString genre() const;
    QByteArray artwork() const;
    std::size_t count() const;
    FileStubList arrFileStub() const { return f_.get(&Fields::items); }
    void addFileStub(const FileStubPtr& item);
    int averageRating() const;
    int albumRating() const { return f_.get(&Fields::albumRating); }
    void setAlbumRating(int rating);
    void setAlbumRating(int rating, bool commit);
    QString ratingKind() const { return f_.get(&Fields::ratingKind); }
    void setRatingKind(const QString& v) { f_.set(&Fields::ratingKind, v); }
    QString artist() const { return f_.get(&Fields::artist); }
    void setArtist(const QString& v) { f_.set(&Fields::artist, v); }

private:
    struct Fields {
        int albumRating = 0;
        QString ratingKind = QStringLiteral("computed");
        FileStubList items;
        QString artist, album;
    };
    LockedFields<Fields, foundation::RecursiveLock> f_;
};

using AlbumCollectionStubPtr = std::shared_ptr<AlbumCollectionStub>;
using AlbumStubPtr = std::shared_ptr<AlbumStub>;
using AlbumStubList = std::vector<AlbumStubPtr>;

// A grouped view with the lock its picture thread holds while it runs.
struct GroupList {
    mutable foundation::RecursiveLock lock;
    std::vector<AlbumCollectionStubPtr> groups;
};
using GroupListPtr = std::shared_ptr<GroupList>;

} // namespace velmora::access
