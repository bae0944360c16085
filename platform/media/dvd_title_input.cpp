#include "platform/media/dvd_title_input.h"

#include "platform/media/dvd_disc.h"
#include "platform/media/media_info.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmora::media {

namespace {

constexpr std::int64_t kSector = DVD_VIDEO_LB_LEN;
constexpr std::uint32_t kChunkSectors = 32;

// The program chain's 16 colours (0x00YYCrCb, studio range) as "rrggbb,..." in RGB.
std::string paletteText(const std::uint32_t (&colours)[16]) {
    std::string text;
    for (const std::uint32_t colour : colours) {
        const double y = 1.164 * (double((colour >> 16) & 0xFF) - 16);
        const double cr = double((colour >> 8) & 0xFF) - 128;
        const double cb = double(colour & 0xFF) - 128;
        auto channel = [](double value) {
            return static_cast<unsigned>(std::clamp(std::lround(value), 0L, 255L));
        };
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", channel(y + 1.596 * cr),
                      channel(y - 0.813 * cr - 0.391 * cb), channel(y + 2.018 * cb));
        text += (text.empty() ? "" : ",") + std::string(hex);
    }
    return text;
}

} // namespace

struct DvdTitleInput::Impl {
    std::unique_ptr<DvdDisc> disc;
    dvd_file_t* file = nullptr;
    std::vector<SectorRange> cells;
    std::int64_t totalSectors = 0;
    std::int64_t position = 0; // bytes into the title's cells, end to end
    std::vector<unsigned char> chunk;
    std::int64_t chunkStart = -1; // first sector of the chunk, counted like position
    std::int64_t chunkSectors = 0;
    bool scrambled = false;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    double seconds = 0.0;
    std::string palette;
    std::vector<Timeline::Piece> pieces;

    ~Impl() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (file)
            DVDCloseFile(file);
    }

    // Loads the chunk holding the title sector; NO at a read failure.
    bool load(std::int64_t sector) {
        std::int64_t base = 0;
        for (const SectorRange& cell : cells) {
            const std::int64_t length = std::int64_t(cell.last) - cell.first + 1;
            if (sector < base + length) {
                const std::int64_t offset = sector - base;
                const auto count = static_cast<std::size_t>(
                    std::min<std::int64_t>(kChunkSectors, length - offset));
                chunk.resize(count * kSector);
                const ssize_t got =
                    DVDReadBlocks(file, static_cast<int>(cell.first + offset), count, chunk.data());
                if (got <= 0)
                    return false;
                for (ssize_t i = 0; i < got; ++i)
                    if (isScrambledSector(chunk.data() + i * kSector)) {
                        scrambled = true;
                        return false;
                    }
                chunkStart = sector;
                chunkSectors = got;
                return true;
            }
            base += length;
        }
        return false;
    }

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<Impl*>(opaque);
        int done = 0;
        while (done < size && self->position < self->totalSectors * kSector) {
            const std::int64_t sector = self->position / kSector;
            if (sector < self->chunkStart || sector >= self->chunkStart + self->chunkSectors) {
                if (!self->load(sector))
                    break;
            }
            const std::int64_t offset = self->position - self->chunkStart * kSector;
            const std::int64_t available = self->chunkSectors * kSector - offset;
            const int n = static_cast<int>(std::min<std::int64_t>(available, size - done));
            std::memcpy(buffer + done, self->chunk.data() + offset, static_cast<std::size_t>(n));
            done += n;
            self->position += n;
        }
        if (done > 0)
            return done;
        return self->position >= self->totalSectors * kSector ? AVERROR_EOF : AVERROR(EIO);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        const std::int64_t size = self->totalSectors * kSector;
        std::int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->position + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (target < 0 || target > size)
            return AVERROR(EINVAL);
        self->position = target;
        return target;
    }
};

DvdTitleInput::DvdTitleInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DvdTitleInput::~DvdTitleInput() = default;

std::unique_ptr<DvdTitleInput> DvdTitleInput::open(const std::string& ifoPath, int titleNumber,
                                                   std::string* error) {
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const std::optional<IfoPath> path = parseIfoPath(ifoPath);
    if (!path)
        return fail("not a title-set information file");
    auto impl = std::make_unique<Impl>();
    impl->disc = DvdDisc::open(path->folder);
    if (!impl->disc)
        return fail("no readable disc in the folder");
    const IfoHandle vts = impl->disc->openTitleSet(path->titleSet);
    if (!vts)
        return fail("the title set cannot be read");
    for (const DvdTitle& title : impl->disc->titlesOf(path->titleSet, vts.get()))
        if (title.number == titleNumber) {
            impl->cells = title.cells;
            impl->seconds = title.seconds;
            impl->palette = paletteText(title.pgc->palette);
        }
    for (const SectorRange& cell : impl->cells)
        impl->totalSectors += std::int64_t(cell.last) - cell.first + 1;
    if (impl->totalSectors == 0)
        return fail("the title set has no such title");
    if (impl->disc->isScrambled(path->titleSet, impl->cells))
        return fail(kEncryptedDiscMessage);
    impl->file = DVDOpenFile(impl->disc->reader(), path->titleSet, DVD_READ_TITLE_VOBS);
    if (!impl->file)
        return fail("the title's video files cannot be opened");

    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return fail("out of memory");
    impl->io =
        avio_alloc_context(buffer, kBufferSize, 0, impl.get(), &Impl::read, nullptr, &Impl::seek);
    if (!impl->io) {
        av_free(buffer);
        return fail("out of memory");
    }
    impl->format = avformat_alloc_context();
    if (!impl->format)
        return fail("out of memory");
    impl->format->pb = impl->io;
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&impl->format, nullptr, av_find_input_format("mpeg"), nullptr) < 0)
        return fail(impl->scrambled ? kEncryptedDiscMessage : "the title cannot be demuxed");
    if (avformat_find_stream_info(impl->format, nullptr) < 0)
        return fail(impl->scrambled ? kEncryptedDiscMessage : "the title's streams cannot be read");
    return std::unique_ptr<DvdTitleInput>(new DvdTitleInput(std::move(impl)));
}

AVFormatContext* DvdTitleInput::format() const {
    return impl_->format;
}
double DvdTitleInput::seconds() const {
    return impl_->seconds;
}
std::vector<Timeline::Piece> DvdTitleInput::pieces() const {
    return impl_->pieces;
}
std::string DvdTitleInput::subtitlePalette() const {
    return impl_->palette;
}

} // namespace velmora::media
