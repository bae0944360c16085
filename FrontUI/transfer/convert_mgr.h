#pragma once
// The conversion manager: turns requests into conversion jobs and runs them one at a time,
// each in its own converter process reached through the converter link, reporting by
// notification. Everything here runs on the main thread, which never waits for a converter:
// requests go out at once and answers are read as they come.

#include "FrontUI/transfer/convert_item.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/media/media_info.h"
#include "platform/media/task_item.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace velmora::foundation {
class Timer;
}

namespace velmora::transfer {

inline constexpr const char* kConvertingNotification = "ConvertMgr_Converting_Notification";
inline constexpr const char* kConvertFinishOneNotification =
    "ConvertMgr_ConvertFinishOne_Notification";
inline constexpr const char* kConvertAllFinishNotification =
    "ConvertMgr_ConvertAllFinish_Notification";
inline constexpr const char* kConvertedFile = "ConvertedFile";
inline constexpr const char* kPercent = "percent";

// An output whose name an earlier output of its list took is written under the same name into
// a folder of its own, named by the output's name and a number ("song_1/song.mp3"): the file
// keeps its source's name wherever it goes next. The folder of such an output, or empty for
// an output written straight into the folder for converted files.
QString ownFolderOf(const QString& output);
// Removes that folder once the output has left it and it is empty.
void removeOwnFolder(const QString& output);

class ConvertMgr {
public:
    ConvertMgr();
    ~ConvertMgr();
    ConvertMgr(const ConvertMgr&) = delete;
    ConvertMgr& operator=(const ConvertMgr&) = delete;

    void setConvertArray(const QVariantList& requests);
    void startConvert();
    int pauseOrResumeConvert();
    void cancelConvert();

    // A converter's hello: the job waiting for its converter takes the link.
    void taskInitFinished(int job, const QString& convObjName, int fd);

    QString strConvertMgrObjName() const { return strConvertMgrObjName_; }
    const std::vector<std::shared_ptr<ConvertItem>>& convertItems() const {
        return arrConvertItems_;
    }
    bool isRunning() const { return cvTimer != nullptr; }

    // Where the converter lies and how long it may take to say hello (tests change them).
    QString converterPath;
    int helloTimeLimitMs = 5000;
    // Reads a source's media information (a file, or a DVD title set's IFO file); null when
    // unreadable. Called on a worker thread; tests slow it down.
    using InfoReader = std::function<std::unique_ptr<media::MediaFileInfo>(const QString& path)>;
    static std::unique_ptr<media::MediaFileInfo> readSourceInfo(const QString& path);
    InfoReader readInfo = &ConvertMgr::readSourceInfo;

private:
    void installServer();
    void acceptConnections();
    // The settings every sound of the list is converted with.
    media::EncodeParam soundParam();
    void addConvertItemFromFile(const QVariantMap& source, const QString& output,
                                const QVariantMap& dst);
    void startConvertItemAtIndex(int index);
    void beginConvert(int job, const QString& name, int fd);
    // The task's media information is read on a worker: the drive may spin up first.
    void prepareTask(ConvertItem& item);
    void taskPrepared(std::int32_t job, std::shared_ptr<const PreparedTask> prepared);
    // Hands the task over once both the converter and the task are ready.
    void sendTaskWhenReady(ConvertItem& item);
    static bool resetTaskItem(media::TaskItem* task, const ConvertItemFacts& item,
                              const InfoReader& readInfo, double* beginPoint, QString* error);
    void resetConvertPrgView();
    // The poll's work at once, for answers that end a job.
    void stepSoon();
    void failItem(ConvertItem& item, const QString& why);
    void postFinished(const ConvertItem& item);

    QString strConvertMgrObjName_;
    std::vector<std::shared_ptr<ConvertItem>> arrConvertItems_;
    // The output paths given to the jobs of this list, so that no two share one.
    QSet<QString> promised_;
    QHash<QString, int> nextNumber_;
    std::optional<media::EncodeParam> soundParam_;
    std::shared_ptr<foundation::Timer> cvTimer;
    std::shared_ptr<foundation::Timer> stepSoon_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<media::tagConvertProgressInfo> pConvPrgInfo;
    int listenFd_ = -1;
    QSocketNotifier* listenNotifier_ = nullptr;
    struct Pending;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::int32_t nextJob_ = 0;
    bool profilesReady_ = false;
};

} // namespace velmora::transfer
