#include "FrontUI/transfer/windows/live_convert_engine.h"

#include "FrontUI/transfer/convert_mgr.h"
#include "FrontUI/transfer/enc_format_mgr.h"

#include <string_view>

namespace velmora::transfer_windows {

namespace {
// The window observes what the manager posts: the same names and keys.
constexpr bool same(const char* a, const char* b) {
    return std::string_view(a) == std::string_view(b);
}
static_assert(same(kConvertFinishOneNotification, transfer::kConvertFinishOneNotification));
static_assert(same(kConvertingNotification, transfer::kConvertingNotification));
static_assert(same(kConvertAllFinishNotification, transfer::kConvertAllFinishNotification));
static_assert(same(kPercent, transfer::kPercent));
static_assert(same(kConvertedFile, transfer::kConvertedFile));
} // namespace

LiveConvertEngine::LiveConvertEngine() : mgr_(std::make_unique<transfer::ConvertMgr>()) {}

LiveConvertEngine::~LiveConvertEngine() = default;

const void* LiveConvertEngine::notificationSender() const {
    return mgr_.get();
}

void LiveConvertEngine::setEncodeParam(const QString& deviceIconName) {
    // A missing catalogue leaves the settings empty, and the manager fails each job for it.
    transfer::setEncodeParamWithDeviceIconName(deviceIconName);
}

void LiveConvertEngine::setConvertArray(const QVariantList& requests) {
    mgr_->setConvertArray(requests);
}

void LiveConvertEngine::startConvert() {
    mgr_->startConvert();
}

int LiveConvertEngine::pauseOrResumeConvert() {
    return mgr_->pauseOrResumeConvert();
}

void LiveConvertEngine::cancelConvert() {
    mgr_->cancelConvert();
}

QString LiveConvertEngine::currentOutputPath() const {
    // When one job has finished the next has not started yet, but it is the one whose output
    // an interruption would leave half written.
    for (const auto& item : mgr_->convertItems())
        if (item->cvState() == transfer::kConverting ||
            item->cvState() == transfer::kConvertPaused ||
            item->cvState() == transfer::kConvertWaiting)
            return item->outputPath();
    return {};
}

std::shared_ptr<ConvertEngine> liveConvertEngine() {
    return std::make_shared<LiveConvertEngine>();
}

} // namespace velmora::transfer_windows
