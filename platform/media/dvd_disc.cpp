/*
 * Opens a DVD's VIDEO_TS folder through libdvdread and reads from it what a title needs to be
 * played: its cells of the first angle, its length, which sound and subpicture streams it carries
 * and whether its sectors are scrambled. DvdDisc::open first screens the folder for files that
 * would hang or crash the library, then keeps the reader and the video manager information for the
 * object's life. openTitleSet, titlesOf and describeTitle then work on one title set at a time,
 * while the probes read a few sectors of the cells directly. Stream IDs are built the way the MPEG
 * program stream demuxer numbers them, so declared and found streams compare by number.
 */
#include "platform/media/dvd_disc.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/media/disc_folder.h"
#include "platform/media/media_info.h"
#include "platform/media/wide_path.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::media {

namespace {

// Two decimal digits packed in one byte: 0x59 gives 5 * 10 + 9 = 59.
int bcd(std::uint8_t value) {
    return (value >> 4) * 10 + (value & 0x0F);
}

// The two top bits of frame_u pick the rate and are masked off the frame count: value 1 counts 25
// frames a second, any other value is taken as NTSC. For example, NTSC 00:01:00 with 0 frames
// gives (60 * 30 + 0) * 1001 / 30000 = 60.06 s.
double seconds(const dvd_time_t& time) {
    const double fields = bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second);
    const int frames = bcd(time.frame_u & 0x3F);
    if (((time.frame_u >> 6) & 3) == 1)
        return fields + frames / 25.0;
    // NTSC times count frames at a nominal 30 per second, which really last 1001/30000 s.
    return (fields * 30 + frames) * 1001.0 / 30000.0;
}

// Only errors and warnings reach the application log; vsnprintf cuts longer messages to 511 bytes.
void logLibraryMessage(void*, dvd_logger_level_t level, const char* format, va_list args) {
    if (level != DVD_LOGGER_LEVEL_ERROR && level != DVD_LOGGER_LEVEL_WARN)
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    foundation::logMessage(QStringLiteral("dvdread: %1").arg(QString::fromUtf8(line)));
}

const dvd_logger_cb kLogger{logLibraryMessage};

// The two bytes of the code are read as two characters, high byte first; the result is empty
// unless std::isalpha accepts both.
std::wstring languageOf(std::uint16_t code) {
    const char first = static_cast<char>(code >> 8), second = static_cast<char>(code & 0xFF);
    if (!std::isalpha(static_cast<unsigned char>(first)) ||
        !std::isalpha(static_cast<unsigned char>(second)))
        return {};
    return {static_cast<wchar_t>(first), static_cast<wchar_t>(second)};
}

// Cells of the title's first angle: inside an angle block only the block's first cell.
std::vector<SectorRange> firstAngleCells(const pgc_t* pgc) {
    std::vector<SectorRange> cells;
    if (!pgc->cell_playback)
        return cells;
    for (int i = 0; i < pgc->nr_of_cells; ++i) {
        const cell_playback_t& cell = pgc->cell_playback[i];
        // Cells of the other angles in a block are skipped, so the block plays once.
        if (cell.block_type == BLOCK_TYPE_ANGLE_BLOCK && cell.block_mode != BLOCK_MODE_FIRST_CELL)
            continue;
        // Such a cell is dropped because last - first + 1 on these unsigned fields would wrap
        // round.
        if (cell.last_sector < cell.first_sector)
            continue;
        // lastVobu is raised to at least the first sector, so it never points before the cell.
        cells.push_back({cell.first_sector, cell.last_sector,
                         std::max(cell.first_sector, cell.last_vobu_start_sector)});
    }
    return cells;
}

