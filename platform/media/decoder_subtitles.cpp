/*
 * Decodes one subtitle stream's packets into timed events, each holding text lines and
 * palette-expanded ARGB bitmaps on the subtitle's own canvas, and answers what is shown at a given
 * time. open sets up the codec context, giving DVD subtitles the palette when one is passed.
 * decode turns each packet into an event, and add keeps the list sorted by start, ends earlier
 * open-ended events and prunes stale ones. textAt and hasPicturesAt query that list, and blend
 * scales each shown bitmap onto a BGRA picture. reset empties the list and flushes the codec.
 */
#include "platform/media/decoder_subtitles.h"

#include "platform/media/av_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace velmora::media {

std::unique_ptr<SubtitleTrack> SubtitleTrack::open(const AVStream* stream,
                                                   const std::string& dvdPalette) {
    AVDictionary* options = nullptr;
    // Only the DVD subtitle codec is given the palette option; other codecs get no options.
    if (!dvdPalette.empty() && stream->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
        av_dict_set(&options, "palette", dvdPalette.c_str(), 0);
    }
    CodecHandle context = openStreamDecoder(stream, 1, &options);
    av_dict_free(&options);
    if (!context) {
        return nullptr;
    }
    // The track takes the context's ownership from the handle and frees it in its destructor.
    return std::unique_ptr<SubtitleTrack>(new SubtitleTrack(context.release()));
}

SubtitleTrack::~SubtitleTrack() {
    avcodec_free_context(&codec_);
}

void SubtitleTrack::reset() {
    events_.clear();
    avcodec_flush_buffers(codec_);
}

void SubtitleTrack::decode(const AVPacket* packet, double origin) {
    AVSubtitle subtitle{};
    int got = 0;
    // The decoder takes a non-const packet but does not change it.
    if (avcodec_decode_subtitle2(codec_, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0 ||
        !got) {
        return;
    }
    // subtitle.pts is in AV_TIME_BASE units; otherwise the packet's pts is read in the codec's
    // packet timebase; otherwise 0. For example, a pts of 90,000,000 with origin 10 and a
    // start_display_time of 500 ms gives a start of 80.5 s.
    double base = 0;
    if (subtitle.pts != AV_NOPTS_VALUE) {
        base = static_cast<double>(subtitle.pts) / AV_TIME_BASE;
    } else if (packet->pts != AV_NOPTS_VALUE) {
        base = static_cast<double>(packet->pts) * av_q2d(codec_->pkt_timebase);
    }
    Event event;
    event.start = base - origin + subtitle.start_display_time / 1000.0;
    // An end of 0 or UINT32_MAX counts as unknown, so the event keeps its default end and add
    // closes it when the next event starts.
    if (subtitle.end_display_time != 0 && subtitle.end_display_time != UINT32_MAX) {
        event.end = base - origin + subtitle.end_display_time / 1000.0;
    }
    // The canvas size is kept so blend can map rectangle positions onto a picture of another size.
    event.canvasWidth = codec_->width;
    event.canvasHeight = codec_->height;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        // A bitmap needs both its index plane (data[0]) and its palette (data[1]).
        if (rect->type == SUBTITLE_BITMAP && rect->w > 0 && rect->h > 0 && rect->data[0] &&
            rect->data[1]) {
            Picture picture{rect->x, rect->y, rect->w, rect->h, {}};
            picture.argb.resize(static_cast<std::size_t>(rect->w) * rect->h);
            const auto* palette = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
            for (int y = 0; y < rect->h; ++y) {
                const std::uint8_t* row =
                    rect->data[0] + static_cast<std::ptrdiff_t>(y) * rect->linesize[0];
                for (int x = 0; x < rect->w; ++x) {
                    // The index is clamped to the last palette entry, so a stray index stays
                    // inside the palette; with nb_colors 0 it reads entry 0.
                    const int index = std::min<int>(row[x], std::max(rect->nb_colors - 1, 0));
                    picture.argb[static_cast<std::size_t>(y) * rect->w + x] = palette[index];
                }
            }
            event.pictures.push_back(std::move(picture));
        } else if (rect->type == SUBTITLE_ASS && rect->ass) {
            const std::string line = plainTextOfAssLine(rect->ass);
            // A '\n' goes only between two non-empty lines.
            event.text += event.text.empty() || line.empty() ? line : "\n" + line;
        } else if (rect->type == SUBTITLE_TEXT && rect->text) {
            event.text += event.text.empty() ? rect->text : std::string("\n") + rect->text;
        }
    }
    // The rectangles are freed only after their pixels and text have been copied into the event.
    avsubtitle_free(&subtitle);
    add(std::move(event));
}

