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
#include <mutex>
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
public:
    unsigned albumCount() const;
    void setAlbumCount(unsigned v);
    unsigned musicCount() const;
    void setMusicCount(unsigned v);
    QString album() const;
    void setAlbum(const QString& v);
    QString artist() const;
    void setArtist(const QString& v);
    QString genre() const;
    void setGenre(const QString& v);
    QString composer() const;
    void setComposer(const QString& v);
    QString show() const;
    void setShow(const QString& v);
    QString fileID() const;
    void setFileID(const QString& v);
    QByteArray artwork() const;
    void setArtwork(const QByteArray& v);
    QString movieSubtitle() const;
    void setMovieSubtitle(const QString& v);
    QString movieFilePath() const;
    void setMovieFilePath(const QString& v);
    bool bLoadedArtwork() const;
    void setBLoadedArtwork(bool v);
    // The album names of the group, as a set.
    QSet<QString> dic() const;
    void addAlbumName(const QString& album);
    FileStubList arrFileStub() const;
    void addFileStub(const FileStubPtr& item);

    // Looks for a picture among the members until one has it or the thread is cancelled.
    void loadArtwork(bool force, const foundation::Thread* thread = nullptr);

private:
    mutable std::mutex mutex_;
    unsigned albumCount_ = 0, musicCount_ = 0;
    QString album_, artist_, genre_, composer_, show_, fileID_, movieSubtitle_, movieFilePath_;
    QByteArray artwork_;
    bool loadedArtwork_ = false;
    QSet<QString> dic_;
    FileStubList items_;
};

class AlbumStub {
public:
    AlbumStub() = default;

    QString album() const;
    void setAlbum(const QString& v);
    void setShow(const QString& v);
    QString composer() const;
    QString genre() const;
    QByteArray artwork() const;
    std::size_t count() const;
    FileStubList arrFileStub() const;
    void addFileStub(const FileStubPtr& item);
    int averageRating() const;
    int albumRating() const;
    void setAlbumRating(int rating);
    void setAlbumRating(int rating, bool commit);
    QString ratingKind() const;
    void setRatingKind(const QString& v);
    QString artist() const;
    void setArtist(const QString& v);

private:
    mutable foundation::RecursiveLock lock_;
    int albumRating_ = 0;
    QString ratingKind_ = QStringLiteral("computed");
    FileStubList items_;
    QString artist_, album_;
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
