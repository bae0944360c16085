/*
 * Builds a test device volume, puts it back between runs, and measures the floor that device
 * writes are compared with. A Device keeps the bytes of the database it made. list() replaces
 * those bytes after adding tracks, so reset() can write the file back and delete every
 * music-folder file that list() did not copy. copyFsyncFloor calls reset() before and after each
 * timed pass: it copies files with copySynced into fresh folders, then writes one database through
 * a temporary name. The other helpers make MP3 files of a given length or size, flush the file
 * system and read the process's CPU time.
 */
#include "platform/medialibrary/device_bed.h"

#include "platform/medialibrary/device_fixture.h"
#include "platform/medialibrary/gpod_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora::bench {

namespace fixture = velmora::testing;
namespace gpod = velmora::medialibrary::gpod;

// Converts with Qt's local file-name encoding, giving the bytes that POSIX calls and the gpod and
// fixture functions take.
std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// /proc/self/exe links to the running program; resolving that link and taking the folder gives the
// program's own directory.
QString buildFolder() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

namespace {
// An empty array stands for a file that cannot be opened, so callers cannot tell it from an empty
// file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The temporary directory is made from the template inside the build folder, and every other path
// here lies beneath it. Any failure to make the volume or its tracks aborts the program.
Device::Device(int tracks) : root(buildFolder() + QStringLiteral("/device-bed-XXXXXX")) {
    volumes = root.filePath(QStringLiteral("volumes"));
    volume = volumes + QStringLiteral("/Pod");
    QDir().mkpath(volume);
    // Every track is given the same device path, and nothing here creates a file at it.
    if (!fixture::makeDeviceVolume(native(volume), "Pod") ||
        !fixture::addManyTracks(native(volume), ":iPod_Control:Music:F00:absent.mp3", tracks))
        std::abort();
    // This snapshot is taken before the prefs file is written; reset() writes these bytes back.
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
    // Only the folders directly under Music are listed, so list() and reset() work on the same set
    // each time.
    for (const QString& f : QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out.append(music + QLatin1Char('/') + f);
    return out;
}

void Device::reset() const {
    QFile db(databasePath());
    // Opening WriteOnly truncates, so the file ends exactly as the saved bytes; a short write
    // aborts.
    if (!db.open(QIODevice::WriteOnly) || db.write(database) != database.size())
        std::abort();
    // Hidden files are removed too. Subfolders, and anything outside the music folders such as the
    // floor's folders, are left alone.
    for (const QString& folder : musicFolders())
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (!listed.contains(folder + QLatin1Char('/') + f))
                QFile::remove(folder + QLatin1Char('/') + f);
}

// The database is read fresh from disk, so tracks added by earlier calls stay. Example: with 20
// music folders, file 23 goes into the fourth folder as set23.mp3 when its source ends in .mp3.
std::vector<std::uint64_t> Device::list(const QStringList& files) {
    std::string error;
    std::unique_ptr<gpod::Database> db = gpod::Database::open(native(volume), &error);
    if (!db)
        std::abort();
    const QStringList folders = musicFolders();
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < files.size(); ++i) {
        const QString copy = folders[i % folders.size()] +
                             QStringLiteral("/set%1.%2").arg(i).arg(QFileInfo(files[i]).suffix());
        if (!QFile::copy(files[i], copy))
            std::abort();
        // The copy is recorded as soon as it exists, so reset() never deletes it.
        listed.append(copy);
        gpod::Track track;
        track.title = "Song " + std::to_string(i);
        track.mediaType = gpod::media::audio;
        track.size = static_cast<std::uint64_t>(QFileInfo(copy).size());
        ids.push_back(db->addTrack(track, native(copy), {}));
    }
    // The database is written in place and then read back as the new snapshot, so later reset()
    // calls restore these tracks rather than only the constructor's.
    if (!db->write(native(databasePath()), &error))
        std::abort();
    database = readAll(databasePath());
    return ids;
}

// The file starts as a 40-second tagged MP3 and is padded with identical frames whose bytes after
// the header are zero.
QString makeLargeSong(const QString& path, qint64 bytes) {
    if (!fixture::makeMp3(native(path), fixture::tagged("Large", "Artist", "Album"), 40))
        std::abort();
    QFile f(path);
    if (!f.open(QIODevice::Append))
        std::abort();
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame, written a megabyte at a time.
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
    // 2500 frames of 417 bytes make a block of 1,042,500 bytes. The loop stops at the first size
    // not below bytes, so the file can exceed it by up to one block.
    const QByteArray block = frame.repeated(2500);
    while (f.size() < bytes)
        if (f.write(block) != block.size())
            std::abort();
    return path;
}

// Files are named song0.mp3 to song<count-1>.mp3 and tagged Song 0 onwards; any failure aborts.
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

// O_EXCL makes the copy fail when the destination already exists. A failed or short write ends the
// loop and makes the result false.
bool copySynced(const QString& from, const QString& to) {
    const int in = ::open(native(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int fd = ::open(native(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        ::close(in);
        return false;
    }
    // As cp does: blocks of 128 KiB, whatever the file's size.
    std::vector<char> buffer(128 * 1024);
    bool ok = true;
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) != 0;)
        ok = n > 0 && ::write(fd, buffer.data(), size_t(n)) == n;
    ::close(in);
    // fsync is evaluated before ok, so it runs even after a failed copy. The result of close
    // counts as well.
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// syncfs flushes the whole file system holding path, not just one file. A path that cannot be
// opened is skipped, and errors are ignored.
void settle(const QString& path) {
    const int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // For example, 2 s and 250000 µs give 2250 ms. User time and system time are added together.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void copyFsyncFloor(benchmark::State& state, const Device& device, const QStringList& files) {
    const int count = static_cast<int>(files.size());
    // The counter is static, so folder names never repeat across iterations or calls. It grows
    // once per folder: the first pass makes Floor1/F0 to Floor20/F19, the next Floor21/F0 to
    // Floor40/F19.
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        device.reset();
        // Folders of the floor's own on the volume, never emptied while the bed lasts: files
        // made where many were just deleted are slower to make, which would fall on the run
        // after the floor.
        QStringList folders;
        for (int f = 0; f < 20; ++f) {
            folders.append(device.volume + QStringLiteral("/Floor%1/F%2").arg(++run).arg(f));
            QDir().mkpath(folders.back());
        }
        // The database is opened and given a track for each copy before the timing resumes. Only
        // the copies, the write and the rename are measured.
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
        // Copy i goes to folder i % 20, matching the track added for it.
        for (int i = 0; i < count; ++i)
            if (!copySynced(files[i], copies[i])) {
                state.SkipWithError("copy failed");
                break;
            }
        // Writing beside the database and then renaming replaces the file in one step.
        const std::string temp = native(device.databasePath()) + ".new";
        if (!db->write(temp, &error) ||
            std::rename(temp.c_str(), native(device.databasePath()).c_str()) != 0)
            state.SkipWithError("database write failed");
        state.PauseTiming();
        // The opened database is released before reset() writes the saved bytes back over its
        // file.
        db.reset();
        device.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace velmora::bench
