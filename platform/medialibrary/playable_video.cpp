/*
 * Decides whether a device model plays a file unchanged, and reads the MPEG-4 boxes of a file's
 * first video track to learn what it declares. playsAsIs first asks readStreamFacts about the
 * container and codecs, refusing sound the models do not decode and names that do not match the
 * container. Only for a picture does it call readVideoFacts, which walks moov, trak, mdia and stbl
 * with Reader. It then holds the result to the VideoLimits that videoLimitsFor derives. The first
 * failing test sets the optional reason and returns false.
 */
#include "platform/medialibrary/playable_video.h"

#include "platform/foundation/files.h"
#include "platform/media/stream_facts.h"
#include "platform/medialibrary/media_file.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

namespace velmora::medialibrary {

namespace {

// One box as found in the file: size covers header and body, and header is 8, or 16 when a 64-bit
// size follows the type.
struct Box {
    quint64 start = 0;
    quint64 size = 0;
    quint32 header = 8;
    QByteArray type;
    quint64 body() const { return start + header; }
    quint64 end() const { return start + size; }
};

class Reader {
public:
    explicit Reader(QFile& file) : file_(file) {}

    // A 32-bit size of 1 means a 64-bit size follows, making a 16-byte header; 0 means the box
    // runs to end. A header at 100 with size 24 gives body 108 and end 124. A size below the
    // header or past end is refused, so every caller stepping by size moves forward.
    bool box(quint64 at, quint64 end, Box* out) {
        // Each call spends one unit of the budget whether or not a box is found.
        if (budget_-- <= 0 || at + 8 > end)
            return false;
        const QByteArray head = bytes(at, 8);
        if (head.size() != 8)
            return false;
        out->start = at;
        out->size = qFromBigEndian<quint32>(head.constData());
        out->header = 8;
        out->type = head.mid(4, 4);
        if (out->size == 1) {
            const QByteArray large = bytes(at + 8, 8);
            if (large.size() != 8)
                return false;
            out->size = qFromBigEndian<quint64>(large.constData());
            out->header = 16;
        } else if (out->size == 0) {
            out->size = end - at;
        }
        return out->size >= out->header && out->size <= end - at;
    }

    // The first child of the given type, searched from..end.
    std::optional<Box> child(quint64 from, quint64 end, const char* type) {
        Box b;
        for (quint64 at = from; box(at, end, &b); at += b.size)
            if (b.type == type)
                return b;
        return std::nullopt;
    }

