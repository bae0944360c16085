/*
 * Makes media files for the device tests. makeMp3 first writes a run of identical MPEG frames,
 * then reopens the file with TagLib to add an ID3v2 tag. makeMp4 asks ffmpeg for a real short
 * movie or song when the sample type is "avc1" or "mp4a". For any other type it writes a minimal
 * MPEG-4 file by hand, built with the box helper, that carries only that sample description.
 */
#include "device_fixture.h"

#include "platform/foundation/process.h"

#include <QStringList>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <fstream>
#include <vector>

namespace velmora::testing {

bool makeMp3(const std::string& path, const Mp3Tags& tags, int frames) {
    {
        // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
        std::ofstream out(path, std::ios::binary);
        // The frame is the 4-byte header followed by zeros. With the default of 40 frames the file
        // holds 16,680 bytes, about a second of audio at 1152 samples a frame.
        std::vector<char> frame(417, '\0');
        frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
        for (int i = 0; i < frames; ++i)
            out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        if (!out)
            return false;
    }
    // The stream's scope has closed by now, so its bytes are flushed before TagLib reads the file.
    TagLib::MPEG::File file(path.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle(TagLib::String(tags.title, TagLib::String::UTF8));
    tag->setArtist(TagLib::String(tags.artist, TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(tags.album, TagLib::String::UTF8));
    tag->setGenre(TagLib::String(tags.genre, TagLib::String::UTF8));
    tag->setComment(TagLib::String(tags.comment, TagLib::String::UTF8));
    tag->setYear(static_cast<unsigned>(tags.year));
    tag->setTrack(static_cast<unsigned>(tags.track));
    // An empty composer adds no TCOM frame at all, rather than an empty one.
    if (!tags.composer.empty()) {
        auto* composer = new TagLib::ID3v2::TextIdentificationFrame("TCOM", TagLib::String::UTF8);
        composer->setText(TagLib::String(tags.composer, TagLib::String::UTF8));
        tag->addFrame(composer);
    }
    if (tags.picture) {
        auto* pic = new TagLib::ID3v2::AttachedPictureFrame;
        pic->setMimeType("image/png");
        pic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        // The length of 20 covers the whole literal, including its embedded zero-free control
        // bytes.
        pic->setPicture(TagLib::ByteVector("\x89PNG\r\n\x1a\nfake picture", 20));
        tag->addFrame(pic);
    }
    return file.save(TagLib::MPEG::File::ID3v2);
}

namespace {

// The size is big-endian and counts the 8-byte header. For example, a 28-byte body gives a size of
// 36, written as 00 00 00 24.
std::string box(const char* type, const std::string& body) {
    const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(size >> shift));
    out.append(type, 4);
    return out + body;
}

} // namespace

bool makeMp4(const std::string& path, const char* sampleType) {
    // What a player plays is judged from the samples: these two are real, made by ffmpeg.
    const std::string type = sampleType;
    if (type == "avc1" || type == "mp4a") {
        const QStringList coding =
            type == "avc1"
                ? QStringList{"-f",       "lavfi",   "-i",         "testsrc2=s=160x120:r=25:d=0.4",
                              "-c:v",     "libx264", "-profile:v", "baseline",
                              "-pix_fmt", "yuv420p"}
                : QStringList{"-f", "lavfi", "-i", "sine=duration=0.4", "-c:a", "aac"};
        return foundation::runProcess(
                   "ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + coding +
                                 QStringList{"-f", "mp4", QString::fromStdString(path)})
            .succeeded();
    }
    // The stsd body is 4 bytes of version and flags, then an entry count of 1, then the one entry.
    const std::string entry = box(sampleType, std::string(28, '\0'));
    const std::string stsd = box("stsd", std::string("\0\0\0\0\0\0\0\x01", 8) + entry);
    const std::string moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", stsd)))));
    std::ofstream out(path, std::ios::binary);
    // The mdat filler comes before moov, and the result reflects only the stream's state after
    // both writes.
    out << box("ftyp", std::string("M4A \0\0\0\0M4A mp42", 16))
        << box("mdat", std::string(4000, '\x11')) << moov;
    return static_cast<bool>(out);
}

} // namespace velmora::testing
