#pragma once
// The disc structures the IFO reader, the title analysis and the title input share: the
// disc opened from its VIDEO_TS folder and the titles of one title set.

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::media {

struct ProgramInfo;

struct IfoCloser {
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
using IfoHandle = std::unique_ptr<ifo_handle_t, IfoCloser>;

// "<folder>/VTS_NN_0.IFO" split into the folder and NN (1 to 99); nothing for another name.
struct IfoPath {
    std::string folder;
    int titleSet = 0;
};
std::optional<IfoPath> parseIfoPath(const std::string& utf8Path);

// A sector range of the title-set VOBs, first and last inclusive.
struct SectorRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t lastVobu = 0; // where the cell's last VOBU starts (its navigation pack)
};

struct DvdTitle {
    int number = 0;     // the disc's title number, from 1
    double seconds = 0; // the program chain's playback time
    const pgc_t* pgc = nullptr;
    std::vector<SectorRange> cells; // first angle, in playback order
};

class DvdDisc {
public:
    // The disc in a VIDEO_TS folder; null without a readable VIDEO_TS.IFO, or when one of its
    // files is not a regular file (then error, when given, names it).
    static std::unique_ptr<DvdDisc> open(const std::string& folder, std::string* error = nullptr);
    ~DvdDisc();

    dvd_reader_t* reader() const { return reader_; }
    int titleSetCount() const;
    // The title set's information, or null.
    IfoHandle openTitleSet(int titleSet) const;
    // The titles the disc's table puts in the set, in title order.
    std::vector<DvdTitle> titlesOf(int titleSet, const ifo_handle_t* vts) const;
    // YES when the first sectors of the cells carry scrambled packets.
    bool isScrambled(int titleSet, const std::vector<SectorRange>& cells) const;
    // The program of a title as the MPEG program stream demuxer will number its streams: of
    // the sound streams the set declares, those whose packets the title's VOBs hold.
    ProgramInfo describeTitle(int titleSet, const DvdTitle& title, const ifo_handle_t* vts) const;

private:
    // Which of the wanted sound stream IDs the first sectors of the cells carry.
    std::set<std::uint32_t> soundStreamsIn(int titleSet, const std::vector<SectorRange>& cells,
                                           const std::set<std::uint32_t>& wanted) const;

    DvdDisc() = default;
    dvd_reader_t* reader_ = nullptr;
    IfoHandle vmg_;
};

// YES when the 2048-byte sector is a pack whose first packet is marked scrambled.
bool isScrambledSector(const unsigned char* sector);

} // namespace velmora::media
