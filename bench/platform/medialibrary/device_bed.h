// A device volume made with the tests' libgpod fixture on the build folder's file system, small
// media files to send to it, and the floor every write onto a device is measured against: the
// same files copied with an fsync of each, then the device's database written once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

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
    QStringList listed; // files of list(), which reset() keeps

    explicit Device(int tracks);
    QString databasePath() const;
    QStringList musicFolders() const;
    // Back to its tracks alone: the database as made, no copied file.
    void reset() const;
    // Copies `files` into the music folders and lists each as a music track in the database,
    // which then becomes the one reset() puts back; answers the tracks' IDs in order.
    std::vector<std::uint64_t> list(const QStringList& files);
};

// `count` tagged MP3 files of `seconds` each in `folder`.
QStringList makeSongs(const QString& folder, int count, int seconds = 10);

// A tagged MP3 file of at least `bytes`, its frames appended after a short tagged file.
QString makeLargeSong(const QString& path, qint64 bytes);

// Copies one file to a new file in large blocks and syncs it.
bool copySynced(const QString& from, const QString& to);

// Writes out everything a bed's making left in memory, so that no benchmark pays for it.
void settle(const QString& path);

// The CPU time of every thread of the process: the benchmark's own column counts the
// calling thread alone, not the workers.
double processCpuMs();

// One timed run of the floor: `files` copied and synced into the device's music folders, then
// its database, holding a track for each, written once and renamed into place. The device is
// reset first, outside the timing.
void copyFsyncFloor(benchmark::State& state, const Device& device, const QStringList& files);

} // namespace velmora::bench
