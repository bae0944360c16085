#pragma once

// The transfer window's conversions carried out by the conversion manager, each job in its
// own converter process. Main thread.

#include "FrontUI/transfer/windows/convert_engine.h"

#include <memory>

namespace velmora::transfer {
class ConvertMgr;
}

namespace velmora::transfer_windows {

class LiveConvertEngine : public ConvertEngine {
public:
    LiveConvertEngine();
    ~LiveConvertEngine() override;

    void setEncodeParam(const QString& deviceIconName) override;
    void setConvertArray(const QVariantList& requests) override;
    void startConvert() override;
    int pauseOrResumeConvert() override;
    void cancelConvert() override;
    QString currentOutputPath() const override;
    const void* notificationSender() const override;

private:
    std::unique_ptr<transfer::ConvertMgr> mgr_;
};

std::shared_ptr<ConvertEngine> liveConvertEngine();

} // namespace velmora::transfer_windows
