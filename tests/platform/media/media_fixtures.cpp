/*
 * Builds the media files that the engine's tests play by running ffmpeg, spumux and dvdauthor from
 * a fixed list of recipes, and offers helpers that patch DVD program streams in place. build
 * hashes the recipe list into a cache folder name, takes a lock file there, and makes every recipe
 * at once, each on its own thread. make skips any output already in the cache; otherwise it works
 * in a scratch folder and runs the steps in order, except the two long DVD encodes, which run
 * beside the rest until dvdauthor needs them. files builds all this once per process.
 */
#include "platform/media/media_fixtures.h"

#include "platform/foundation/process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <vector>

namespace velmora::media_fixtures {

namespace {

namespace fs = std::filesystem;

// Everything one cached fixture needs; its steps run in the recipe's scratch folder in list order.
struct Recipe {
    QString output;                                       // file or folder name in the cache
    std::vector<QStringList> steps;                       // argument vectors, the program first
    std::vector<std::pair<QString, QByteArray>> inputs{}; // files written before the steps
};

// Options put before every ffmpeg command: no banner, errors only, and overwrite existing outputs.
const QString kQuiet[] = {"-hide_banner", "-loglevel", "error", "-y"};

QStringList ffmpeg(const QStringList& arguments) {
    QStringList command{"ffmpeg"};
    for (const QString& word : kQuiet)
        command << word;
    return command + arguments;
}

QStringList lavfi(const QString& graph) {
    return {"-f", "lavfi", "-i", graph};
}

// A 352x240 picture at the NTSC rate, red until five seconds and blue from then on.
QString colourChange(double seconds) {
    return QString("color=c=red:s=352x240:r=30000/1001:d=%1,drawbox=x=0:y=0:w=iw:h=ih:"
                   "color=blue:t=fill:enable='gte(t,5)'")
        .arg(seconds);
}

QString sine(int hz, double seconds) {
    return QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(hz).arg(seconds);
}

// An NTSC DVD program stream of the given length with one or two AC-3 tracks.
QStringList dvdStream(const QString& output, double seconds, int tracks) {
    // Inputs are numbered in order: 0 is the picture, 1 the 440 Hz tone and, with two tracks, 2
    // the 660 Hz tone. The maps below rely on these numbers.
    QStringList args = lavfi(colourChange(seconds)) + lavfi(sine(440, seconds));
    if (tracks > 1)
        args += lavfi(sine(660, seconds));
    args += {"-map", "0:v", "-map", "1:a"};
    if (tracks > 1)
        args += {"-map", "2:a"};
    // Every audio track is mono AC-3 at 64k, and the output name goes last.
    args +=
        {"-target", "ntsc-dvd", "-s",  "352x240", "-b:v", "400k", "-maxrate", "1000k", "-bufsize",
         "1835k",   "-c:a",     "ac3", "-b:a",    "64k",  "-ac",  "1",        output};
    return ffmpeg(args);
}

const char* kSubRip1 = "1\n00:00:00,500 --> 00:00:02,000\nHello\n\n";
const char* kSubRip2 = "1\n00:00:01,000 --> 00:00:03,000\nBonjour\n\n";
// Two title sets: the first holds the two long titles with English and French audio, the second
// the two short ones with English audio and a subpicture track. Each file name has to match an
// output of the disc recipe's steps.
const char* kDvdAuthor = R"(<dvdauthor dest="disc">
 <vmgm/>
 <titleset>
  <titles>
   <video format="ntsc" resolution="352x240"/>
   <audio lang="en"/><audio lang="fr"/>
   <pgc><vob file="long599.mpg"/></pgc>
   <pgc><vob file="long601.mpg"/></pgc>
  </titles>
 </titleset>
 <titleset>
  <titles>
   <video format="ntsc" resolution="352x240"/>
   <audio lang="en"/>
   <subpicture lang="en"/>
   <pgc><vob file="short8s.mpg"/></pgc>
   <pgc><vob file="short30s.mpg"/></pgc>
  </titles>
 </titleset>
</dvdauthor>
)";
// One program chain of two VOBs, each starting its clock again: two cells of one title.
const char* kTwoCells = R"(<dvdauthor dest="disc">
 <vmgm/>
 <titleset>
  <titles>
   <video format="ntsc" resolution="352x240"/>
   <audio lang="en"/>
   <pgc><vob file="pattern.mpg"/><vob file="red.mpg"/></pgc>
  </titles>
 </titleset>
</dvdauthor>
)";
// One subpicture shown from one to four seconds, with black treated as transparent.
const char* kSpumux = R"(<subpictures format="NTSC"><stream>
<spu start="00:00:01.00" end="00:00:04.00" image="sub.png" transparent="000000"/>
</stream></subpictures>
)";

