#pragma once
// The H.264 level a picture size and frame rate need, and the ceilings on the video's rate that
// follow from it and from the profile's own rate: a stream never claims a level it breaks.

struct AVCodecContext;

namespace velmora::converter {

struct RateCeiling {
    int level = 0;         // level_idc: 30 for level 3.0
    long long maxRate = 0; // bits a second
    long long bufferBits = 0;
};

// For a picture of width x height at frameRate and an average of bitRate bits a second.
RateCeiling rateCeilingFor(int width, int height, double frameRate, long long bitRate);

// Sets the level, the maximum rate and the buffer on an H.264 encoder before it is opened.
void applyRateCeiling(AVCodecContext* encoder, double frameRate);

} // namespace velmora::converter
