#pragma once
// One conversion job: source, output, settings, chosen DVD title and streams, the
// destination the converted file goes on to, and the job's state while its converter runs.

#include "platform/foundation/process.h"
#include "platform/media/encode_param.h"
#include "platform/media/task_link.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace velmora::transfer {

enum ConvertState : int {
    kConvertWaiting = 1,
    kConverting = 2,
    kConvertCancelled = 3,
    kConvertDone = 4,
    kConvertFailed = 5,
    kConvertPaused = 6,
};

// The manager's end of one converter's link. A call answers NO where the converter fails
// to answer in time, answers with an error or has closed the link.
class ConverterProxy {
public:
    explicit ConverterProxy(int fd) : fd_(fd) {}
    ~ConverterProxy();
    ConverterProxy(const ConverterProxy&) = delete;
    ConverterProxy& operator=(const ConverterProxy&) = delete;

    bool addTaskItem(const media::TaskItem* task, int header, int data);
    bool startConvert(int flags);
    bool getProgressInfo(media::tagConvertProgressInfo* info);
    bool pauseConvert();
    bool resumeConvert();
    bool abortConvert();

private:
    bool call(media::FrameType type, const void* payload, std::size_t size,
              media::Frame* answer = nullptr);

    int fd_;
    media::FrameReader reader_;
    bool broken_ = false;
};

class ConvertItem {
public:
    ConvertItem(const media::EncodeParam& param, const QString& fromFilePath,
                const QString& toFilePath, std::int32_t convertUuid);

    int cvState() const { return cvState_; }
    void setCvState(int state) { cvState_ = state; }
    std::shared_ptr<ConverterProxy> convObj() const { return convObj_; }
    void setConvObj(std::shared_ptr<ConverterProxy> proxy) { convObj_ = std::move(proxy); }
    QString cvObjName() const { return cvObjName_; }
    void setCvObjName(const QString& name) { cvObjName_ = name; }
    QString fromFilePath() const { return fromFilePath_; }
    void setFromFilePath(const QString& path) { fromFilePath_ = path; }
    QString outputPath() const { return outputPath_; }
    void setOutputPath(const QString& path) { outputPath_ = path; }
    int programIndex() const { return programIndex_; }
    void setProgramIndex(int index) { programIndex_ = index; }
    int audioID() const { return audioID_; }
    void setAudioID(int id) { audioID_ = id; }
    int subtitleID() const { return subtitleID_; }
    void setSubtitleID(int id) { subtitleID_ = id; }
    QVariantMap finallyDstDict() const { return finallyDstDict_; }
    void setFinallyDstDict(const QVariantMap& dst) { finallyDstDict_ = dst; }
    std::int32_t convertUuid() const { return convertUuid_; }
    void setConvertUuid(std::int32_t id) { convertUuid_ = id; }

    media::EncodeParam encP_;

    // The converter process of this job and when it was launched.
    foundation::ChildProcess process;
    QElapsedTimer launched;

private:
    int cvState_ = kConvertWaiting;
    std::shared_ptr<ConverterProxy> convObj_;
    QString cvObjName_;
    QString fromFilePath_;
    QString outputPath_;
    int programIndex_ = 0;
    int audioID_ = 0;
    int subtitleID_ = 0;
    QVariantMap finallyDstDict_;
    std::int32_t convertUuid_ = 0;
};

} // namespace velmora::transfer