// Reads the bytes as a big-endian unsigned number: {0x01, 0x02} with 2 bytes gives 258.
std::uint32_t bigEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// libdvdread frees its title table twice when that table runs past the end of the file,
// so such a disc is refused before it sees it.
bool titleTableFits(const std::string& folder) {
    int fd = -1;
    const std::string own = videoTsFolder(folder);
    // Both spellings of the information file are tried, in the VIDEO_TS folder when there is one,
    // else in the folder itself.
    for (const char* name : {"/VIDEO_TS.IFO", "/video_ts.ifo"})
        if ((fd = foundation::openRegularFile(
                 QString::fromStdString((own.empty() ? folder : own) + name))) >= 0)
            break;
    if (fd < 0)
        return true; // libdvdread refuses it by itself
    const auto readAt = [fd](unsigned char* into, std::size_t size, off_t at) {
        return at >= 0 && ::pread(fd, into, size, at) == static_cast<ssize_t>(size);
    };
    unsigned char head[0xC8];
    unsigned char table[8];
    bool fits = readAt(head, sizeof head, 0);
    // The 4-byte number at 0xC4 of the header is taken as a sector number; multiplied by the
    // sector size, it gives the byte where the table starts. It is 0 when the header cannot be
    // read.
    const off_t at = fits ? static_cast<off_t>(bigEndian(head + 0xC4, 4)) * DVD_VIDEO_LB_LEN : 0;
    fits = fits && at > 0 && readAt(table, sizeof table, at);
    // The table's first two bytes give its title count, and bytes 4 to 7 give its last byte
    // counted from its start.
    const std::uint32_t titles = fits ? bigEndian(table, 2) : 0;
    const std::uint32_t lastByte = fits ? bigEndian(table + 4, 4) : 0;
    struct stat st {};
    // The table must hold 1 to 99 titles, be long enough for an 8-byte head plus 12 bytes per
    // title, stay under 1 MiB and end inside the file. For example, 3 titles need a lastByte of at
    // least 43.
    fits = fits && titles >= 1 && titles <= 99 && lastByte + 1 >= 8 + titles * 12 &&
           lastByte < (1u << 20) && ::fstat(fd, &st) == 0 &&
           st.st_size >= at + static_cast<off_t>(lastByte) + 1;
    ::close(fd);
    return fits;
}

// Changes byte by byte with std::toupper, so only letters of the current C locale are affected.
std::string upperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// libdvdread opens the disc's files blocking: a pipe or a device node among them would hang
// it for good, so the first such file's name is returned before it is given the folder.
std::optional<std::string> irregularDiscFile(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // It looks in the folder, its VIDEO_TS folder, and beside a folder itself named VIDEO_TS.
    std::vector<fs::path> places{fs::path(folder)};
    const std::string own = videoTsFolder(folder);
    // When the folder is itself the VIDEO_TS folder, its parent is searched as well; otherwise its
    // VIDEO_TS child is.
    if (!own.empty() && fs::path(own) == places[0])
        places.push_back(places[0].parent_path());
    else if (!own.empty())
        places.push_back(own);
    for (const fs::path& place : places)
        for (const fs::directory_entry& entry : fs::directory_iterator(place, error)) {
            // Endings are compared upper-cased, so "vts_01_1.vob" is checked like "VTS_01_1.VOB".
            const std::string name = upperCase(entry.path().filename().string());
            const std::string ending = name.size() > 4 ? name.substr(name.size() - 4) : "";
            if (ending != ".IFO" && ending != ".BUP" && ending != ".VOB")
                continue;
            // fs::status follows symbolic links, so a link to a pipe is caught, while an entry
            // that does not exist, such as a dangling link, is passed over.
            const fs::file_status status = fs::status(entry.path(), error);
            if (fs::exists(status) && !fs::is_regular_file(status))
                return entry.path().filename().string();
        }
    return std::nullopt;
}

} // namespace

// Accepts only a 12-character name of the form "VTS_NN_0.IFO", in any case. For example,
// "/media/d/vts_03_0.ifo" gives folder "/media/d" and title set 3. A bare name gets folder ".", a
// name under the root gets "/", and set 00 is refused.
std::optional<IfoPath> parseIfoPath(const std::string& utf8Path) {
    const auto slash = utf8Path.rfind('/');
    const std::string name = slash == std::string::npos ? utf8Path : utf8Path.substr(slash + 1);
    const std::string upper = upperCase(name);
    if (upper.size() != 12 || upper.compare(0, 4, "VTS_") != 0 ||
        upper.compare(6, 6, "_0.IFO") != 0 || !std::isdigit(static_cast<unsigned char>(upper[4])) ||
        !std::isdigit(static_cast<unsigned char>(upper[5])))
        return std::nullopt;
    IfoPath path;
    path.titleSet = (upper[4] - '0') * 10 + (upper[5] - '0');
    path.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : utf8Path.substr(0, slash);
    if (path.titleSet < 1)
        return std::nullopt;
    return path;
}

