// Adds to a device written as a group: 2,000 small files added to a device of 20,000 tracks
// and flushed, beside the floor of copying the same files with an fsync of each plus one
// database write, on the build folder's file system; and one database write at 5,000, 20,000
// and 50,000 tracks, so that its growth is on record.

#include "platform/medialibrary/device_fixture.h"
#include "platform/medialibrary/gpod_database.h"
#include "platform/medialibrary/media_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace ml = velmora::medialibrary;
namespace fixture = velmora::testing;

namespace {

constexpr int kDeviceTracks = 20000;
constexpr int kFiles = 2000;

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Beside the benchmark program, so on the build folder's file system.
QString buildFolder() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

// A device volume of `tracks` tracks whose files are absent, kept as its database's bytes.
struct Device {
    QTemporaryDir root{buildFolder() + QStringLiteral("/device-write-XXXXXX")};
    QString volumes, volume;
    QByteArray database;

    explicit Device(int tracks) {
        volumes = root.filePath(QStringLiteral("volumes"));
        volume = volumes + QStringLiteral("/Pod");
        QDir().mkpath(volume);
        if (!fixture::makeDeviceVolume(native(volume), "Pod") ||
            !fixture::addManyTracks(native(volume), ":iPod_Control:Music:F00:absent.mp3", tracks))
            std::abort();
        database = read(databasePath());
        QFile plist(volume + QStringLiteral("/iPod_Control/iTunes/iTunesPrefs.plist"));
        if (!plist.open(QIODevice::WriteOnly))
            std::abort();
        plist.write("<plist><dict><key>iPodPrefs</key><data>\n\tAAAAAAAAAAAAAAAAAAAAAAAA\n</data>"
                    "</dict></plist>\n");
    }
    QString databasePath() const {
        return volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    }
    QStringList musicFolders() const {
        QStringList out;
        const QString music = volume + QStringLiteral("/iPod_Control/Music");
        for (const QString& f : QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            out.append(music + QLatin1Char('/') + f);
        return out;
    }
    // Back to its tracks alone: the database as made, no copied file.
    void reset() const {
        QFile db(databasePath());
        if (!db.open(QIODevice::WriteOnly) || db.write(database) != database.size())
            std::abort();
        for (const QString& folder : musicFolders())
            for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + QLatin1Char('/') + f);
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

struct AddBed {
    Device device{kDeviceTracks};
    QString home = device.root.filePath(QStringLiteral("home"));
    QStringList files;
    AddBed() {
        const QString media = device.root.filePath(QStringLiteral("media"));
        QDir().mkpath(media);
        QDir().mkpath(home);
        for (int i = 0; i < kFiles; ++i) {
            const QString path = media + QStringLiteral("/song%1.mp3").arg(i);
            if (!fixture::makeMp3(native(path),
                                  fixture::tagged("Song " + std::to_string(i), "Artist", "Album"),
                                  10))
                std::abort();
            files.append(path);
        }
    }
};

AddBed& addBed() {
    static AddBed bed;
    return bed;
}

void AddAndFlush(benchmark::State& state) {
    AddBed& bed = addBed();
    for (auto _ : state) {
        state.PauseTiming();
        bed.device.reset();
        ml::MediaLibrary::Options options{bed.home, bed.device.volumes, {}, nullptr};
        auto service = std::make_unique<ml::MediaLibrary>(options);
        service->launch();
        QString id;
        for (const ml::SourceInfo& s : service->sources())
            if (s.volumePath == bed.device.volume)
                id = s.persistentID;
        state.ResumeTiming();
        for (const QString& file : bed.files)
            if (!service->addFile(id, {}, file)) {
                state.SkipWithError("add failed");
                break;
            }
        if (!service->flush(id))
            state.SkipWithError("flush failed");
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

bool copySynced(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    const int fd = ::open(native(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// The same files copied and synced one by one, then the same database written once.
void CopyFsyncFloor(benchmark::State& state) {
    AddBed& bed = addBed();
    const QStringList folders = bed.device.musicFolders();
    for (auto _ : state) {
        state.PauseTiming();
        bed.device.reset();
        std::string error;
        std::unique_ptr<ml::gpod::Database> db =
            ml::gpod::Database::open(native(bed.device.volume), &error);
        QStringList copies;
        for (int i = 0; i < kFiles; ++i) {
            copies.append(folders[i % folders.size()] + QStringLiteral("/copy%1.mp3").arg(i));
            ml::gpod::Track track;
            track.title = "Song " + std::to_string(i);
            db->addTrack(track, native(copies.back()), {});
        }
        state.ResumeTiming();
        for (int i = 0; i < kFiles; ++i)
            if (!copySynced(bed.files[i], copies[i])) {
                state.SkipWithError("copy failed");
                break;
            }
        const std::string temp = native(bed.device.databasePath()) + ".new";
        if (!db->write(temp, &error) ||
            std::rename(temp.c_str(), native(bed.device.databasePath()).c_str()) != 0)
            state.SkipWithError("database write failed");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// One write of a whole database of state.range(0) tracks.
void DatabaseWrite(benchmark::State& state) {
    static std::map<int, std::unique_ptr<Device>> devices;
    const int tracks = static_cast<int>(state.range(0));
    auto& device = devices[tracks];
    if (!device)
        device = std::make_unique<Device>(tracks);
    std::string error;
    std::unique_ptr<ml::gpod::Database> db =
        ml::gpod::Database::open(native(device->volume), &error);
    if (!db) {
        state.SkipWithError("cannot read the database");
        return;
    }
    const std::string temp = native(device->databasePath()) + ".new";
    for (auto _ : state)
        if (!db->write(temp, &error))
            state.SkipWithError("database write failed");
    std::remove(temp.c_str());
}

BENCHMARK(CopyFsyncFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AddAndFlush)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(DatabaseWrite)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return velmora::bench::runAgainstFloors(
        argc, argv,
        {{"AddAndFlush/iterations:1/real_time", "CopyFsyncFloor/iterations:1/real_time", 1.25},
         {"DatabaseWrite/20000/iterations:1/real_time", "DatabaseWrite/5000/iterations:1/real_time",
          0},
         {"DatabaseWrite/50000/iterations:1/real_time", "DatabaseWrite/5000/iterations:1/real_time",
          0}});
}
