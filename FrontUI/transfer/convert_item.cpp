#include "FrontUI/transfer/convert_item.h"

#include <cstring>
#include <unistd.h>

namespace velmora::transfer {

ConverterProxy::~ConverterProxy() {
    ::close(fd_);
}

bool ConverterProxy::call(media::FrameType type, const void* payload, std::size_t size,
                          media::Frame* answer) {
    if (broken_ || !media::sendFrame(fd_, type, payload, size, media::kLinkTimeoutMs)) {
        broken_ = true;
        return false;
    }
    std::optional<media::Frame> reply = media::receiveFrame(fd_, reader_, media::kLinkTimeoutMs);
    if (!reply || reply->type == media::FrameType::Error) {
        broken_ = true;
        return false;
    }
    if (answer)
        *answer = std::move(*reply);
    return true;
}

bool ConverterProxy::addTaskItem(const media::TaskItem* task, int, int) {
    return call(media::FrameType::Task, task, sizeof *task);
}

bool ConverterProxy::startConvert(int) {
    return call(media::FrameType::Start, nullptr, 0);
}

bool ConverterProxy::getProgressInfo(media::tagConvertProgressInfo* info) {
    media::Frame answer;
    if (!call(media::FrameType::Progress, nullptr, 0, &answer))
        return false;
    if (answer.type != media::FrameType::Progress || answer.payload.size() != sizeof *info) {
        broken_ = true;
        return false;
    }
    std::memcpy(info, answer.payload.data(), sizeof *info);
    return true;
}

bool ConverterProxy::pauseConvert() {
    return call(media::FrameType::Pause, nullptr, 0);
}

bool ConverterProxy::resumeConvert() {
    return call(media::FrameType::Resume, nullptr, 0);
}

bool ConverterProxy::abortConvert() {
    return call(media::FrameType::Abort, nullptr, 0);
}

ConvertItem::ConvertItem(const media::EncodeParam& param, const QString& fromFilePath,
                         const QString& toFilePath, std::int32_t convertUuid)
    : encP_(param), fromFilePath_(fromFilePath), outputPath_(toFilePath),
      convertUuid_(convertUuid) {
    encP_.video.nResizeStyle = 1;
    encP_.audio.nBitrate *= 1000;
    encP_.video.nBitrate *= 1000;
}

} // namespace velmora::transfer