// Both checks run before libdvdread sees the folder: the first keeps it from blocking on a pipe or
// device, the second keeps a short title table away from it. Only the first check fills error.
// Title set 0 is the video manager, whose header and title table later calls use without checking
// again.
std::unique_ptr<DvdDisc> DvdDisc::open(const std::string& folder, std::string* error) {
    if (const std::optional<std::string> name = irregularDiscFile(folder)) {
        if (error)
            *error = "the disc's file " + *name + " is not a regular file";
        return nullptr;
    }
    if (!titleTableFits(folder))
        return nullptr;
    // The object exists before DVDOpen2, so any later refusal closes the reader through the
    // destructor.
    std::unique_ptr<DvdDisc> disc(new DvdDisc);
    disc->reader_ = DVDOpen2(nullptr, &kLogger, folder.c_str());
    if (!disc->reader_)
        return nullptr;
    disc->vmg_.reset(ifoOpen(disc->reader_, 0));
    if (!disc->vmg_ || !disc->vmg_->tt_srpt || !disc->vmg_->vmgi_mat)
        return nullptr;
    return disc;
}

// The IFO handle is closed before the reader it was opened from.
DvdDisc::~DvdDisc() {
    vmg_.reset();
    if (reader_)
        DVDClose(reader_);
}

// vmgi_mat cannot be null here, because open refuses a disc without it.
int DvdDisc::titleSetCount() const {
    return vmg_->vmgi_mat->vmg_nr_of_title_sets;
}

// A set missing any of the three tables that titlesOf and describeTitle follow is refused, so
// those callers dereference them freely.
IfoHandle DvdDisc::openTitleSet(int titleSet) const {
    if (titleSet < 1 || titleSet > 99)
        return nullptr;
    IfoHandle vts(ifoOpen(reader_, titleSet));
    if (!vts || !vts->vtsi_mat || !vts->vts_ptt_srpt || !vts->vts_pgcit)
        return nullptr;
    return vts;
}

// Each entry of the disc's title table in this set leads on through two 1-based indexes: vts_ttn
// picks the set's part-of-title unit, and its first part's pgcn picks the program chain. Entries
// with an index out of range or a null table are skipped, so the list can be shorter than the
// table. Each title keeps the disc's own number, n + 1.
std::vector<DvdTitle> DvdDisc::titlesOf(int titleSet, const ifo_handle_t* vts) const {
    std::vector<DvdTitle> titles;
    const tt_srpt_t* table = vmg_->tt_srpt;
    if (!table->title)
        return titles;
    for (int n = 0; n < table->nr_of_srpts; ++n) {
        const title_info_t& entry = table->title[n];
        if (entry.title_set_nr != titleSet)
            continue;
        const int ttn = entry.vts_ttn;
        if (ttn < 1 || ttn > vts->vts_ptt_srpt->nr_of_srpts || !vts->vts_ptt_srpt->title)
            continue;
        const ttu_t& unit = vts->vts_ptt_srpt->title[ttn - 1];
        if (unit.nr_of_ptts < 1 || !unit.ptt)
            continue;
        const int pgcn = unit.ptt[0].pgcn;
        if (pgcn < 1 || pgcn > vts->vts_pgcit->nr_of_pgci_srp || !vts->vts_pgcit->pgci_srp)
            continue;
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc;
        if (!pgc)
            continue;
        DvdTitle title;
        title.number = n + 1;
        title.seconds = seconds(pgc->playback_time);
        title.pgc = pgc;
        title.cells = firstAngleCells(pgc);
        titles.push_back(std::move(title));
    }
    return titles;
}

// Takes the first packet to start at byte 14, right after a pack header without stuffing; its
// stream ID is byte 17 and its flags byte is byte 20. Padding and navigation packets never count.
bool isScrambledSector(const unsigned char* p) {
    // A pack header, then a packet start code of video, audio or private stream 1, whose
    // scrambling-control bits are set.
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA)
        return false;
    if (p[14] != 0 || p[15] != 0 || p[16] != 1)
        return false;
    const unsigned char stream = p[17];
    const bool media = stream == 0xBD || (stream >= 0xC0 && stream <= 0xEF);
    return media && (p[20] & 0x30) != 0;
}

