// sample_device FOLDER [--name NAME] [--tracks N] [--rich] [--automatic] [--serial SERIAL]
// Makes a device volume named NAME (default "Velmora Sample") in FOLDER: a device database
// with a few short songs and a video made by ffmpeg, photos, and with --tracks N that many
// more tracks sharing one file. --rich adds two dozen more songs in several albums, a podcast,
// an audiobook and the playlist "Road Trip". The device's preference files say it is managed
// by hand, unless --automatic; --serial gives the serial number the device reports, which
// tells its model. Prints the volume's path.

#include "platform/foundation/process.h"
#include "platform/medialibrary/file_io.h"
#include "platform/medialibrary/identity.h"
#include "tools/sample_device/gpod_volume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Runs ffmpeg with errors only and -y, so that output files in the work folder are overwritten;
// each run is limited to 60 seconds, and stderr is printed on failure.
bool ffmpeg(const QStringList& arguments) {
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                    QStringLiteral("error"), QStringLiteral("-y")};
    all += arguments;
    velmora::foundation::ProcessOptions options;
    options.timeLimitMs = 60000;
    const auto result = velmora::foundation::runProcess(QStringLiteral("ffmpeg"), all, options);
    if (!result.succeeded())
        std::fprintf(stderr, "ffmpeg failed: %s\n", result.standardError.constData());
    return result.succeeded();
}

// Every track gets 2000 ms, which matches the two-second media that main has ffmpeg make.
velmora::sample::TrackFile track(std::string path, std::string title, std::string artist,
                                 std::string album, std::string genre, bool video = false) {
    velmora::sample::TrackFile file;
    file.path = std::move(path);
    file.title = std::move(title);
    file.artist = std::move(artist);
    file.album = std::move(album);
    file.genre = std::move(genre);
    file.video = video;
    file.milliseconds = 2000;
    return file;
}

