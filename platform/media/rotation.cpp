/*
 * Turns decoded video upright and works out the size and aspect it is shown at. uprightTurn reads
 * the clockwise turn from the stream's display matrix. uprightAspect and uprightSize give the
 * shape after that turn. UprightScaler is given the turn through setTurn, then scales each picture
 * with libswscale. For a turned picture it scales into its own buffer at the stored orientation
 * and then copies each plane into the caller's planes with turnPlane.
 */
#include "platform/media/rotation.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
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
    // A matrix reading -90 gives angle 90 and quarter 1, so 90; one reading 90 gives quarter -1,
    // and ((-1 % 4) + 4) % 4 = 3, so 270. Angles round to the nearest quarter, so 100 gives 90.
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
                // A clockwise quarter turn sends row y to column height - 1 - y. In a 4 x 2 plane,
                // the top-left pixel (0, 0) lands at (1, 0), the top-right of the 2 x 4 result.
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

AVRational shownSampleAspect(const AVFormatContext* format, const AVStream* stream,
                             const AVFrame* frame) {
    const AVRational sar =
        av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(format),
                                     const_cast<AVStream*>(stream), const_cast<AVFrame*>(frame));
    // A ratio with a zero or negative part is treated as square pixels.
    return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
}

double uprightAspect(int width, int height, AVRational sampleAspect, int degrees) {
    if (width <= 0 || height <= 0)
        return 1.0;
    const double sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
    const double aspect = width * sar / height;
    // 1920 x 1080 at 1:1 gives 1.777…; with a turn of 90 it gives 0.5625.
    return swapsSides(degrees) ? 1.0 / aspect : aspect;
}

UprightSize uprightSize(int width, int height, AVRational sampleAspect, int degrees) {
    const double sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
    // At 720 x 480 with pixel aspect 32:27, the width becomes 853.3, which rounds to 853, and
    // clearing the low bit makes it 852. The height stays 480, and a 90-degree turn answers 480 x
    // 852.
    const int shownWidth = std::max(2, int(std::lround(width * sar)) & ~1);
    const int shownHeight = std::max(2, height & ~1);
    if (swapsSides(degrees))
        return {shownHeight, shownWidth};
    return {shownWidth, shownHeight};
}

UprightScaler::~UprightScaler() {
    sws_freeContext(context_);
    av_free(stored_);
}

bool UprightScaler::scale(const AVFrame* picture, std::uint8_t* const planes[], const int strides[],
                          int outWidth, int outHeight, AVPixelFormat outFormat) {
    return picture &&
           scale(picture->data, picture->linesize, picture->width, picture->height,
                 AVPixelFormat(picture->format), planes, strides, outWidth, outHeight, outFormat);
}

bool UprightScaler::scale(const std::uint8_t* const data[], const int linesize[], int width,
                          int height, AVPixelFormat format, std::uint8_t* const planes[],
                          const int strides[], int outWidth, int outHeight,
                          AVPixelFormat outFormat) {
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(outFormat);
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || !out ||
        (out->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
        return false;
    const bool sideways = swapsSides(turn_);
    // A turn that swaps sides swaps the subsampling too: only even subsampling survives it.
    if (sideways && out->log2_chroma_w != out->log2_chroma_h)
        return false;
    // This path builds no scaler context and ignores turn flags.
    if (turn_ == 0 && format == outFormat && width == outWidth && height == outHeight) {
        // Already what is wanted: the planes are copied as they are.
        std::uint8_t* to[4] = {planes[0], planes[1], planes[2], planes[3]};
        int toStrides[4] = {strides[0], strides[1], strides[2], strides[3]};
        const std::uint8_t* from[4] = {data[0], data[1], data[2], data[3]};
        av_image_copy(to, toStrides, from, linesize, format, width, height);
        return true;
    }
    // The picture is scaled at its stored orientation. A 1080 x 1920 output turned by 90 is first
    // scaled to 1920 x 1080 and then turned into place.
    const int storedWidth = sideways ? outHeight : outWidth;
    const int storedHeight = sideways ? outWidth : outHeight;
    context_ = sws_getCachedContext(context_, width, height, format, storedWidth, storedHeight,
                                    outFormat, flags_, nullptr, nullptr, nullptr);
    if (!context_)
        return false;
    if (turn_ == 0) {
        sws_scale(context_, data, linesize, 0, height, planes, strides);
        return true;
    }
    // Aligned rows with room past each for the scaler's groups of pixels.
    constexpr int kSlack = 16, kAlign = 64;
    std::uint8_t* storedPlanes[4] = {};
    int storedStrides[4] = {};
    // The strides are computed for storedWidth + kSlack pixels and rounded up to 64 bytes. The
    // first fill_pointers call, with a null buffer, only counts the bytes these planes need.
    if (av_image_fill_linesizes(storedStrides, outFormat, storedWidth + kSlack) < 0)
        return false;
    for (int& stride : storedStrides)
        stride = FFALIGN(stride, kAlign);
    const int bytes =
        av_image_fill_pointers(storedPlanes, outFormat, storedHeight, nullptr, storedStrides);
    if (bytes <= 0)
        return false;
    // The buffer only grows: a smaller picture reuses it. The extra kAlign bytes are allocated
    // beyond the counted size; on a failed allocation the size resets to 0, so the next call tries
    // again.
    if (std::size_t(bytes) > storedBytes_) {
        av_free(stored_);
        stored_ = static_cast<std::uint8_t*>(av_malloc(std::size_t(bytes) + kAlign));
        storedBytes_ = stored_ ? std::size_t(bytes) : 0;
        if (!stored_)
            return false;
    }
    av_image_fill_pointers(storedPlanes, outFormat, storedHeight, stored_, storedStrides);
    sws_scale(context_, data, linesize, 0, height, storedPlanes, storedStrides);
    // The loop stops at the first plane the format lacks, so a packed format turns only plane 0.
    for (int plane = 0; plane < 4 && storedPlanes[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int planeWidth = AV_CEIL_RSHIFT(storedWidth, chroma ? out->log2_chroma_w : 0);
        const int planeHeight = AV_CEIL_RSHIFT(storedHeight, chroma ? out->log2_chroma_h : 0);
        // This is bytes per pixel of the plane. For yuv420p at width 1920, plane 1 has a linesize
        // of 960 over 960 pixels, which is 1 byte; for packed RGBA it is 4 × width over width,
        // which is 4.
        const int pixelBytes = av_image_get_linesize(outFormat, storedWidth, plane) / planeWidth;
        turnPlane(storedPlanes[plane], storedStrides[plane], planeWidth, planeHeight, pixelBytes,
                  turn_, planes[plane], strides[plane]);
    }
    return true;
}

} // namespace velmora::media