namespace {

// The demuxer's IDs of the sound packets in a pack: the substream of private stream 1 (AC-3,
// DTS, LPCM) or 0x1C0 + n for MPEG audio stream n.
void addSoundStreamsOf(const unsigned char* p, std::set<std::uint32_t>& ids) {
    // Only an MPEG-2 pack header passes the test on byte 4; the low three bits of byte 13 count
    // the stuffing bytes before the first packet.
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA || (p[4] & 0xC0) != 0x40)
        return;
    std::size_t at = 14 + (p[13] & 7u);
    // Walks packet after packet while a start code is found and the header bytes read stay inside
    // the sector; padding or any other layout ends the walk.
    while (at + 9 < DVD_VIDEO_LB_LEN && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) {
        const unsigned stream = p[at + 3];
        const std::size_t substream = at + 9 + p[at + 8];
        // Only packets not marked scrambled are looked into; the substream byte follows the PES
        // header, whose length is byte 8.
        if (stream == 0xBD && substream < DVD_VIDEO_LB_LEN && (p[at + 6] & 0x30) == 0) {
            const unsigned n = p[substream];
            // These are the ranges describeTitle uses for AC-3 (0x80), DTS (0x88) and LPCM (0xA0),
            // so subpicture substreams are ignored.
            if ((n >= 0x80 && n <= 0x8F) || (n >= 0xA0 && n <= 0xA7))
                ids.insert(n);
        } else if (stream >= 0xC0 && stream <= 0xDF) {
            // MPEG audio stream 0xC2 is recorded as 0x1C2, the ID describeTitle gives it.
            ids.insert(0x100 + stream);
        }
        // A packet's length field, plus its 6 bytes of start code and length, leads to the next
        // packet.
        at += 6 + (std::size_t(p[at + 4]) << 8 | p[at + 5]);
    }
}

} // namespace

// Stops reading once every wanted ID is found; extra IDs found along the way stay in the result
// without affecting the std::includes test.
std::set<std::uint32_t> DvdDisc::soundStreamsIn(int titleSet, const std::vector<SectorRange>& cells,
                                                const std::set<std::uint32_t>& wanted) const {
    std::set<std::uint32_t> found;
    if (wanted.empty())
        return found;
    dvd_file_t* file = DVDOpenFile(reader_, titleSet, DVD_READ_TITLE_VOBS);
    if (!file)
        return found;
    // Each stream of a cell has packets in its first VOBU, which lasts at most a second: a
    // cell's first megabyte holds them; a stream missing from every cell costs the budget.
    constexpr std::uint32_t kChunk = 32, kPerCell = 512, kBudget = 2048;
    std::vector<unsigned char> buffer(kChunk * DVD_VIDEO_LB_LEN);
    std::uint32_t spent = 0;
    const auto allFound = [&] {
        return std::includes(found.begin(), found.end(), wanted.begin(), wanted.end());
    };
    // For example, with ten 2000-sector cells and a stream that is never found, the first four
    // cells use 512 sectors each and exhaust the 2048-sector budget, so the rest are not read.
    for (const SectorRange& cell : cells) {
        const std::uint32_t length = std::min(kPerCell, cell.last - cell.first + 1);
        for (std::uint32_t at = 0; at < length && spent < kBudget && !allFound(); at += kChunk) {
            // The last read of a cell is clipped to the cell's remaining sectors and to what is
            // left of the budget.
            const std::uint32_t count = std::min({kChunk, length - at, kBudget - spent});
            const ssize_t got =
                DVDReadBlocks(file, static_cast<int>(cell.first + at), count, buffer.data());
            // A failed read ends only this cell; the next cell is still tried.
            if (got <= 0)
                break;
            spent += count;
            for (ssize_t i = 0; i < got; ++i)
                addSoundStreamsOf(buffer.data() + i * DVD_VIDEO_LB_LEN, found);
        }
    }
    DVDCloseFile(file);
    return found;
}