    // A failed seek gives an empty array and a short read a shorter one; u32 and u16 read 0 past
    // the end.
    QByteArray bytes(quint64 at, qint64 count) {
        if (!file_.seek(qint64(at)))
            return {};
        return file_.read(count);
    }

private:
    QFile& file_;
    int budget_ = 100000; // a hostile file of tiny boxes stops here
};

quint32 u32(const QByteArray& b, int at) {
    return b.size() >= at + 4 ? qFromBigEndian<quint32>(b.constData() + at) : 0;
}
quint16 u16(const QByteArray& b, int at) {
    return b.size() >= at + 2 ? qFromBigEndian<quint16>(b.constData() + at) : 0;
}

// Gives facts only for a track whose handler says "vide" and which has an stbl and a readable
// first sample entry. The timing, avcC and size boxes are optional and leave their fields 0.
std::optional<VideoFacts> videoTrack(Reader& r, const Box& trak) {
    const auto mdia = r.child(trak.body(), trak.end(), "mdia");
    if (!mdia)
        return std::nullopt;
    const auto hdlr = r.child(mdia->body(), mdia->end(), "hdlr");
    if (!hdlr || r.bytes(hdlr->body() + 8, 4) != "vide")
        return std::nullopt;
    VideoFacts facts;
    quint32 timescale = 0;
    if (const auto mdhd = r.child(mdia->body(), mdia->end(), "mdhd")) {
        const QByteArray head = r.bytes(mdhd->body(), 32);
        // After 4 bytes of version and flags, version 1 holds two 64-bit times and version 0 two
        // 32-bit ones, so the timescale is at 20 or at 12.
        timescale = head.isEmpty() ? 0 : u32(head, head.at(0) == 1 ? 20 : 12);
    }
    const auto minf = r.child(mdia->body(), mdia->end(), "minf");
    const auto stbl = minf ? r.child(minf->body(), minf->end(), "stbl") : std::nullopt;
    if (!stbl)
        return std::nullopt;
    const auto stsd = r.child(stbl->body(), stbl->end(), "stsd");
    Box entry;
    // The first sample entry follows the stsd version, flags and entry count, 8 bytes in all.
    if (!stsd || !r.box(stsd->body() + 8, stsd->end(), &entry))
        return std::nullopt;
    facts.codec = QString::fromLatin1(entry.type);
    // A visual sample entry: 24 bytes of fields, then width and height, 78 bytes in all.
    const QByteArray visual = r.bytes(entry.body(), 78);
    facts.width = u16(visual, 24);
    facts.height = u16(visual, 26);
    if (entry.type == "avc1" || entry.type == "avc3") {
        // avcC lies among the entry's children after its 78 bytes of visual fields; its bytes 1
        // and 3 are the profile and level.
        if (const auto avcC = r.child(entry.body() + 78, entry.end(), "avcC")) {
            const QByteArray config = r.bytes(avcC->body(), 4);
            if (config.size() == 4) {
                facts.profile = quint8(config.at(1));
                facts.level = quint8(config.at(3));
            }
        }
    }
    // Each stts entry is a sample count and a tick delta. With timescale 30000 and one entry of
    // 300 samples of 1001 ticks, ticks are 300300, the rate 300 * 30000 / 300300 ≈ 29.97 and the
    // length 10.01 seconds.
    if (const auto stts = r.child(stbl->body(), stbl->end(), "stts"); stts && timescale > 0) {
        const quint32 count = u32(r.bytes(stts->body() + 4, 4), 0);
        const QByteArray table =
            r.bytes(stts->body() + 8, qint64(std::min<quint32>(count, 1u << 20)) * 8);
        quint64 samples = 0, ticks = 0;
        for (int i = 0; i + 8 <= table.size(); i += 8) {
            samples += u32(table, i);
            ticks += quint64(u32(table, i)) * u32(table, i + 4);
        }
        if (ticks > 0) {
            facts.frameRate = double(samples) * timescale / double(ticks);
            facts.seconds = double(ticks) / timescale;
        }
    }
    if (const auto stsz = r.child(stbl->body(), stbl->end(), "stsz")) {
        const QByteArray head = r.bytes(stsz->body() + 4, 8);
        const quint32 size = u32(head, 0);
        const quint32 count = u32(head, 4);
        // A nonzero stsz sample size is shared by all samples; otherwise a per-sample table
        // follows at body + 12.
        if (size > 0) {
            facts.bytes = quint64(size) * count;
        } else {
            const QByteArray table =
                r.bytes(stsz->body() + 12, qint64(std::min<quint32>(count, 1u << 22)) * 4);
            for (int i = 0; i + 4 <= table.size(); i += 4)
                facts.bytes += u32(table, i);
        }
    }
    return facts;
}

} // namespace

// Keeps the 640x480 defaults unless the larger side exceeds 640 or the smaller 480; then the
// limits become that picture, landscape, at level 31 and 14000 kbit/s. So 1280x720 gives 1280x720
// at level 31, while 480x640 keeps the defaults.
VideoLimits videoLimitsFor(int width, int height) {
    VideoLimits limits;
    if (std::max(width, height) > limits.width || std::min(width, height) > limits.height) {
        limits.width = std::max(width, height);
        limits.height = std::min(width, height);
        limits.level = 31;
        limits.kbps = 14000;
    }
    return limits;
}

std::optional<VideoFacts> readVideoFacts(const QString& path) {
    const int fd = foundation::openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor itself; if it cannot be opened the
    // descriptor is closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    Reader r(file);
    const quint64 size = quint64(file.size());
    const auto moov = r.child(0, size, "moov");
    if (!moov)
        return std::nullopt;
    // An mvex box in moov marks movie fragments; it is set on whichever track is returned.
    const bool fragmented = r.child(moov->body(), moov->end(), "mvex").has_value();
    Box trak;
    for (quint64 at = moov->body(); r.box(at, moov->end(), &trak); at += trak.size)
        if (trak.type == "trak")
            if (auto facts = videoTrack(r, trak)) {
                facts->fragmented = fragmented;
                return facts;
            }
    return std::nullopt;
}

namespace {

bool isMpeg4(const media::StreamFacts& streams) {
    return streams.container.starts_with("mov,");
}

// The device files a track under its file's extension and picks the decoder by it, whatever
// the file holds: the container must be the one the name says.
bool namedAsItIs(const QString& path, const media::StreamFacts& streams) {
    if (isMpeg4(streams))
        return isMpeg4Name(path);
    const QString ext = QFileInfo(path).suffix().toLower();
    if (streams.container == "mp3")
        return ext == QLatin1String("mp3");
    if (streams.container == "wav")
        return ext == QLatin1String("wav");
    if (streams.container == "aiff")
        return ext == QLatin1String("aif") || ext == QLatin1String("aiff");
    return false;
}

// Dereferences the sound stream, so callers must check it is present first, as playsAsIs does.
// Containers not listed give false.
bool soundPlays(const media::StreamFacts& streams) {
    const media::CodedStream& sound = *streams.sound;
    const auto in = [](const std::string& value, std::initializer_list<const char*> list) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    if (streams.container == "mp3")
        return sound.codec == "mp3";
    if (isMpeg4(streams))
        return sound.codec == "alac" ||
               (sound.codec == "aac" && in(sound.profile, {"LC", "HE-AAC", "HE-AACv2"}));
    if (streams.container == "wav")
        return in(sound.codec, {"pcm_u8", "pcm_s16le", "pcm_s24le"});
    if (streams.container == "aiff")
        return in(sound.codec, {"pcm_s8", "pcm_s16be", "pcm_s24be", "pcm_s16le"});
    return false;
}

} // namespace

// The cheap tests on stream facts and the name come first; the box walk runs only for a picture. A
// file with sound and no picture returns true once its sound and name pass.
bool playsAsIs(const QString& path, const VideoLimits& limits, QString* why) {
    const auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const std::optional<media::StreamFacts> streams =
        media::readStreamFacts(QFile::encodeName(path).toStdString());
    if (!streams || (!streams->sound && !streams->picture))
        return refuse(QStringLiteral("it holds no sound or picture that can be read"));
    if (streams->sound && !soundPlays(*streams))
        return refuse(QStringLiteral("its sound is coded as \"%1\" in a \"%2\" file")
                          .arg(QString::fromStdString(streams->sound->codec),
                               QString::fromStdString(streams->container).section(',', 0, 0)));
    if (streams->picture && !isMpeg4(*streams))
        return refuse(QStringLiteral("its video is in a \"%1\" file")
                          .arg(QString::fromStdString(streams->container).section(',', 0, 0)));
    if (!namedAsItIs(path, *streams))
        return refuse(QStringLiteral("it is a \"%1\" file named \".%2\"")
                          .arg(QString::fromStdString(streams->container).section(',', 0, 0),
                               QFileInfo(path).suffix()));
    if (!streams->picture)
        return true;
    // MPEG-4 Visual plays in its Simple Profile only: B-frames and the other tools of Advanced
    // Simple stall the models' decoder.
    if (streams->picture->codec == "mpeg4" &&
        (streams->picture->profile != "Simple Profile" || streams->picture->bFrames))
        return refuse(QStringLiteral("its video is MPEG-4 Visual beyond the Simple Profile"));
    // Level, fragmenting and bit rate are not in the stream facts, so the boxes are read from the
    // file itself.
    const std::optional<VideoFacts> video = readVideoFacts(path);
    if (!video)
        return refuse(QStringLiteral("its video track cannot be read"));
    const bool h264 =
        video->codec == QLatin1String("avc1") || video->codec == QLatin1String("avc3");
    if (!h264 && video->codec != QLatin1String("mp4v"))
        return refuse(QStringLiteral("its video is coded as \"%1\"").arg(video->codec));
    // Its rate, length and size are in fragments the models do not read: they list it empty.
    if (video->fragmented)
        return refuse(QStringLiteral("its movie is written in fragments"));
    // Either way round: a portrait picture fits a landscape screen turned.
    const bool fits = (video->width <= limits.width && video->height <= limits.height) ||
                      (video->width <= limits.height && video->height <= limits.width);
    if (!fits)
        return refuse(QStringLiteral("its picture is %1x%2").arg(video->width).arg(video->height));
    // A rate a little over the limit is the rounding of 30000/1001.
    if (video->frameRate > limits.frameRate + 0.01)
        return refuse(QStringLiteral("it runs at %1 frames a second").arg(video->frameRate));
    if (h264 && video->profile != limits.profile)
        return refuse(QStringLiteral("its video is of H.264 profile %1").arg(video->profile));
    // Level is stored times ten, so 31 is reported as 3.1.
    if (h264 && video->level > limits.level)
        return refuse(QStringLiteral("its video is of H.264 level %1").arg(video->level / 10.0));
    // A stream may claim a level it breaks; the model decodes only what the level allows.
    const double kbps = video->seconds > 0 ? video->bytes * 8 / video->seconds / 1000 : 0;
    if (kbps > limits.kbps)
        return refuse(QStringLiteral("its video runs at %1 kbit/s").arg(qRound(kbps)));
    return true;
}

} // namespace velmora::medialibrary