// Converts a Qt path to the file-system bytes that the libgpod functions take as std::string.
std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Drops the program name, so args holds only the options and the folder.
    QStringList args = app.arguments().mid(1);
    QString name = QStringLiteral("Velmora Sample");
    int extra = 0;
    bool rich = false;
    bool manual = true;
    QString serial;
    QString folder;
    // An option that needs a value but is last, such as a trailing "--tracks", falls through to
    // the final branch because it starts with '-'; that clears folder and leads to the usage
    // message.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--name") && i + 1 < args.size())
            name = args[++i];
        else if (args[i] == QLatin1String("--tracks") && i + 1 < args.size())
            extra = args[++i].toInt();
        else if (args[i] == QLatin1String("--rich"))
            rich = true;
        else if (args[i] == QLatin1String("--automatic"))
            manual = false;
        else if (args[i] == QLatin1String("--serial") && i + 1 < args.size())
            serial = args[++i];
        else if (folder.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
            folder = args[i];
        else
            folder.clear(), i = args.size(); // an unknown option or a second folder
    }
    // A name with '/' is refused because it is joined into the volume's path as one folder name.
    if (folder.isEmpty() || name.contains(QLatin1Char('/'))) {
        std::fprintf(stderr, "usage: sample_device FOLDER [--name NAME] [--tracks N] [--rich] "
                             "[--automatic] [--serial SERIAL]\n");
        return 2;
    }
    // The device is a new folder named name inside folder; if it already exists, the run stops
    // rather than write over it.
    const QString volume = QDir(folder).filePath(name);
    if (QFile::exists(volume)) {
        std::fprintf(stderr, "%s exists already\n", local(volume).c_str());
        return 1;
    }
    // The work folder holds the generated media only until main returns, since QTemporaryDir
    // removes it then; the volume folder must exist before makeDeviceVolume runs.
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(volume) ||
        !velmora::sample::makeDeviceVolume(local(volume), local(name))) {
        std::fprintf(stderr, "cannot make the device at %s\n", local(volume).c_str());
        return 1;
    }

    struct Song {
        const char *title, *artist, *album, *genre;
        int hz;
    };
    // Each song is a two-second sine at its hz value, so the four files differ in content.
    const Song songs[] = {{"Morning Light", "Harbour Lane", "Tidal Notes", "Ambient", 440},
                          {"Paper Boats", "Harbour Lane", "Tidal Notes", "Ambient", 523},
                          {"Northern Road", "The Quiet Orchard", "Long Fields", "Folk", 392},
                          {"Lanterns", "The Quiet Orchard", "Long Fields", "Folk", 330}};
    std::vector<velmora::sample::TrackFile> tracks;
    int index = 0;
    for (const Song& song : songs) {
        const QString file = work.filePath(QStringLiteral("song%1.mp3").arg(++index));
        if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=%1:duration=2").arg(song.hz),
                     QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                     QStringLiteral("96k"), file}))
            return 1;
        tracks.push_back(track(local(file), song.title, song.artist, song.album, song.genre));
    }
    const QString movie = work.filePath(QStringLiteral("clip.mp4"));
    // The clip combines a test picture with a tone, and -shortest ends it with the shorter of the
    // two inputs.
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=size=320x240:rate=15:duration=2"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=660:duration=2"), QStringLiteral("-c:v"),
                 QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                 QStringLiteral("-shortest"), movie}))
        return 1;
    tracks.push_back(track(local(movie), "Test Pattern", "Velmora", "Clips", "", true));
    if (rich) {
        // The rich set copies the first song's file again for every extra entry, so each entry
        // still gets its own file on the device.
        const std::string song = tracks.front().path;
        const char* albums[] = {"Salt Roads", "Glass Harbour", "Winter Kites", "Low Tide"};
        const char* artists[] = {"Harbour Lane", "Mira Vale", "The Quiet Orchard", "Otto Brandt"};
        // Artists and albums share the same index modulo 4; for example, i = 5 gives "Song 6" by
        // artists[1] on albums[1]. Only Song 1 to Song 3 join "Road Trip".
        for (int i = 0; i < 24; ++i) {
            auto file =
                track(song, "Song " + std::to_string(i + 1), artists[i % 4], albums[i % 4], "Pop");
            if (i < 3)
                file.playlist = "Road Trip";
            tracks.push_back(file);
        }
        auto podcast = track(song, "Harbour Talk 1", "Harbour Radio", "Harbour Talk", "Podcast");
        // Sets a media type bit in place of zero, so addTrackFiles keeps it instead of choosing
        // music or movie.
        podcast.mediaType = 1u << 2;
        tracks.push_back(podcast);
        auto book =
            track(song, "The Long Field, Chapter 1", "Ada Greene", "The Long Field", "Audiobook");
        book.mediaType = 1u << 3;
        tracks.push_back(book);
    }
    // A single failed copy makes the count short of the list size and fails the whole run.
    if (velmora::sample::addTrackFiles(local(volume), tracks) != static_cast<int>(tracks.size())) {
        std::fprintf(stderr, "cannot add the tracks\n");
        return 1;
    }

    std::vector<std::string> pictures;
    const char* patterns[] = {"testsrc", "smptebars", "rgbtestsrc"};
    // Three one-frame 640x480 pictures, one per ffmpeg test pattern.
    for (int i = 0; i < 3; ++i) {
        const QString picture = work.filePath(QStringLiteral("photo%1.jpg").arg(i + 1));
        if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("%1=size=640x480").arg(QString::fromLatin1(patterns[i])),
                     QStringLiteral("-frames:v"), QStringLiteral("1"), picture}))
            return 1;
        pictures.push_back(local(picture));
    }
    // A failed photo database only prints a warning; the run continues without photos.
    if (!velmora::sample::addPhotos(local(volume), pictures))
        std::fprintf(stderr, "the photo database could not be written; no photos\n");

    // Finds the first folder under Music that holds a file and writes its path in the database's
    // colon form; for example, folder S with file N gives ":iPod_Control:Music:S:N".
    if (extra > 0) {
        // Every extra track plays the first song already on the device.
        QDir music(volume + QStringLiteral("/iPod_Control/Music"));
        QString onDevice;
        for (const QString& sub : music.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QStringList files = QDir(music.filePath(sub)).entryList(QDir::Files);
            if (!files.isEmpty()) {
                onDevice = QStringLiteral(":iPod_Control:Music:%1:%2").arg(sub, files.front());
                break;
            }
        }
        // Without any copied file, the extra tracks would have nothing to point at, so the run
        // fails.
        if (onDevice.isEmpty() ||
            !velmora::sample::addManyTracks(local(volume), local(onDevice), extra)) {
            std::fprintf(stderr, "cannot add %d tracks\n", extra);
            return 1;
        }
    }
    // As a device keeps them: the flag devlatch reads, and a record naming no library yet.
    velmora::medialibrary::FileIo io;
    const QString prefs = volume + QStringLiteral("/iPod_Control/iTunes/");
    // Both preference files must be written for the run to succeed; `manual` is true unless
    // --automatic was given.
    if (!io.writeAtomically(prefs + QStringLiteral("iTunesPrefs.plist"),
                            velmora::medialibrary::devicePrefsPlist(manual)) ||
        !io.writeAtomically(prefs + QStringLiteral("iTunesPrefs"),
                            velmora::medialibrary::emptyDevicePrefsRecord())) {
        std::fprintf(stderr, "cannot write the device's preferences\n");
        return 1;
    }
    // The serial number file is written only when --serial was given.
    if (!serial.isEmpty() &&
        !io.writeAtomically(volume + QStringLiteral("/serial_number.txt"), serial.toUtf8())) {
        std::fprintf(stderr, "cannot write the serial number\n");
        return 1;
    }
    // The path goes to stdout, while every message goes to stderr.
    std::printf("%s\n", local(volume).c_str());
    return 0;
}
