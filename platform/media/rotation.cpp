#include "platform/media/rotation.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>

namespace velmora::media {

int uprightTurn(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return 0;
    // The matrix turns counter-clockwise; a mirrored one is shown as its turn alone.
    const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(angle))
        return 0;
    const long quarter = std::lround(angle / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

void turnPlane(const std::uint8_t* from, int fromStride, int width, int height, int pixelBytes,
               int degrees, std::uint8_t* to, int toStride) {
    const auto n = static_cast<std::size_t>(pixelBytes);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = from + std::ptrdiff_t(y) * fromStride;
        for (int x = 0; x < width; ++x) {
            int tx = x, ty = y;
            switch (degrees) {
            case 90:
                tx = height - 1 - y;
                ty = x;
                break;
            case 180:
                tx = width - 1 - x;
                ty = height - 1 - y;
                break;
            case 270:
                tx = y;
                ty = width - 1 - x;
                break;
            default:
                break;
            }
            std::memcpy(to + std::ptrdiff_t(ty) * toStride + std::ptrdiff_t(tx) * pixelBytes,
                        row + std::ptrdiff_t(x) * pixelBytes, n);
        }
    }
}

} // namespace velmora::media
