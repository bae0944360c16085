/*
 * Builds DVD fixture discs with ffmpeg and dvdauthor into a cache folder shared by test processes,
 * keyed by a name derived from the disc's layout. Each build works in its own work folder and
 * renames its result into the cache last, so a cache name only ever holds a finished file. videoTs
 * and twoTrackVideoTs take the cache lock for their whole call, answer from the cache when they
 * can, and otherwise make the clip and author the disc; placeDisc then puts a cached VIDEO_TS into
 * a volume.
 */
#include "dvd_fixture.h"

#include "platform/foundation/process.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <memory>

#include <stdexcept>

namespace velmora::dvd_fixture {

namespace {

// Runs a tool in the given folder with a ten-minute limit (600000 ms); any failure throws with the
// tool's standard error, so no half-built fixture is returned.
void run(const QString& program, const QStringList& arguments, const QString& folder) {
    foundation::ProcessOptions options;
    options.workingFolder = folder;
    options.timeLimitMs = 600000;
    const auto result = foundation::runProcess(program, arguments, options);
    if (!result.succeeded())
        throw std::runtime_error((program + " failed: ").toStdString() +
                                 result.standardError.toStdString());
}

// A failed open or a short write throws instead of leaving a truncated file for a tool to read.
void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw std::runtime_error("fixture file not written");
}

// The one title: 10 s encoded, 61 times joined.
QString title(const QString& cache) {
    const QString target = cache + "/title610.mpg";
    if (QFile::exists(target))
        return target;
    // The work folder is emptied first, so leftovers of an interrupted build cannot mix into this
    // one.
    const QString work = cache + "/work-title";
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    run("ffmpeg",
        {"-hide_banner", "-loglevel", "error",   "-y",
         "-f",           "lavfi",     "-i",      "color=c=0x3060a0:s=352x240:r=30000/1001:d=10",
         "-f",           "lavfi",     "-i",      "anullsrc=r=48000:cl=stereo",
         "-t",           "10",        "-target", "ntsc-dvd",
         "-s",           "352x240",   "-b:v",    "300k",
         "-c:a",         "mp2",       "-b:a",    "64k",
         "clip10.mpg"},
        work);
    QByteArray list;
    // 62 pieces: the joins lose a little of each piece.
    for (int i = 0; i < 62; ++i)
        list += "file 'clip10.mpg'\n";
    write(work + "/list.txt", list);
    // The concat demuxer with -safe 0 takes the list as written, and -c copy joins the pieces
    // without re-encoding them.
    run("ffmpeg",
        {"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i", "list.txt",
         "-c", "copy", "-f", "dvd", "title610.mpg"},
        work);
    // Renamed only once whole, so a later call that finds the target never gets a partial file.
    if (!QFile::rename(work + "/title610.mpg", target))
        throw std::runtime_error("title not moved into the cache");
    QDir(work).removeRecursively();
    return target;
}

} // namespace

namespace {

// The title with a second copy of its audio stream beside the first.
QString twoTrackTitle(const QString& cache) {
    const QString target = cache + "/title610_2a.mpg";
    if (QFile::exists(target))
        return target;
    const QString work = cache + "/work-title2a";
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    run("ffmpeg",
        {"-hide_banner", "-loglevel", "error", "-y", "-i", title(cache), "-map", "0:v", "-map",
         "0:a", "-map", "0:a", "-c", "copy", "-f", "dvd", "title610_2a.mpg"},
        work);
    if (!QFile::rename(work + "/title610_2a.mpg", target))
        throw std::runtime_error("title not moved into the cache");
    QDir(work).removeRecursively();
    return target;
}

// Runs dvdauthor over the description once per cache and name; the caller holds the lock.
QString authored(const QString& cache, const QString& name, const QByteArray& xml) {
    // A disc already in the cache is returned as is; otherwise dvdauthor writes out/VIDEO_TS under
    // the work folder, which is renamed to <cache>/<name>.
    const QString target = cache + "/" + name;
    if (QFileInfo::exists(target))
        return target;
    const QString work = cache + "/work-" + name;
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    write(work + "/dvd.xml", xml);
    qputenv("VIDEO_FORMAT", "NTSC");
    run("dvdauthor", {"-x", "dvd.xml"}, work);
    if (!QFile::rename(work + "/out/VIDEO_TS", target))
        throw std::runtime_error("disc not moved into the cache");
    QDir(work).removeRecursively();
    return target;
}

// Test processes share the cache; one authors a disc while the others wait for it.
std::unique_ptr<QLockFile> lockedCache(const QString& cache) {
    QDir().mkpath(cache);
    // A stale time of 0 keeps waiting processes from taking a long authoring run's lock as stale;
    // lock() then waits until the holder lets go.
    auto lock = std::make_unique<QLockFile>(cache + "/.lock");
    lock->setStaleLockTime(0);
    if (!lock->lock())
        throw std::runtime_error("fixture cache cannot be locked");
    return lock;
}

} // namespace

