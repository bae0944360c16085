#pragma once
// A phone's video is stored sideways with a display matrix saying how to turn it: the turn
// that shows it upright, and the turning of decoded or scaled pictures.

#include <cstdint>

struct AVStream;

namespace velmora::media {

// Degrees clockwise (0, 90, 180 or 270) that show the stream's pictures upright.
int uprightTurn(const AVStream* stream);

// A turn of 90 or 270 degrees swaps width and height.
inline bool swapsSides(int degrees) {
    return degrees == 90 || degrees == 270;
}

// Copies a `width` x `height` plane of `pixelBytes`-byte pixels into `to`, turned clockwise
// by `degrees`; `to` is height x width for a turn that swaps sides.
void turnPlane(const std::uint8_t* from, int fromStride, int width, int height, int pixelBytes,
               int degrees, std::uint8_t* to, int toStride);

} // namespace velmora::media