// For example, an open event starting at 3 is ended at 7 when one starting at 7 arrives. Any event
// that ended before 2 is then erased. Upper_bound puts the new event after others with the same
// start, keeping the list sorted and ties in arrival order.
void SubtitleTrack::add(Event event) {
    // An open-ended event lasts until the next one starts; an empty one only ends others.
    for (Event& e : events_) {
        if (e.end > event.start && e.end == std::numeric_limits<double>::infinity()) {
            e.end = std::max(e.start, event.start);
        }
    }
    std::erase_if(events_, [&](const Event& e) { return e.end < event.start - 5.0; });
    if (event.text.empty() && event.pictures.empty()) {
        return;
    }
    const auto at = std::upper_bound(events_.begin(), events_.end(), event.start,
                                     [](double t, const Event& e) { return t < e.start; });
    events_.insert(at, std::move(event));
}

// Every event with text whose half-open span [start, end) holds the time is joined in start order.
std::string SubtitleTrack::textAt(double seconds) const {
    std::string text;
    for (const Event& e : events_) {
        if (!e.text.empty() && e.start <= seconds && seconds < e.end) {
            text += text.empty() ? e.text : "\n" + e.text;
        }
    }
    return text;
}

bool SubtitleTrack::hasPicturesAt(double seconds) const {
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
        return !e.pictures.empty() && e.start <= seconds && seconds < e.end;
    });
}

void SubtitleTrack::blend(std::uint8_t* pixels, int width, int height, int stride, double seconds,
                          int sourceWidth, int sourceHeight) const {
    // The source size is the canvas used when an event records none; 0 means the target's own
    // size.
    const int videoW = sourceWidth > 0 ? sourceWidth : width;
    const int videoH = sourceHeight > 0 ? sourceHeight : height;
    for (const Event& e : events_) {
        if (e.pictures.empty() || seconds < e.start || seconds >= e.end) {
            continue;
        }
        // Pictures are placed on the subtitle's own canvas (a DVD's 720x480, say).
        const int canvasW = e.canvasWidth > 0 ? e.canvasWidth : videoW;
        const int canvasH = e.canvasHeight > 0 ? e.canvasHeight : videoH;
        for (const Picture& p : e.pictures) {
            // For example, a 720x480 canvas on a 1440x960 picture maps x 100 and width 200 to x0
            // 200 and w 400. Pixels are then sampled nearest-neighbour with sx = x * 200 / 400. A
            // zero w or h skips the loops, so the sampling never divides by zero.
            const int x0 = static_cast<int>(static_cast<long long>(p.x) * width / canvasW);
            const int y0 = static_cast<int>(static_cast<long long>(p.y) * height / canvasH);
            const int w = static_cast<int>(static_cast<long long>(p.width) * width / canvasW);
            const int h = static_cast<int>(static_cast<long long>(p.height) * height / canvasH);
            // Starting at -y0 clips a picture placed above or left of the frame, and the bounds
            // check stops at its far edge.
            for (int y = std::max(0, -y0); y < h && y0 + y < height; ++y) {
                const int sy = static_cast<int>(static_cast<long long>(y) * p.height / h);
                std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y0 + y) * stride;
                for (int x = std::max(0, -x0); x < w && x0 + x < width; ++x) {
                    const int sx = static_cast<int>(static_cast<long long>(x) * p.width / w);
                    const std::uint32_t c = p.argb[static_cast<std::size_t>(sy) * p.width + sx];
                    const unsigned a = c >> 24;
                    if (a == 0) {
                        continue;
                    }
                    std::uint8_t* d = row + static_cast<std::ptrdiff_t>(x0 + x) * 4;
                    // The ARGB word's low byte is blue, matching the B, G, R byte order of the
                    // pixel. The destination's alpha byte is left as it was.
                    const unsigned src[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
                    for (int k = 0; k < 3; ++k) {
                        d[k] = static_cast<std::uint8_t>((src[k] * a + d[k] * (255 - a)) / 255);
                    }
                }
            }
        }
    }
}

// Dialogue text follows the eighth comma. With fewer commas the whole line is read. For example,
// "0,0,Default,,0,0,0,,{\i1}Hi\Nthere" gives "Hi", a newline, then "there".
std::string plainTextOfAssLine(const std::string& line) {
    std::size_t start = 0;
    for (int commas = 0; commas < 8; ++commas) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            start = 0; // not a dialogue line: take it whole
            break;
        }
        start = comma + 1;
    }
    std::string out;
    int depth = 0;
    for (std::size_t i = start; i < line.size(); ++i) {
        const char c = line[i];
        // Text inside braces, nested to any depth, is dropped. A '}' with no open brace is kept.
        if (c == '{') {
            ++depth;
        } else if (c == '}' && depth > 0) {
            --depth;
        } else if (depth > 0) {
            continue;
        } else if (c == '\\' && i + 1 < line.size() &&
                   (line[i + 1] == 'N' || line[i + 1] == 'n' || line[i + 1] == 'h')) {
            out += line[i + 1] == 'h' ? ' ' : '\n';
            ++i;
        } else if (c != '\r') {
            out += c;
        }
    }
    // Trailing newlines and spaces are trimmed, including those made from \N and \h.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

} // namespace velmora::media
