#pragma once
// One conversion job: source, output, settings, chosen DVD title and streams, the
// destination the converted file goes on to, and the job's state while its converter runs.

#include "platform/foundation/process.h"
#include "platform/media/encode_param.h"
#include "platform/media/task_link.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace velmora::transfer {

enum ConvertState : int {
    kConvertWaiting = 1,
    kConverting = 2,
    kConvertCancelled = 3,
    kConvertDone = 4,
    kConvertFailed = 5,
    kConvertPaused = 6,
};

// The manager's end of one converter's link. Requests go out at once and never wait: the
// converter answers them in order, and its answers are read on the main loop as they come.
// The link counts as failed once an answer is an error, does not fit its request, or is
// later than the link's time limit, or once the link closes.
class ConverterProxy {
public:
    explicit ConverterProxy(int fd);
    ~ConverterProxy();
    ConverterProxy(const ConverterProxy&) = delete;
    ConverterProxy& operator=(const ConverterProxy&) = delete;

    // Each answers NO only when the request cannot go out (the link has failed).
    bool addTaskItem(const media::TaskItem* task, int header, int data);
    bool startConvert(int flags);
    bool pauseConvert();
    bool resumeConvert();
    bool abortConvert();
    // Asks for progress unless a progress query is still unanswered.
    bool requestProgress();

    // The latest progress answered (zero before the first answer); NO once the link failed.
    bool getProgressInfo(media::tagConvertProgressInfo* info) const;
    bool failed() const { return broken_; }
    // The oldest request has waited longer than the link's time limit.
    bool overdue() const;
    // What the failed link was asked when it failed (Error when nothing was asked).
    media::FrameType failedRequest() const { return failedRequest_; }
    // What the converter said went wrong, when it said so before the link closed.
    QString reason() const { return reason_; }
    std::uint64_t answers() const { return answers_; }
    // Called on the main thread after every answer and on failure. It must not destroy
    // the proxy (hand such work to the run loop).
    void setOnAnswer(std::function<void()> onAnswer) { onAnswer_ = std::move(onAnswer); }

private:
    struct Request {
        media::FrameType type;
        std::chrono::steady_clock::time_point sent;
    };
    bool send(media::FrameType type, const void* payload, std::size_t size);
    void flush();
    void readAnswers();
    bool take(const media::Frame& answer);
    void fail();

    int fd_;
    media::FrameReader reader_;
    bool broken_ = false;
    media::FrameType failedRequest_ = media::FrameType::Error;
    QString reason_;
    std::deque<Request> waiting_;
    std::vector<std::uint8_t> outgoing_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    media::tagConvertProgressInfo progress_{};
    std::uint64_t answers_ = 0;
    std::function<void()> onAnswer_;
};

// What the task record is made from, copied for the worker that reads the source.
struct ConvertItemFacts {
    QString fromFilePath, outputPath;
    int programIndex = 0, audioID = 0, subtitleID = 0;
    media::EncodeParam encP;
};

// A task record made off the main thread, or why it could not be.
struct PreparedTask {
    media::TaskItem task{};
    QString error; // empty when the task is good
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
    // The task record once read from the source (null while being read).
    std::shared_ptr<const PreparedTask> preparedTask;
    // A DVD title's name, which the user knows it by (empty for a file), and why its job
    // failed.
    QString titleName, failureReason;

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