// Only the first four sectors of each cell are read; an unopenable file or a failed read counts as
// not scrambled.
bool DvdDisc::isScrambled(int titleSet, const std::vector<SectorRange>& cells) const {
    dvd_file_t* file = DVDOpenFile(reader_, titleSet, DVD_READ_TITLE_VOBS);
    if (!file)
        return false;
    constexpr std::uint32_t kProbe = 4; // past the navigation pack to the first media packs
    std::vector<unsigned char> buffer(kProbe * DVD_VIDEO_LB_LEN);
    bool scrambled = false;
    for (const SectorRange& cell : cells) {
        const std::uint32_t count = std::min(kProbe, cell.last - cell.first + 1);
        const ssize_t got = DVDReadBlocks(file, static_cast<int>(cell.first), count, buffer.data());
        for (ssize_t i = 0; i < got && !scrambled; ++i)
            scrambled = isScrambledSector(buffer.data() + i * DVD_VIDEO_LB_LEN);
        if (scrambled)
            break;
    }
    DVDCloseFile(file);
    return scrambled;
}

// The video is always the single stream 0x1E0, lasting the title's length.
ProgramInfo DvdDisc::describeTitle(int titleSet, const DvdTitle& title,
                                   const ifo_handle_t* vts) const {
    ProgramInfo program;
    program.id = static_cast<std::uint32_t>(title.number);
    const vtsi_mat_t* mat = vts->vtsi_mat;
    const pgc_t* pgc = title.pgc;
    program.video.push_back({0x1E0, 0, title.seconds, L"Video"});

    // The tables may say a stream is there that is not, or that one is missing that is there
    // (a VOB authored apart from them): what is offered is what the packets carry, matched by
    // number, never by place.
    std::vector<StreamInfo> declared;
    const int audioCount = std::min<int>(mat->nr_of_vts_audio_streams, 8);
    for (int i = 0; i < audioCount; ++i) {
        // When bit 15 of the chain's audio control is set, bits 8 to 10 give the stream number in
        // the VOBs; otherwise the declared index is used.
        const bool mapped = pgc->audio_control[i] & 0x8000;
        const int n = mapped ? (pgc->audio_control[i] >> 8) & 7 : i;
        const audio_attr_t& attr = mat->vts_audio_attr[i];
        std::uint32_t id = 0;
        std::wstring format;
        // Only the format codes handled here yield a stream; any other format is left out of the
        // program.
        switch (attr.audio_format) {
        case 0:
            id = 0x80 + n;
            format = L"AC3";
            break;
        case 2:
        case 3:
            id = 0x1C0 + n;
            format = L"MPEG";
            break;
        case 4:
            id = 0xA0 + n;
            format = L"LPCM";
            break;
        case 6:
            id = 0x88 + n;
            format = L"DTS";
            break;
        default:
            continue;
        }
        // For example, the second declared stream, AC-3 with channels field 5 and no language, is
        // labelled "Audio 2 AC3 6ch".
        const std::wstring channels = std::to_wstring(attr.channels + 1) + L"ch";
        // Without a language, the stream's number tells two of one codec and layout apart.
        std::wstring label = languageOf(attr.lang_code);
        if (label.empty())
            label = L"Audio " + std::to_wstring(i + 1);
        declared.push_back({id, 0, title.seconds, label + L" " + format + L" " + channels});
    }
    std::set<std::uint32_t> wanted;
    for (const StreamInfo& stream : declared)
        wanted.insert(stream.id);
    // Declared order is kept, but only for streams whose packets the probe found; if the VOBs
    // cannot be opened, every sound stream is dropped.
    const std::set<std::uint32_t> present = soundStreamsIn(titleSet, title.cells, wanted);
    for (StreamInfo& stream : declared)
        if (present.count(stream.id))
            program.audio.push_back(std::move(stream));

    const int subpictureCount = std::min<int>(mat->nr_of_vts_subp_streams, 32);
    for (int i = 0; i < subpictureCount; ++i) {
        // Bit 31 marks the stream available and bits 24 to 28 give its number, so stream 3 gets ID
        // 0x23; subpictures are not checked against packets.
        if (!(pgc->subp_control[i] & 0x80000000u))
            continue;
        const std::uint32_t n = (pgc->subp_control[i] >> 24) & 0x1F;
        const std::wstring language = languageOf(mat->vts_subp_attr[i].lang_code);
        program.subtitles.push_back(
            {0x20 + n, 0, title.seconds,
             language.empty() ? L"Subtitle " + std::to_wstring(i + 1) : language});
    }
    return program;
}

} // namespace velmora::media
