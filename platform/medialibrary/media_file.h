#pragma once

// What the service learns from a media file itself: its category by extension, its tags and
// embedded pictures (TagLib), its length as its streams decode, and whether it is copy-protected.

#include "platform/medialibrary/types.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace velmora::medialibrary {

struct FileTags {
    QString title;
    QString artist;
    QString album;
    QString composer;
    QString genre;
    QString comment;
    QString albumArtist;
    bool compilation = false;
    int year = 0;
    int trackNumber = 0;
    int discNumber = 0;
    QList<QByteArray> artworks;
};

// Reads what the file's tags hold; a file TagLib cannot read gives empty tags.
FileTags readTags(const QString& path);

// A track as the file's tags describe it, titled by its file name when untitled; its kind is
// left to the caller.
TrackInfo trackFromFile(const QString& path);

// The category a file of this extension is filed under, empty when it is no media file.
QString kindForFile(const QString& path);
bool isVideoFile(const QString& path);
// Electronic books, which only models with a book reader take.
bool isDocumentBook(const QString& path);
// Named as an MPEG-4 file is, of whatever kind.
bool isMpeg4Name(const QString& path);

// True for an MPEG-4 file whose sample descriptions are protected ("drms", "drmi"). Reads only
// the box headers on the way, so it answers quickly whatever the file's size.
bool isProtectedFile(const QString& path);
// The same box walk whatever the file's name; the one test of protected sample descriptions.
bool hasProtectedSampleEntry(const QString& path);

} // namespace velmora::medialibrary
