#pragma once
// A DVD title read from its title set through libdvdread and demuxed as an MPEG program
// stream: the cells of the title's first angle, in playback order.

#include "platform/media/timeline.h"

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace velmora::media {

class DvdTitleInput {
public:
    // `titleNumber` is the disc's title number (the program ID IFOGetFileInfo gives). On
    // failure answers null and, when `error` is given, a reason.
    static std::unique_ptr<DvdTitleInput> open(const std::string& ifoPath, int titleNumber,
                                               std::string* error);
    ~DvdTitleInput();

    DvdTitleInput(const DvdTitleInput&) = delete;
    DvdTitleInput& operator=(const DvdTitleInput&) = delete;

    // The demuxer, its streams found; owned by this object.
    AVFormatContext* format() const;
    // The title's playback time.
    double seconds() const;
    // The title's cells on its timeline: each VOB starts its clock again.
    std::vector<Timeline::Piece> pieces() const;
    // Puts the demuxer at the start of the VOBU showing that time of the timeline; answers
    // the cell it is in, for the timeline to start again there.
    std::size_t seek(double seconds);
    // The colour table of the title's program chain, as FFmpeg's DVD subtitle decoder takes
    // it (its "palette" option); the sub-pictures index it.
    std::string subtitlePalette() const;

    struct Impl;

private:
    explicit DvdTitleInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmora::media
