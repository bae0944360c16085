/*
 * Picks the lowest H.264 level in table A-1 whose frame size and macroblock rate hold the picture.
 * It then caps the encoder's peak rate and buffer by that level and by 1.5 times the requested
 * average. rateCeilingFor does the arithmetic, and applyRateCeiling writes its result onto an
 * encoder context.
 */
#include "platform/media/converter/rate_ceiling.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmora::converter {

namespace {

// One row of the table: macroblocks in a frame, macroblocks a second, the top rate in kbit/s and
// the coded picture buffer in kbit.
struct Level {
    int idc;
    long long frameMacroblocks;
    long long macroblocksPerSecond;
    long long maxKbps; // Baseline and Main
    long long maxCpbKbits;
};

// The level limits of the H.264 standard's table A-1.
constexpr Level kLevels[] = {
    {10, 99, 1485, 64, 175},
    {11, 396, 3000, 192, 500},
    {12, 396, 6000, 384, 1000},
    {13, 396, 11880, 768, 2000},
    {20, 396, 11880, 2000, 2000},
    {21, 792, 19800, 4000, 4000},
    {22, 1620, 20250, 4000, 4000},
    {30, 1620, 40500, 10000, 10000},
    {31, 3600, 108000, 14000, 14000},
    {32, 5120, 216000, 20000, 20000},
    {40, 8192, 245760, 20000, 25000},
    {41, 8192, 245760, 50000, 62500},
    {42, 8704, 522240, 50000, 62500},
    {50, 22080, 589824, 135000, 135000},
    {51, 36864, 983040, 240000, 240000},
};

// Room above the average for the scenes that need it (a cut, grain), as device encoders allow.
constexpr double kPeakOverAverage = 1.5;

} // namespace

// Example: 1280x720 at 30 fps is 80x45 = 3600 macroblocks, or 108000 a second, first met by level
// 31. Its 14000 kbit/s cap is above 1.5 x 2 Mbit/s, so maxRate and bufferBits both come out at
// 3000000.
RateCeiling rateCeilingFor(int width, int height, double frameRate, long long bitRate) {
    const long long macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
    // A frame rate below 1 counts as 1, so a missing or zero rate still selects a level.
    const long long perSecond = std::llround(std::ceil(macroblocks * std::max(frameRate, 1.0)));
    // A picture beyond every row keeps the last one, level 51.
    const Level* level = &kLevels[std::size(kLevels) - 1];
    for (const Level& candidate : kLevels)
        if (candidate.frameMacroblocks >= macroblocks &&
            candidate.macroblocksPerSecond >= perSecond) {
            level = &candidate;
            break;
        }
    RateCeiling ceiling;
    ceiling.level = level->idc;
    const long long levelRate = level->maxKbps * 1000;
    // With no average given (0 or less), the level's own cap is the ceiling.
    ceiling.maxRate =
        bitRate > 0 ? std::min(levelRate, std::llround(bitRate * kPeakOverAverage)) : levelRate;
    // A second of the highest rate, within the level's buffer.
    ceiling.bufferBits = std::min(level->maxCpbKbits * 1000, ceiling.maxRate);
    return ceiling;
}

void applyRateCeiling(AVCodecContext* encoder, double frameRate) {
    const RateCeiling ceiling =
        rateCeilingFor(encoder->width, encoder->height, frameRate, encoder->bit_rate);
    encoder->level = ceiling.level;
    encoder->rc_max_rate = ceiling.maxRate;
    // rc_buffer_size is an int, so the bits are capped at 2^30.
    encoder->rc_buffer_size = int(std::min<long long>(ceiling.bufferBits, 1LL << 30));
    // An average above the ceiling is lowered to it. An average of 0 is left as it is.
    if (encoder->bit_rate > encoder->rc_max_rate)
        encoder->bit_rate = encoder->rc_max_rate;
}

} // namespace velmora::converter
