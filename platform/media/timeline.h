#pragma once
// One timeline for the converter and the player: the source's times made continuous where
// its clock starts again (a DVD title's next cell, MPEG recordings joined end to end), and
// one rule for where a piece of sound goes beside what has already been placed.

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace velmora::media {

// A clock step back by more than this, or on past the end of its piece, starts a new piece.
inline constexpr double kClockStepBackSeconds = 0.5;
// A step forward longer than this is the clock jumping, not a hole in the recording: it
// starts a new piece where the pieces' ends are not known, and sound after it follows on.
inline constexpr std::int64_t kClockJumpSeconds = 30;

class Timeline {
public:
    // A piece of the source known ahead (a DVD cell): its own times from `start` to `end`
    // (seconds) are shown from `at` on the timeline.
    struct Piece {
        double start = 0, end = 0, at = 0;
    };

    // Makes times continuous only for containers whose clock may start again (MPEG program
    // and transport streams); others pass as they are.
    explicit Timeline(const AVFormatContext* format);
    // The pieces, known ahead; a stream goes to the next one when its clock steps back or
    // passes the end of its own.
    void setPieces(std::vector<Piece> pieces);
    // After a seek: every stream starts again in that piece.
    void restartIn(std::size_t piece);

    // Moves the packet's times onto the timeline.
    void place(AVPacket* packet);

private:
    struct Stream {
        bool seen = false;
        std::size_t piece = 0;
        std::int64_t last = 0;     // last raw time, in AV_TIME_BASE units
        std::int64_t expected = 0; // on the timeline, where the next packet would follow
    };
    struct Shift {
        std::int64_t offset = 0;      // added to raw times, AV_TIME_BASE units
        std::int64_t end = INT64_MAX; // raw end, when known
    };
    const AVFormatContext* format_;
    bool active_ = false;
    std::vector<Shift> shifts_;
    std::vector<Stream> streams_;
    std::size_t firstPiece_ = 0; // where streams not yet met start
};

// Where a piece of sound goes, in samples at the output's rate. `placed`: what is already
// placed (played or written) from the timeline's start; `at`: the sound's time on the
// timeline. The first sound keeps its place however late it starts; later, a step of more
// than kClockJumpSeconds is a clock jump, not silence to fill or sound to drop.
struct SoundPlace {
    std::int64_t silence = 0; // samples of silence before it
    std::int64_t drop = 0;    // samples cut from its front (it overlaps what is placed)
    std::int64_t jump = 0;    // samples the clock jumped by: placed where it follows
};
SoundPlace placeSound(std::int64_t placed, double at, int rate, bool first);

} // namespace velmora::media