std::vector<Recipe> recipes() {
    std::vector<Recipe> list;
    // Five inputs mapped in order: the picture, two tones, and the two SubRip files that make
    // writes from the inputs before the step runs.
    list.push_back({"tracks.mkv",
                    {ffmpeg(lavfi("testsrc=size=320x240:rate=25:duration=4") + lavfi(sine(440, 4)) +
                            lavfi(sine(880, 4)) +
                            QStringList{"-i",
                                        "one.srt",
                                        "-i",
                                        "two.srt",
                                        "-map",
                                        "0",
                                        "-map",
                                        "1",
                                        "-map",
                                        "2",
                                        "-map",
                                        "3",
                                        "-map",
                                        "4",
                                        "-c:v",
                                        "mpeg4",
                                        "-c:a",
                                        "aac",
                                        "-c:s",
                                        "srt",
                                        "-metadata:s:a:0",
                                        "title=English Stereo",
                                        "-metadata:s:a:0",
                                        "language=eng",
                                        "-metadata:s:a:1",
                                        "title=Commentary",
                                        "-metadata:s:s:0",
                                        "title=English",
                                        "-metadata:s:s:1",
                                        "title=Français",
                                        "tracks.mkv"})},
                    {{"one.srt", kSubRip1}, {"two.srt", kSubRip2}}});
    list.push_back(
        {"song.m4a", {ffmpeg(lavfi(sine(440, 3)) + QStringList{"-c:a", "aac", "song.m4a"})}});
    list.push_back({"song.mp3",
                    {ffmpeg(lavfi(sine(440, 3)) + QStringList{"-c:a", "libmp3lame", "song.mp3"})}});
    list.push_back({"silent.mp4",
                    {ffmpeg(lavfi("testsrc=size=320x240:rate=25:duration=3") +
                            QStringList{"-c:v", "mpeg4", "silent.mp4"})}});
    // Two programs in one transport stream, each a picture with its own tone.
    list.push_back(
        {"programs.ts",
         {ffmpeg(lavfi("testsrc=size=320x240:rate=25:duration=3") + lavfi(sine(440, 3)) +
                 lavfi("testsrc2=size=320x240:rate=25:duration=3") + lavfi(sine(660, 3)) +
                 QStringList{"-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v",
                             "mpeg2video", "-c:a", "mp2", "-program", "title=First:st=0:st=1",
                             "-program", "title=Second:st=2:st=3", "programs.ts"})}});
    list.push_back(
        {"h264_1080p.mp4",
         {ffmpeg(lavfi("testsrc2=size=1920x1080:rate=25:duration=10") + lavfi(sine(440, 10)) +
                 QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", "h264_1080p.mp4"})}});
    list.push_back(
        {"mpeg4_720p.mp4",
         {ffmpeg(lavfi("testsrc2=size=1280x720:rate=25:duration=10") + lavfi(sine(440, 10)) +
                 QStringList{"-c:v", "mpeg4", "-q:v", "4", "-c:a", "aac", "mpeg4_720p.mp4"})}});
    // Two DVD streams authored as one program chain; dvdauthor writes the result into disc inside
    // the scratch folder, and make moves it into the cache.
    list.push_back(
        {"cells",
         {ffmpeg(lavfi("testsrc=size=352x240:rate=30000/1001:duration=6") + lavfi(sine(440, 6)) +
                 QStringList{"-target", "ntsc-dvd", "-s", "352x240", "-b:v", "400k", "-c:a", "ac3",
                             "-b:a", "64k", "-ac", "1", "pattern.mpg"}),
          ffmpeg(lavfi("color=c=red:size=352x240:rate=30000/1001:duration=6") +
                 lavfi(sine(880, 6)) +
                 QStringList{"-target", "ntsc-dvd", "-s", "352x240", "-b:v", "400k", "-c:a", "ac3",
                             "-b:a", "64k", "-ac", "1", "red.mpg"}),
          {"dvdauthor", "-x", "cells.xml"}},
         {{"cells.xml", kTwoCells}}});
    // The long titles go first so that they run beside the others.
    list.push_back(
        {"disc",
         {dvdStream("long601.mpg", 601, 2),
          dvdStream("long599.mpg", 599, 2),
          dvdStream("short8.mpg", 8, 1),
          dvdStream("short30.mpg", 30, 1),
          ffmpeg(QStringList{"-f", "lavfi", "-i",
                             "color=c=black@0:s=352x240,format=rgba,drawbox=x=40:y=190:w=270:"
                             "h=24:color=white:t=fill",
                             "-frames:v", "1", "-pix_fmt", "pal8", "sub.png"}),
          {"spumux", "-s", "0", "spu.xml", "<", "short8.mpg", ">", "short8s.mpg"},
          {"spumux", "-s", "0", "spu.xml", "<", "short30.mpg", ">", "short30s.mpg"},
          {"dvdauthor", "-x", "dvd.xml"}},
         {{"dvd.xml", kDvdAuthor}, {"spu.xml", kSpumux}}});
    return list;
}

// The key covers the outputs, every step's words joined by the unit separator, and the input
// texts, but not the input names. Any change gives a new 12-hex-digit folder, so fixtures from
// another recipe list are not reused.
QString recipeKey(const std::vector<Recipe>& list) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Recipe& recipe : list) {
        hash.addData(recipe.output.toUtf8());
        for (const QStringList& step : recipe.steps)
            hash.addData(step.join('\x1f').toUtf8());
        for (const auto& input : recipe.inputs)
            hash.addData(input.second);
    }
    return QString::fromLatin1(hash.result().toHex().left(12));
}

void run(const QStringList& step, const QString& folder) {
    foundation::ProcessOptions options;
    options.workingFolder = folder;
    // Ten minutes per step.
    options.timeLimitMs = 600000;
    QStringList arguments = step.mid(1);
    // spumux reads and writes the standard streams; its "<" and ">" name those files.
    const qsizetype in = arguments.indexOf("<");
    QString outputFile;
    if (in >= 0) {
        QFile input(folder + "/" + arguments.at(in + 1));
        if (!input.open(QIODevice::ReadOnly))
            throw std::runtime_error("fixture input missing");
        options.standardInput = input.readAll();
        // The output name is two words past the less-than sign, after the greater-than sign. With
        // -s 0 spu.xml < short8.mpg > short8s.mpg, in is 3, short8.mpg is fed in, short8s.mpg
        // receives the standard output, and the arguments shrink to -s 0 spu.xml.
        outputFile = arguments.at(in + 3);
        arguments = arguments.mid(0, in);
    }
    const foundation::ProcessResult result =
        foundation::runProcess(step.first(), arguments, options);
    // A failing step throws with the whole command and its error output, and make and build pass
    // that on.
    if (!result.succeeded())
        throw std::runtime_error("fixture step failed: " + step.join(' ').toStdString() + "\n" +
                                 result.standardError.toStdString());
    if (!outputFile.isEmpty()) {
        QFile output(folder + "/" + outputFile);
        if (!output.open(QIODevice::WriteOnly) || output.write(result.standardOutput) < 0)
            throw std::runtime_error("fixture output not written");
    }
}

void make(const Recipe& recipe, const QString& cache) {
    const QString target = cache + "/" + recipe.output;
    // A target only appears through the final rename, so its presence means an earlier make
    // finished in full.
    if (QFileInfo::exists(target))
        return;
    const QString work = cache + "/work-" + recipe.output;
    // Leftovers of an interrupted run are cleared first so they cannot mix into this one.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    for (const auto& [name, text] : recipe.inputs) {
        QFile file(work + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            throw std::runtime_error("fixture input not written");
    }
    // The two long DVD titles are the slow steps: they run side by side.
    std::vector<std::future<void>> running;
    for (const QStringList& step : recipe.steps) {
        // A step counts as slow when it names one of the two long files; such steps start at once,
        // each on its own thread.
        const bool slow = step.contains("long601.mpg") || step.contains("long599.mpg");
        if (slow) {
            running.push_back(std::async(std::launch::async, [step, work] { run(step, work); }));
            continue;
        }
        // dvdauthor needs every encode, so it waits for all of them here; get also rethrows a
        // failed encode's error.
        if (step.first() == "dvdauthor")
            for (auto& encode : running)
                encode.get();
        run(step, work);
    }
    // Authored recipes move the VIDEO_TS folder that dvdauthor made, and all others move their
    // single output file.
    const bool disc = recipe.output == "disc" || recipe.output == "cells";
    const QString made = disc ? work + "/disc/VIDEO_TS" : work + "/" + recipe.output;
    if (!QFile::rename(made, target))
        throw std::runtime_error("fixture not moved into the cache");
    QDir(work).removeRecursively();
}

Files build() {
    const std::vector<Recipe> list = recipes();
    // The cache root comes from the build settings, and the key gives each recipe list its own
    // folder.
    const QString cache = QStringLiteral(VELMORA_MEDIA_FIXTURE_CACHE) + "/" + recipeKey(list);
    QDir().mkpath(cache);
    // Set for the whole process before any step runs, so the child processes of every thread
    // inherit it.
    qputenv("VIDEO_FORMAT", "NTSC"); // dvdauthor and spumux read it
    // Another test process sharing this cache waits on the lock until this build returns and the
    // lock is released.
    QLockFile lock(cache + "/.lock");
    lock.setStaleLockTime(0);
    if (!lock.lock())
        throw std::runtime_error("fixture cache cannot be locked");
    std::vector<std::future<void>> jobs;
    // Each recipe builds on its own thread, and they share only cache, which stays alive until
    // every job is collected below. get rethrows the first failure in list order.
    for (const Recipe& recipe : list)
        jobs.push_back(std::async(std::launch::async, [&recipe, &cache] { make(recipe, cache); }));
    for (auto& job : jobs)
        job.get();
    const std::string root = cache.toStdString() + "/";
    // The paths follow the order of the Files fields, as aggregate initialisation requires.
    return {root + "tracks.mkv",     root + "song.m4a",    root + "song.mp3",
            root + "silent.mp4",     root + "programs.ts", root + "h264_1080p.mp4",
            root + "mpeg4_720p.mp4", root + "disc",        root + "cells"};
}

} // namespace

const Files& files() {
    // Built once, on first use; concurrent first callers wait for it, and if building throws, the
    // next call tries again.
    static const Files made = build();
    return made;
}

// Marks every audio or video packet in each .VOB file as scrambled, editing the files in place.
void scrambleVobs(const std::string& videoTsFolder) {
    for (const auto& entry : fs::directory_iterator(videoTsFolder)) {
        if (entry.path().extension() != ".VOB")
            continue;
        std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        std::vector<unsigned char> sector(2048);
        // Walks whole 2048-byte sectors; a short final piece ends the loop and is left unchanged.
        for (std::streamoff at = 0;; at += 2048) {
            file.seekg(at);
            if (!file.read(reinterpret_cast<char*>(sector.data()), 2048))
                break;
            const unsigned char* p = sector.data();
            // Looks for a pack header at the sector's start, then a packet start code at byte 14
            // for private stream 1 or an MPEG audio or video stream. Byte 14 holds the packet only
            // when the pack header carries no stuffing.
            const bool pack = p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA;
            const bool media = p[14] == 0 && p[15] == 0 && p[16] == 1 &&
                               (p[17] == 0xBD || (p[17] >= 0xC0 && p[17] <= 0xEF));
            if (!pack || !media)
                continue;
            // Byte 20 is the packet's first flags byte, and setting 0x10 gives its
            // scrambling-control field a nonzero value.
            const char flags = static_cast<char>(p[20] | 0x10);
            file.seekp(at + 20);
            file.write(&flags, 1);
        }
    }
}

// Rewrites the substream number of private stream 1 packets from from to to, in place, and returns
// how many were changed; to is cut to one byte.
int renumberSoundStream(const std::string& vobPath, unsigned from, unsigned to) {
    std::fstream file(vobPath, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> sector(2048);
    int changed = 0;
    for (std::streamoff at = 0;; at += 2048) {
        file.seekg(at);
        if (!file.read(reinterpret_cast<char*>(sector.data()), 2048))
            break;
        const unsigned char* p = sector.data();
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA)
            continue;
        // The packets after the pack header, each a start code and a length.
        for (std::size_t packet = 14 + (p[13] & 7u); packet + 9 < sector.size();) {
            // The walk starts after the pack header's stuffing, whose length is the low three bits
            // of byte 13. The loop bound keeps the header bytes read here inside the sector, and a
            // missing start code ends the walk for this sector.
            if (p[packet] != 0 || p[packet + 1] != 0 || p[packet + 2] != 1)
                break;
            // A packet's length field counts the bytes after its first six, so next lands on the
            // following packet.
            const std::size_t next = packet + 6 + (std::size_t(p[packet + 4]) << 8 | p[packet + 5]);
            // The substream number is the first payload byte, after nine fixed header bytes and
            // the header data whose length is at byte 8; with a length of 5 and a packet at 14, it
            // sits at 28.
            const std::size_t substream = packet + 9 + p[packet + 8];
            if (p[packet + 3] == 0xBD && substream < sector.size() && p[substream] == from) {
                const char number = static_cast<char>(to);
                file.seekp(at + std::streamoff(substream));
                file.write(&number, 1);
                ++changed;
            }
            packet = next;
        }
    }
    return changed;
}

void copyFolder(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    // Files that already exist in the destination are overwritten.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

} // namespace velmora::media_fixtures
