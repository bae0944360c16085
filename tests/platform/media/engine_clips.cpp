/*
 * Builds the shared test media once per process with ffmpeg, spumux and dvdauthor, and hands out
 * their paths. The media are a Matroska clip with video, sound and SRT subtitles, a sound-only
 * M4A, a video-only MP4, and an NTSC DVD folder whose title carries a sub-picture bar. Each tool
 * runs through foundation::runProcess, and any failure throws with the tool's error output. The
 * files live in a temporary folder that lasts until the process ends.
 */
#include "platform/media/engine_clips.h"

#include "platform/foundation/process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace velmora::testing {

namespace {

// Throws with the command line and the last 2000 bytes of standard error, so a failed build shows
// why without flooding the log.
void run(const QString& program, const QStringList& arguments) {
    const foundation::ProcessResult result = foundation::runProcess(program, arguments);
    if (!result.succeeded()) {
        throw std::runtime_error((program + " failed: " + arguments.join(' ') + "\n" +
                                  QString::fromUtf8(result.standardError.right(2000)))
                                     .toStdString());
    }
}

QStringList lavfi(const QString& video, const QString& audio) {
    // -nostdin keeps ffmpeg from reading the terminal, -y overwrites existing outputs, and only
    // errors are logged.
    QStringList arguments{"-nostdin", "-loglevel", "error", "-y"};
    // Each non-empty source becomes its own input in order. With both sources, the video is input
    // 0 and the sound input 1; with sound only, the sound is input 0.
    if (!video.isEmpty()) {
        arguments << "-f"
                  << "lavfi"
                  << "-i" << video;
    }
    if (!audio.isEmpty()) {
        arguments << "-f"
                  << "lavfi"
                  << "-i" << audio;
    }
    return arguments;
}

EngineClips make(const QString& folder) {
    const QDir dir(folder);
    EngineClips clips;
    const QString srt = dir.filePath("text.srt");
    QFile text(srt);
    if (!text.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write the subtitle file");
    }
    // Two cues, at 0.5–1.5 s and 2–3 s; the first carries italic tags.
    text.write("1\n00:00:00,500 --> 00:00:01,500\nFirst <i>line</i>\n\n"
               "2\n00:00:02,000 --> 00:00:03,000\nSecond line\n\n");
    text.close();

    const QString mkv = dir.filePath("clip.mkv");
    // The SRT is the third input, hence -map 2:s. -t 4 cuts the endless sources at four seconds.
    // At 25 frames a second, -g 25 puts a keyframe every second, with at most two B-frames in a
    // row.
    run("ffmpeg", lavfi("testsrc=size=320x240:rate=25", "sine=frequency=440:sample_rate=44100")
                      << "-i" << srt << "-t"
                      << "4"
                      << "-map"
                      << "0:v"
                      << "-map"
                      << "1:a"
                      << "-map"
                      << "2:s"
                      << "-c:v"
                      << "libx264"
                      << "-g"
                      << "25"
                      << "-bf"
                      << "2"
                      << "-pix_fmt"
                      << "yuv420p"
                      << "-c:a"
                      << "aac"
                      << "-c:s"
                      << "srt" << mkv);
    clips.mkv = mkv.toStdString();

    const QString m4a = dir.filePath("sound.m4a");
    run("ffmpeg", lavfi({}, "sine=frequency=660:sample_rate=48000") << "-t"
                                                                    << "3"
                                                                    << "-c:a"
                                                                    << "aac" << m4a);
    clips.m4a = m4a.toStdString();

    const QString mp4 = dir.filePath("silent.mp4");
    run("ffmpeg", lavfi("testsrc=size=320x240:rate=25", {}) << "-t"
                                                            << "3"
                                                            << "-c:v"
                                                            << "mpeg4"
                                                            << "-g"
                                                            << "25" << mp4);
    clips.videoOnlyMp4 = mp4.toStdString();

    const QString mpg = dir.filePath("title.mpg");
    // An 8-second DVD-compliant MPEG stream at the NTSC rate, 352x240, with sound.
    run("ffmpeg",
        lavfi("testsrc=size=352x240:rate=30000/1001", "sine=frequency=330:sample_rate=48000")
            << "-t"
            << "8"
            << "-target"
            << "ntsc-dvd"
            << "-s"
            << "352x240"
            << "-b:v"
            << "600k" << mpg);
    // A white bar as a sub-picture from 0.5 s to 6 s.
    const QString png = dir.filePath("bar.png");
    // A single black frame with a white bar; black is declared transparent below, so only the bar
    // shows.
    run("ffmpeg", lavfi("color=c=black:s=352x240,format=rgb24,drawbox=x=100:y=180:w=150:h=30:"
                        "color=white:t=fill",
                        {})
                      << "-frames:v"
                      << "1" << png);
    const QString xml = dir.filePath("bar.xml");
    QFile spu(xml);
    if (!spu.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write the sub-picture description");
    }
    spu.write(QStringLiteral("<subpictures><stream><spu start=\"00:00:00.50\" end=\"00:00:06.00\" "
                             "image=\"%1\" transparent=\"000000\"/></stream></subpictures>\n")
                  .arg(png)
                  .toUtf8());
    spu.close();
    // dvdauthor and spumux take the video format from the environment only.
    qputenv("VIDEO_FORMAT", "NTSC");
    QFile plain(mpg);
    if (!plain.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no title.mpg");
    }
    foundation::ProcessOptions options;
    options.standardInput = plain.readAll();
    // spumux reads the stream on standard input and writes the muxed stream to standard output,
    // which is saved as title_sub.mpg.
    const foundation::ProcessResult muxed = foundation::runProcess("spumux", {xml}, options);
    QFile withBar(dir.filePath("title_sub.mpg"));
    if (!muxed.succeeded() || !withBar.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("spumux failed");
    }
    withBar.write(muxed.standardOutput);
    withBar.close();
    const QString disc = dir.filePath("disc");
    // The first run adds the title to the disc folder. The second, with -T, writes the table of
    // contents and must come after it.
    run("dvdauthor", {"-o", disc, "-t", "-v", "ntsc+4:3", withBar.fileName()});
    run("dvdauthor", {"-o", disc, "-T"});
    clips.videoTs = QDir(disc).filePath("VIDEO_TS").toStdString();
    return clips;
}

} // namespace

// Both statics are built on the first call, the folder first so that it outlives the clips. If
// make throws, the next call tries again.
const EngineClips& engineClips() {
    static QTemporaryDir folder;
    static const EngineClips clips = make(folder.path());
    return clips;
}

} // namespace velmora::testing
