// A device volume made with the tests' libgpod fixture on the build folder's file system, small
// media files to send to it, and the floor every write onto a device is measured against: the
// same files copied with an fsync of each, then the device's database written once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace velmora::bench {

std::string native(const QString& path);

// Beside the benchmark program, so on the build folder's file system.
QString buildFolder();

// A volume "Pod" in a volumes folder of its own, holding `tracks` tracks whose files are
// absent; the database's bytes are kept so that it can be put back.
struct Device {
    QTemporaryDir root;
    QString volumes, volume;
    QByteArray database;

    explicit Device(int tracks);
    QString databasePath() const;
    QStringList musicFolders() const;
    // Back to its tracks alone: the database as made, no copied file.
    void reset() const;
};

// `count` tagged MP3 files of `seconds` each in `folder`.
QStringList makeSongs(const QString& folder, int count, int seconds = 10);

// Copies one file to a new file and syncs it.
bool copySynced(const QString& from, const QString& to);

// One timed run of the floor: `files` copied and synced into the device's music folders, then
// its database, holding a track for each, written once and renamed into place. The device is
// reset first, outside the timing.
void copyFsyncFloor(benchmark::State& state, const Device& device, const QStringList& files);

} // namespace velmora::bench
