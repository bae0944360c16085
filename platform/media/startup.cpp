/*
 * Starts up the media layer: it keeps the application path under a mutex, routes FFmpeg's log into
 * the application log, and checks that the needed decoders and the JPEG encoder exist.
 * FCInitPlugins sets the flag that isStartUpDone reads.
 */
#include "platform/media/startup.h"

#include "platform/foundation/log.h"
#include "platform/media/wide_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <mutex>

namespace velmora::media {

namespace {

std::mutex pathMutex;
std::string applicationPath;
std::atomic<bool> started{false};

void logLibraryMessage(void* context, int level, const char* format, va_list args) {
    // FFmpeg levels grow as severity falls, so info, verbose and debug messages are dropped here.
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    // The prefix state is fresh on each call, so every message gets its context prefix. Lines
    // longer than the buffer are cut. Trimming removes the trailing newline.
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    QString text = QString::fromUtf8(line).trimmed();
    if (!text.isEmpty())
        foundation::logMessage(QStringLiteral("ffmpeg: ") + text);
}

} // namespace

int SetAppPath(const wchar_t* path) {
    const std::optional<std::string> utf8 = widePathToUtf8(path);
    if (!utf8)
        return -1;
    const std::lock_guard<std::mutex> lock(pathMutex);
    applicationPath = *utf8;
    return 0;
}

int KYXLogInit(void*, int, int, int) {
    av_log_set_callback(logLibraryMessage);
    return 0;
}

int DecMgrInit() {
    for (AVCodecID id : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO,
                         AV_CODEC_ID_AAC, AV_CODEC_ID_AC3, AV_CODEC_ID_MP3})
        if (!avcodec_find_decoder(id))
            return -1;
    return 0;
}

int FCInitPlugins() {
    const int result = avcodec_find_encoder(AV_CODEC_ID_MJPEG) ? 0 : -1;
    // Start-up counts as done even when the encoder is missing; only the result tells the caller.
    started = true;
    return result;
}

bool isStartUpDone() { return started; }

std::string appPath() {
    const std::lock_guard<std::mutex> lock(pathMutex);
    // A copy is made under the lock, so a concurrent SetAppPath cannot change it while it is being
    // read.
    return applicationPath;
}

} // namespace velmora::media
