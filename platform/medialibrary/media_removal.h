#pragma once

// What the program removes from a device, decided here only. A track's location or a line of a
// journal found on the volume can name anything (the database, the preference files, a link
// to a file elsewhere): the only files that go are regular files, not links, right inside a
// numbered music folder "iPod_Control/Music/F<n>" of the volume, reached through no link, that
// no track lists. Whatever else a path names stays as it is.

#include "platform/medialibrary/file_io.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace velmora::medialibrary {

// Whether a folder's name is that of a numbered music folder ("F00", "f12").
bool isMusicFolderName(const QString& name);

class MediaRemoval {
public:
    // listed: the paths on the volume that tracks list, in lower case (a FAT device takes
    // either case for one file).
    MediaRemoval(QString volume, QSet<QString> listed);

    enum class Outcome {
        removed,
        kept,    // not a media file the program may remove, or a track lists it
        missing, // nothing there
        failed,  // it could not be removed: see error
    };
    struct Result {
        Outcome outcome = Outcome::kept;
        QString error;
    };
    // onVolume: a path on the volume as the database gives it ("/iPod_Control/Music/F03/X.mp3").
    // io removes the file; the folder it was in is left for the caller to sync.
    Result remove(const QString& onVolume, FileIo& io);
    // The same for a path as a location gives it: the volume's path followed by onVolume.
    Result removeAt(const QString& path, FileIo& io);

    // Whether path (as removeAt takes it) names a file of the shape removed and unlisted,
    // without asking the file system.
    bool mayRemove(const QString& path) const;

    // The real folder that removing onVolume would touch, empty when the path is not one a
    // media file may have or leads through a link.
    QString folderOf(const QString& onVolume);

private:
    static QString shapedFolder(const QString& onVolume);

    QString volume_, root_;
    QSet<QString> listed_;
    // Each music folder named once: its real path, empty when it is none.
    QHash<QString, QString> folders_;
};

} // namespace velmora::medialibrary
