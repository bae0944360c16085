/*
 * Shifts packet timestamps so that a source whose clock starts again plays on one continuous
 * timeline. Each piece of the source has an offset; pieces come from setPieces when known ahead,
 * or are added when a stream's clock jumps. Each stream keeps its piece and where its next packet
 * should fall. placeSound separately decides how sound meets what is already placed.
 */
#include "platform/media/timeline.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdlib>

namespace velmora::media {

namespace {

// The C macro for this is a compound literal, which C++ does not have.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

std::int64_t micro(double seconds) {
    // Rounded seconds in AV_TIME_BASE units: 1.5 s gives 1 500 000.
    return std::llround(seconds * AV_TIME_BASE);
}

// Sound within 1/25 s of its place is left alone (timestamps are rounded).
constexpr int kSoundSlackDivisor = 25;

} // namespace

Timeline::Timeline(const AVFormatContext* format)
    : format_(format),
      active_(format && format->iformat && (format->iformat->flags & AVFMT_TS_DISCONT)),
      shifts_(1) {}

void Timeline::setPieces(std::vector<Piece> pieces) {
    if (pieces.empty())
        return;
    shifts_.clear();
    for (const Piece& piece : pieces)
        shifts_.push_back({micro(piece.at - piece.start), micro(piece.end)});
    restartIn(0);
}

void Timeline::restartIn(std::size_t piece) {
    // Since shifts_ is never empty, size() - 1 cannot wrap; streams become unseen, so the first
    // packet after a seek is not taken for a step.
    firstPiece_ = std::min(piece, shifts_.size() - 1);
    for (Stream& stream : streams_)
        stream = {false, firstPiece_, 0, 0};
}

void Timeline::place(AVPacket* packet) {
    if (!active_ || packet->stream_index < 0 ||
        unsigned(packet->stream_index) >= format_->nb_streams)
        return;
    const AVStream* avStream = format_->streams[packet->stream_index];
    const std::int64_t own = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (own == AV_NOPTS_VALUE)
        return;
    if (streams_.size() < format_->nb_streams)
        streams_.resize(format_->nb_streams, Stream{false, firstPiece_, 0, 0});
    Stream& stream = streams_[std::size_t(packet->stream_index)];
    const std::int64_t raw = av_rescale_q(own, avStream->time_base, kMicroseconds);
    if (stream.seen) {
        const bool known = shifts_[stream.piece].end != INT64_MAX;
        const bool back = raw < stream.last - micro(kClockStepBackSeconds);
        // Only sound and pictures run without long holes; subtitles may wait minutes.
        const AVMediaType kind = avStream->codecpar->codec_type;
        const bool continuous = kind == AVMEDIA_TYPE_AUDIO || kind == AVMEDIA_TYPE_VIDEO;
        const bool on = known ? raw > shifts_[stream.piece].end + micro(kClockStepBackSeconds)
                              : continuous && raw > stream.last + kClockJumpSeconds * AV_TIME_BASE;
        if (back || on) {
            ++stream.piece;
            if (stream.piece >= shifts_.size()) {
                // The first stream to meet the new piece says where it follows.
                if (known) {
                    stream.piece = shifts_.size() - 1; // past the last known piece
                } else {
                    // The new offset puts this packet where the stream's last one ended: expected
                    // 60 s and raw 1 s give 59 s. Streams reaching this piece later reuse it.
                    shifts_.push_back({stream.expected - raw, INT64_MAX});
                }
            }
        }
    }
    stream.seen = true;
    stream.last = raw;
    const std::int64_t offset =
        av_rescale_q(shifts_[stream.piece].offset, kMicroseconds, avStream->time_base);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += offset;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += offset;
    const std::int64_t length =
        packet->duration > 0 ? av_rescale_q(packet->duration, avStream->time_base, kMicroseconds)
                             : 0;
    stream.expected = raw + shifts_[stream.piece].offset + length;
}

SoundPlace placeSound(std::int64_t placed, double at, int rate, bool first) {
    SoundPlace place;
    // At 48 000 Hz the slack is 1 920 samples; at 2.0 s with 90 000 placed, 6 000 samples of
    // silence go first; with 100 000 placed, 4 000 are dropped; past 1 440 000 (30 s) it is a jump
    // unless first.
    const std::int64_t drift = std::llround(at * rate) - placed;
    if (std::abs(drift) <= rate / kSoundSlackDivisor)
        return place;
    if (!first && std::abs(drift) > std::int64_t(rate) * kClockJumpSeconds) {
        place.jump = drift;
        return place;
    }
    if (drift > 0)
        place.silence = drift;
    else
        place.drop = -drift;
    return place;
}

} // namespace velmora::media
