#include "platform/medialibrary/device_bed.h"

#include "platform/medialibrary/device_fixture.h"
#include "platform/medialibrary/gpod_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::bench {

namespace fixture = velmora::testing;
namespace gpod = velmora::medialibrary::gpod;

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString buildFolder() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

Device::Device(int tracks) : root(buildFolder() + QStringLiteral("/device-bed-XXXXXX")) {
    volumes = root.filePath(QStringLiteral("volumes"));
    volume = volumes + QStringLiteral("/Pod");
    QDir().mkpath(volume);
    if (!fixture::makeDeviceVolume(native(volume), "Pod") ||
        !fixture::addManyTracks(native(volume), ":iPod_Control:Music:F00:absent.mp3", tracks))
        std::abort();
    database = readAll(databasePath());
    // Managed by hand, so that the service takes adds.
    QFile plist(volume + QStringLiteral("/iPod_Control/iTunes/iTunesPrefs.plist"));
    if (!plist.open(QIODevice::WriteOnly))
        std::abort();
    plist.write("<plist><dict><key>iPodPrefs</key><data>\n\tAAAAAAAAAAAAAAAAAAAAAAAA\n</data>"
                "</dict></plist>\n");
}

QString Device::databasePath() const {
    return volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
}

QStringList Device::musicFolders() const {
    QStringList out;
    const QString music = volume + QStringLiteral("/iPod_Control/Music");
    for (const QString& f : QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out.append(music + QLatin1Char('/') + f);
    return out;
}

void Device::reset() const {
    QFile db(databasePath());
    if (!db.open(QIODevice::WriteOnly) || db.write(database) != database.size())
        std::abort();
    for (const QString& folder : musicFolders())
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(folder + QLatin1Char('/') + f);
}

QStringList makeSongs(const QString& folder, int count, int seconds) {
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/song%1.mp3").arg(i);
        if (!fixture::makeMp3(native(path),
                              fixture::tagged("Song " + std::to_string(i), "Artist", "Album"),
                              seconds))
            std::abort();
        files.append(path);
    }
    return files;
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

void copyFsyncFloor(benchmark::State& state, const Device& device, const QStringList& files) {
    const QStringList folders = device.musicFolders();
    const int count = static_cast<int>(files.size());
    for (auto _ : state) {
        state.PauseTiming();
        device.reset();
        std::string error;
        std::unique_ptr<gpod::Database> db = gpod::Database::open(native(device.volume), &error);
        QStringList copies;
        for (int i = 0; i < count; ++i) {
            copies.append(folders[i % folders.size()] + QStringLiteral("/copy%1.mp3").arg(i));
            gpod::Track track;
            track.title = "Song " + std::to_string(i);
            db->addTrack(track, native(copies.back()), {});
        }
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
            if (!copySynced(files[i], copies[i])) {
                state.SkipWithError("copy failed");
                break;
            }
        const std::string temp = native(device.databasePath()) + ".new";
        if (!db->write(temp, &error) ||
            std::rename(temp.c_str(), native(device.databasePath()).c_str()) != 0)
            state.SkipWithError("database write failed");
        state.PauseTiming();
        db.reset();
        device.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace velmora::bench