// Names the disc from its layout: {2, 1} gives "disc_2_1" and, with two unnamed tracks,
// "disc2a_2_1", so each layout is authored once and reused. The lock lives to the end of the call.
// The description has one title set per count, each with that many program chains of the same
// clip.
QString videoTs(const std::vector<int>& titlesPerSet, bool twoUnnamedAudioTracks) {
    const QString cache = QStringLiteral(VELMORA_DVD_FIXTURE_CACHE);
    const auto lock = lockedCache(cache);
    QString name = twoUnnamedAudioTracks ? "disc2a" : "disc";
    for (int count : titlesPerSet)
        name += "_" + QString::number(count);
    if (QFileInfo::exists(cache + "/" + name))
        return cache + "/" + name;
    const QString clip = twoUnnamedAudioTracks ? twoTrackTitle(cache) : title(cache);
    const QByteArray audio =
        twoUnnamedAudioTracks ? "  <audio/><audio/>\n" : "  <audio lang=\"en\"/>\n";
    QByteArray xml = "<dvdauthor dest=\"out\">\n <vmgm/>\n";
    for (int count : titlesPerSet) {
        xml += " <titleset><titles>\n  <video format=\"ntsc\" resolution=\"352x240\"/>\n" + audio;
        for (int i = 0; i < count; ++i)
            xml += "  <pgc><vob file=\"" + clip.toUtf8() + "\"/></pgc>\n";
        xml += " </titles></titleset>\n";
    }
    xml += "</dvdauthor>\n";
    return authored(cache, name, xml);
}

QString twoTrackVideoTs(const QByteArray& language) {
    const QString cache = QStringLiteral(VELMORA_DVD_FIXTURE_CACHE);
    const auto lock = lockedCache(cache);
    // English gives "disc2a_en_1"; both audio entries carry that one language.
    const QString name = "disc2a_" + QString::fromLatin1(language) + "_1";
    if (QFileInfo::exists(cache + "/" + name))
        return cache + "/" + name;
    const QByteArray track = "<audio lang=\"" + language + "\"/>";
    return authored(cache, name,
                    "<dvdauthor dest=\"out\">\n <vmgm/>\n <titleset><titles>\n  <video "
                    "format=\"ntsc\" resolution=\"352x240\"/>\n  " +
                        track + track + "\n  <pgc><vob file=\"" + twoTrackTitle(cache).toUtf8() +
                        "\"/></pgc>\n </titles></titleset>\n</dvdauthor>\n");
}

bool placeDisc(const QString& videoTsFolder, const QString& volume) {
    const QString into = volume + "/VIDEO_TS";
    if (!QDir().mkpath(into))
        return false;
    // Only the folder's files are placed, not its subfolders; each is linked, or copied when
    // linking fails, and the first file that can be neither makes the call answer false.
    for (const QString& name : QDir(videoTsFolder).entryList(QDir::Files)) {
        // Links keep large discs cheap; the files are only read.
        if (!QFile::link(videoTsFolder + "/" + name, into + "/" + name) &&
            !QFile::copy(videoTsFolder + "/" + name, into + "/" + name))
            return false;
    }
    return true;
}

} // namespace velmora::dvd_fixture
