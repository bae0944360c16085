#pragma once

// What the transfer window asks of the conversion manager, so that the window does not
// depend on how conversions are carried out. The manager posts its notifications on the
// main thread with notificationSender() as their object.

#include <QString>
#include <QVariantList>

namespace velmora::transfer_windows {

inline constexpr const char* kConvertFinishOneNotification =
    "ConvertMgr_ConvertFinishOne_Notification";
inline constexpr const char* kConvertingNotification = "ConvertMgr_Converting_Notification";
inline constexpr const char* kConvertAllFinishNotification =
    "ConvertMgr_ConvertAllFinish_Notification";
// userInfo keys: the percentage text ("%d%%"), the converted file's request, and the source
// of a job that failed.
inline constexpr const char* kPercent = "percent";
inline constexpr const char* kConvertedFile = "ConvertedFile";

class ConvertEngine {
public:
    virtual ~ConvertEngine() = default;
    // setEncodeParamWithDeviceIconName.
    virtual void setEncodeParam(const QString& deviceIconName) = 0;
    virtual void setConvertArray(const QVariantList& requests) = 0;
    virtual void startConvert() = 0;
    // 0 paused, 1 resumed, -1 nothing running.
    virtual int pauseOrResumeConvert() = 0;
    virtual void cancelConvert() = 0;
    // The output file of the job converting now, or of the next one to start; empty when
    // none is left.
    virtual QString currentOutputPath() const = 0;
    virtual const void* notificationSender() const = 0;
};

} // namespace velmora::transfer_windows
