/*
 * Presents one DVD title to FFmpeg's MPEG program stream demuxer as a single byte stream: the
 * title's first-angle cells are read end to end through a custom AVIO context. Its read and seek
 * callbacks share Impl's position and a cache of up to 32 sectors. open checks the path, disc,
 * title set, title and scrambling in that order, opens the title-set VOBs, works out each cell's
 * times, and only then opens the demuxer. seek turns a time into a byte offset through those times
 * and the set's VOBU address map. Reads that meet a scrambled sector fail, and open reports that
 * as an encrypted disc.
 */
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
#include <optional>
#include <utility>

namespace velmora::media {

namespace {

constexpr std::int64_t kSector = DVD_VIDEO_LB_LEN;
constexpr std::uint32_t kChunkSectors = 32;

// The program chain's 16 colours (0x00YYCrCb, studio range) as "rrggbb,..." in RGB.
std::string paletteText(const std::uint32_t (&colours)[16]) {
    // Uses the BT.601 studio-range conversion, rounding and clamping each channel to 0..255. For
    // example, 0x00EB8080 gives Y = 1.164 * 219 ≈ 255 with no colour, hence "ffffff", and
    // 0x00108080 gives "000000".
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

// The presentation times (90 kHz) a VOBU's navigation pack gives: its first and its end.
std::optional<std::pair<std::uint32_t, std::uint32_t>> vobuTimes(const unsigned char* p) {
    // Pack header and system header, then private stream 2 holding the PCI (substream 0).
    constexpr int kPci = 0x2d;
    // Bytes 0x26 to 0x29 must be the start code of private stream 2 and byte 0x2c its substream 0;
    // otherwise the sector is not a navigation pack and nothing is returned.
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA || p[0x26] != 0 || p[0x27] != 0 ||
        p[0x28] != 1 || p[0x29] != 0xBF || p[0x2c] != 0)
        return std::nullopt;
    // Reads a big-endian 32-bit word.
    auto word = [p](int at) {
        return std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 |
               std::uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    return std::pair{word(kPci + 0x0c), word(kPci + 0x10)};
}

} // namespace

struct DvdTitleInput::Impl {
    std::unique_ptr<DvdDisc> disc;
    dvd_file_t* file = nullptr;
    std::vector<SectorRange> cells;
    std::int64_t totalSectors = 0;
    // Ranges over 0 to totalSectors * kSector; read and seek both move it.
    std::int64_t position = 0; // bytes into the title's cells, end to end
    std::vector<unsigned char> chunk;
    // The value -1 means no chunk is held, so every sector falls outside it and gets loaded.
    std::int64_t chunkStart = -1; // first sector of the chunk, counted like position
    std::int64_t chunkSectors = 0;
    // Set by load when it refuses a scrambled sector; open reads it to tell an encrypted disc from
    // other demuxer failures.
    bool scrambled = false;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    double seconds = 0.0;
    std::string palette;
    // Empty when any cell's navigation packs could not be read.
    std::vector<Timeline::Piece> pieces;
    // Kept open for its VOBU address map, which placeOf searches.
    IfoHandle vts;

