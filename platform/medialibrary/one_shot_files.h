#pragma once

// The files a device leaves for the computer to merge once: the plays counted on it and the
// on-the-go playlists made on it. The database reader merges them as it reads the database;
// once a database that holds them is written they are put aside as the device's own software
// does, or every later reading would count them again.

#include <QList>
#include <QString>

namespace velmora::medialibrary {

struct OneShotFile {
    QString path;
    QString stamp; // as it was when the database was read
};

// Those present in the device's database folder, before the database is read.
QList<OneShotFile> oneShotFiles(const QString& itunesFolder);
// After a database that merged them is in place: "Play Counts" becomes "Play Counts.bak", the
// others (the numbered on-the-go lists too) go. A file that changed since it was merged is left for
// the next reading.
void settleOneShotFiles(const QList<OneShotFile>& merged);

} // namespace velmora::medialibrary
