/*
 * Learns what the media library needs from a file without changing it. TagLib reads the tags and
 * embedded pictures through a read-only stream, and the extension picks the category. The length
 * comes from decoding the file's streams. Copy protection is found by walking MPEG-4 box headers.
 * readTags feeds trackFromFile, which joins the tags with the file's own size and location into a
 * TrackInfo. The box walk reads headers only, jumping from box to box by their sizes, and inspects
 * the entries of each sample description box it reaches.
 */
#include "platform/medialibrary/media_file.h"

#include "platform/foundation/files.h"
#include "platform/media/stream_facts.h"
#include "platform/medialibrary/types.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace velmora::medialibrary {

namespace {

// to8Bit(true) yields UTF-8, which fromStdString decodes, so tags in any script keep their
// characters.
QString text(const TagLib::String& s) {
    return QString::fromStdString(s.to8Bit(true));
}

// The QByteArray holds its own copy of the bytes, so it outlives the TagLib file they came from.
QByteArray bytes(const TagLib::ByteVector& v) {
    return QByteArray(v.data(), static_cast<qsizetype>(v.size()));
}

// Only ID3v2 APIC frames of MP3, the MP4 "covr" item and FLAC picture blocks are read; any other
// format adds nothing, and pictures are appended in the tag's own order.
void readPictures(TagLib::File* file, QList<QByteArray>& out) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag()) {
            for (auto* frame : mpeg->ID3v2Tag()->frameList("APIC"))
                if (auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                    out.append(bytes(pic->picture()));
        }
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->tag() && mp4->tag()->contains("covr"))
            for (const auto& art : mp4->tag()->item("covr").toCoverArtList())
                out.append(bytes(art.data()));
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        for (auto* pic : flac->pictureList())
            out.append(bytes(pic->data()));
    }
}

QString extension(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

// size counts the header, so start + size is where the next sibling box begins.
struct Box {
    quint64 start = 0;
    quint64 size = 0; // header included
    quint32 header = 8;
    std::array<char, 4> type{};
};

// Reads the header at offset at, bounded by end. A 32-bit size of 1 means a 64-bit size follows
// and the header is 16 bytes. A size of 0 means the box runs to end: at 100 with end 1000 gives
// size 900. A box shorter than its header or overrunning end is refused, so every accepted box
// moves the walk forward by at least 8 bytes.
bool readBox(QFile& file, quint64 at, quint64 end, Box* box) {
    if (at + 8 > end || !file.seek(static_cast<qint64>(at)))
        return false;
    uchar head[16];
    if (file.read(reinterpret_cast<char*>(head), 8) != 8)
        return false;
    box->start = at;
    box->size = qFromBigEndian<quint32>(head);
    box->header = 8;
    std::copy(head + 4, head + 8, box->type.begin());
    if (box->size == 1) {
        if (file.read(reinterpret_cast<char*>(head + 8), 8) != 8)
            return false;
        box->size = qFromBigEndian<quint64>(head + 8);
        box->header = 16;
    } else if (box->size == 0) {
        box->size = end - at;
    }
    return box->size >= box->header && box->size <= end - at;
}

bool is(const Box& box, const char* type) {
    return std::equal(box.type.begin(), box.type.end(), type);
}

// Walks moov/trak/mdia/minf/stbl down to the sample descriptions. A hostile file of many
// tiny boxes costs at most `budget` header reads.
bool hasProtectedEntry(QFile& file, quint64 from, quint64 end, int depth, int& budget) {
    // containers[depth] is the one box type entered at each level, so "moov" is only followed at
    // the top and "stbl" only at depth 4.
    static const char* const containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    Box box;
    for (quint64 at = from; depth < 8 && budget-- > 0 && readBox(file, at, end, &box);
         at += box.size) {
        const quint64 body = box.start + box.header;
        if (is(box, "stsd")) {
            // version and flags, entry count, then one box per entry
            Box entry;
            // body + 8 skips 4 bytes of version and flags and the 4-byte entry count; each entry
            // header read spends budget as well.
            for (quint64 e = body + 8;
                 budget-- > 0 && readBox(file, e, box.start + box.size, &entry); e += entry.size)
                if (is(entry, "drms") || is(entry, "drmi"))
                    return true;
        } else if (depth < static_cast<int>(std::size(containers)) && is(box, containers[depth])) {
            // budget is shared by reference, so every level of the walk draws on the same count.
            if (hasProtectedEntry(file, body, box.start + box.size, depth + 1, budget))
                return true;
        }
    }
    return false;
}

} // namespace