    // The demuxer is closed first, since it reads through io. With a custom IO context it leaves
    // io alone, so the current buffer and the context are freed here.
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
        // For example, with cells of 100 and 50 sectors, title sector 120 lies 20 sectors into the
        // second cell, and min(32, 30) = 30 sectors are read from there. A chunk never spans two
        // cells.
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
                // A chunk with any scrambled sector is dropped whole, so the demuxer never
                // receives scrambled bytes.
                for (ssize_t i = 0; i < got; ++i)
                    if (isScrambledSector(chunk.data() + i * kSector)) {
                        scrambled = true;
                        return false;
                    }
                chunkStart = sector;
                // Fewer sectors than asked may arrive, and read copies only from those.
                chunkSectors = got;
                return true;
            }
            base += length;
        }
        return false;
    }

    // The sector is numbered within the VOB files, not within the title.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> timesAt(std::uint32_t sector) {
        unsigned char block[kSector];
        if (DVDReadBlocks(file, int(sector), 1, block) != 1)
            return std::nullopt;
        return vobuTimes(block);
    }

    // Each cell's times from the navigation packs of its first and last VOBU; none when a
    // pack cannot be read (the timeline then finds the cells' starts itself).
    void findPieces() {
        // Each piece holds the cell's own start and end plus its place on the title's timeline,
        // which begins at the first cell's start and then adds durations. For example, cells of
        // 0.5–10.5 s and 0.2–5.2 s give pieces (0.5, 10.5, 0.5) and (0.2, 5.2, 10.5).
        double at = 0;
        for (const SectorRange& cell : cells) {
            const auto first = timesAt(cell.first);
            const auto last = timesAt(cell.lastVobu);
            // One unreadable pack, or an end not after the start, empties the whole list rather
            // than leaving it partial.
            if (!first || !last || last->second <= first->first) {
                pieces.clear();
                return;
            }
            const double start = first->first / 90000.0, end = last->second / 90000.0;
            if (pieces.empty())
                at = start;
            pieces.push_back({start, end, at});
            at += end - start;
        }
    }

    // The title byte where the VOBU showing that time on the title's timeline starts, and
    // the cell it is in.
    std::pair<std::int64_t, std::size_t> placeOf(double seconds) {
        // Picks the last cell whose piece begins at or before the time, and base counts the
        // sectors of the cells passed; without pieces the first cell is used.
        std::int64_t base = 0;
        std::size_t k = 0;
        while (k + 1 < cells.size() && k + 1 < pieces.size() && pieces[k + 1].at <= seconds) {
            base += std::int64_t(cells[k].last) - cells[k].first + 1;
            ++k;
        }
        const SectorRange& cell = cells[k];
        std::uint32_t sector = cell.first;
        const vobu_admap_t* map = vts ? vts->vts_vobu_admap : nullptr;
        if (k < pieces.size() && map) {
            // Gives the time on the cell's own clock in 90 kHz ticks: 12 s, in a piece placed at
            // 10.5 that starts at 0.2, gives (12 - 10.5 + 0.2) * 90000 = 153000.
            const auto target =
                std::uint32_t(std::max(0.0, seconds - pieces[k].at + pieces[k].start) * 90000);
            const std::uint32_t* begin = map->vobu_start_sectors;
            // The map's 4-byte entries follow its header, and last_byte counts from the map's
            // start, hence the +1.
            const std::size_t count = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
            // The cell's VOBUs, searched by their start times for the last one not after it.
            const std::uint32_t* from = std::lower_bound(begin, begin + count, cell.first);
            const std::uint32_t* to = std::upper_bound(from, begin + count, cell.last);
            while (to - from > 1) {
                const std::uint32_t* middle = from + (to - from) / 2;
                const auto times = timesAt(*middle);
                // A pack that cannot be read counts as after the target, which moves the search
                // earlier.
                if (times && times->first <= target)
                    from = middle;
                else
                    to = middle;
            }
            // An empty range can leave from past the cell or at the map's end; then the cell's
            // first sector is kept.
            if (from < begin + count && *from <= cell.last)
                sector = *from;
        }
        // For example, 40 sectors into the second cell, after a 1000-sector first cell, gives
        // (1000 + 40) * 2048 = 2129920.
        return {(base + sector - cell.first) * kSector, k};
    }

    // Fills as much of the buffer as it can, loading chunks across cell boundaries. When a load
    // fails after some bytes were copied, the short count is returned and the failure shows on the
    // next call.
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
        // AVERROR_EOF is returned only at the title's end; a failed or refused load before it
        // gives EIO.
        return self->position >= self->totalSectors * kSector ? AVERROR_EOF : AVERROR(EIO);
    }

    // Moves only the position, so a cached chunk is reused when the new position falls inside it.
    // AVSEEK_FORCE is ignored, and AVSEEK_SIZE reports the title's length in bytes.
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
        // The end itself is a valid position; a read there returns AVERROR_EOF.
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
    std::string refusal;
    // DvdDisc::open names a reason only for an irregular file; other refusals get the general
    // message.
    impl->disc = DvdDisc::open(path->folder, &refusal);
    if (!impl->disc) {
        if (error)
            *error = refusal.empty() ? "no readable disc in the folder" : refusal;
        return nullptr;
    }
    impl->vts = impl->disc->openTitleSet(path->titleSet);
    if (!impl->vts)
        return fail("the title set cannot be read");
    // When a number appears twice the last match wins; no match leaves cells empty.
    for (const DvdTitle& title : impl->disc->titlesOf(path->titleSet, impl->vts.get()))
        if (title.number == titleNumber) {
            impl->cells = title.cells;
            impl->seconds = title.seconds;
            impl->palette = paletteText(title.pgc->palette);
        }
    for (const SectorRange& cell : impl->cells)
        impl->totalSectors += std::int64_t(cell.last) - cell.first + 1;
    // Covers both an unknown title number and a title whose cells add up to nothing.
    if (impl->totalSectors == 0)
        return fail("the title set has no such title");
    // Probed before the demuxer opens; scrambled packets met later by load give the same message
    // through impl->scrambled.
    if (impl->disc->isScrambled(path->titleSet, impl->cells))
        return fail(kEncryptedDiscMessage);
    impl->file = DVDOpenFile(impl->disc->reader(), path->titleSet, DVD_READ_TITLE_VOBS);
    if (!impl->file)
        return fail("the title's video files cannot be opened");
    // Runs before the demuxer opens; an empty result makes every seek land in the first cell.
    impl->findPieces();

    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return fail("out of memory");
    // The callbacks receive impl.get() and never write; Impl is owned alongside io for io's whole
    // life.
    impl->io =
        avio_alloc_context(buffer, kBufferSize, 0, impl.get(), &Impl::read, nullptr, &Impl::seek);
    if (!impl->io) {
        av_free(buffer);
        return fail("out of memory");
    }
    // From here on io belongs to impl, whose destructor frees it on every later failure.
    impl->format = avformat_alloc_context();
    if (!impl->format)
        return fail("out of memory");
    impl->format->pb = impl->io;
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The demuxer is forced to "mpeg" because the stream has no name to probe by; on failure
    // avformat_open_input frees the context and nulls impl->format.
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
// Seeks by byte on no particular stream (-1); the cell index is returned so the caller can match
// it to that cell's piece.
std::size_t DvdTitleInput::seek(double seconds) {
    const auto [byte, cell] = impl_->placeOf(seconds);
    av_seek_frame(impl_->format, -1, byte, AVSEEK_FLAG_BYTE);
    return cell;
}
std::string DvdTitleInput::subtitlePalette() const {
    return impl_->palette;
}

} // namespace velmora::media