FileTags readTags(const QString& path) {
    FileTags tags;
    // Read-only: a file opened for writing counts as written for whoever watches it, and a
    // source is never ours to change.
    TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
    if (!stream.isOpen())
        return tags;
    // A null FileRef means TagLib found no reader for the stream; the tags then stay empty,
    // pictures included.
    TagLib::FileRef ref(&stream);
    if (ref.isNull())
        return tags;
    if (TagLib::Tag* tag = ref.tag()) {
        tags.title = text(tag->title());
        tags.artist = text(tag->artist());
        tags.album = text(tag->album());
        tags.genre = text(tag->genre());
        tags.comment = text(tag->comment());
        tags.year = static_cast<int>(tag->year());
        tags.trackNumber = static_cast<int>(tag->track());
        // Composer, album artist, compilation and disc are not in the basic Tag interface, so they
        // come from the property map, first value of each key.
        const TagLib::PropertyMap props = ref.file()->properties();
        const auto first = [&](const char* key) {
            return props.contains(key) && !props[key].isEmpty() ? text(props[key].front())
                                                                : QString();
        };
        tags.composer = first("COMPOSER");
        tags.albumArtist = first("ALBUMARTIST");
        // "1" gives true; a missing or non-numeric value parses as 0 and gives false.
        tags.compilation = first("COMPILATION").toInt() > 0;
        // "1" or "1/2", as the tag formats write it.
        tags.discNumber = first("DISCNUMBER").section('/', 0, 0).trimmed().toInt();
    }
    // Pictures are read even when the file has no tag object.
    readPictures(ref.file(), tags.artworks);
    return tags;
}

TrackInfo trackFromFile(const QString& path) {
    const QFileInfo file(path);
    const FileTags tags = readTags(path);
    TrackInfo info;
    // An untitled file is named by everything but its last extension: "Live.Take.mp3" gives
    // "Live.Take".
    info.name = tags.title.isEmpty() ? file.completeBaseName() : tags.title;
    info.artist = tags.artist;
    info.album = tags.album;
    info.composer = tags.composer;
    info.genre = tags.genre;
    // The comment tag fills both description and comment.
    info.description = tags.comment;
    info.comment = tags.comment;
    info.albumArtist = tags.albumArtist;
    info.compilation = tags.compilation;
    info.discNumber = tags.discNumber;
    info.year = tags.year;
    info.trackNumber = tags.trackNumber;
    // The tags' reader guesses a VBR MP3's length from its first frame and knows a movie only by
    // its sound: the length stored is the one the streams decode to.
    info.durationMs =
        std::max<qint64>(media::decodedLengthMs(QFile::encodeName(path).toStdString()), 0);
    // A negative decoded length is stored as 0, and the shown time is formatted from the stored
    // value.
    info.time = formatTime(info.durationMs);
    info.artworks = tags.artworks;
    info.size = file.size();
    // The location is absolute whatever form path was given in.
    info.location = file.absoluteFilePath();
    return info;
}

QString kindForFile(const QString& path) {
    // Music is tested first, then video, then books, so each extension falls in one category:
    // "m4b" is a book while "mp4" is a movie.
    static const QStringList music = {"mp3", "m4a", "m4p", "aac", "wav", "aif", "aiff", "flac"};
    static const QStringList books = {"m4b", "epub", "pdf"};
    const QString ext = extension(path);
    if (music.contains(ext))
        return kMusic;
    if (isVideoFile(path))
        return kMovies;
    if (books.contains(ext))
        return kBooks;
    return {};
}

bool isVideoFile(const QString& path) {
    static const QStringList video = {"mp4", "m4v", "mov"};
    return video.contains(extension(path));
}

bool isDocumentBook(const QString& path) {
    const QString ext = extension(path);
    return ext == QLatin1String("epub") || ext == QLatin1String("pdf");
}

bool isMpeg4Name(const QString& path) {
    static const QStringList mpeg4 = {"m4a", "m4b", "m4p", "mp4", "m4v", "mov"};
    return mpeg4.contains(extension(path));
}

bool isProtectedFile(const QString& path) {
    if (!isMpeg4Name(path))
        return false;
    // Only MPEG-4 names are opened and walked; any other name answers false at once.
    return hasProtectedSampleEntry(path);
}

bool hasProtectedSampleEntry(const QString& path) {
    // A pipe named like a movie would hold a plain open until something writes to it.
    const int fd = foundation::openRegularFile(path);
    QFile file;
    // Once open succeeds QFile owns the descriptor and closes it; when open fails the descriptor
    // is closed here.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // At most 100000 header reads over the whole walk, however deep or wide the boxes go.
    int budget = 100000;
    return hasProtectedEntry(file, 0, static_cast<quint64>(file.size()), 0, budget);
}

} // namespace velmora::medialibrary
