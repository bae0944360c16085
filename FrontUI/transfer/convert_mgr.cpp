/*
 * Runs a list of conversion jobs one at a time. setConvertArray turns requests into ConvertItems
 * with output paths no other job of the list has; startConvert starts a repeating poll and the
 * first job. Each job launches a converter process given the manager's link name and has its task
 * record read on a worker thread, while the converter connects to the listening socket and says
 * hello with its job number. Once both the proxy and the record exist, the record, a pause if the
 * job is paused, and a start go out. The poll asks for progress, fails broken or silent jobs,
 * marks jobs done at 100 percent, posts notifications and starts the next waiting job; after the
 * last it empties the list and posts all-finished. Late callbacks check a weak pointer to alive_
 * before touching the manager.
 */
#include "FrontUI/transfer/convert_mgr.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/enc_format_mgr.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reason.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/av_util.h"
#include "platform/media/media_info.h"
#include "platform/media/wide_path.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::transfer {

namespace {

// Seconds between polls of the running job.
constexpr double kPollSeconds = 0.5;

QString baseNameWithoutLastExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf('.');
    // A dot at position 0 does not count, so ".hidden" stays whole, while "song.live.mp3" gives
    // "song.live".
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The output's name without its extension.
QString stemOf(const QString& path) {
    const int slash = path.lastIndexOf('/');
    const int dot = path.lastIndexOf('.');
    // Only a dot after the last slash, and not the name's first character, counts: "/c/song.mp3"
    // gives "/c/song", while "/a.b/song" and "/c/.mp3" stay as they are.
    return dot <= slash + 1 ? path : path.left(dot);
}

// The n-th output of one name, in the folder of its own that the number names.
QString numbered(const QString& path, int n) {
    const int slash = path.lastIndexOf('/');
    // Example: "/c/song.mp3" with n 2 gives "/c/song_2/song.mp3" when fittedName leaves "song_2"
    // as it is.
    return path.left(slash + 1) +
           foundation::fittedName(foundation::lastPathComponent(stemOf(path)),
                                  QString("_%1").arg(n)) +
           path.mid(slash);
}

QString convertedFilesFolder() {
    QString folder = foundation::UserDefaults::standardUserDefaults().stringForKey(
        QString::fromLatin1(access::kPFTmpFilePath));
    // A trailing slash is dropped so the folder compares equal to the folders of outputs; a lone
    // "/" is kept.
    if (folder.endsWith('/') && folder.size() > 1)
        folder.chop(1);
    return folder;
}

} // namespace

QString ownFolderOf(const QString& output) {
    const int slash = output.lastIndexOf('/');
    // A path with no slash, or one directly under the root, has no folder of its own.
    if (slash <= 0)
        return {};
    const QString folder = output.left(slash);
    const QString name = foundation::lastPathComponent(folder);
    // Outputs of older runs lie straight in the folder for converted files, numbered there.
    if (folder == convertedFilesFolder())
        return {};
    const QString number = name.mid(name.lastIndexOf('_') + 1);
    // The suffix must be all digits with no leading zero: "song_2" counts, "song_02" and "song_x"
    // do not; a name without "_" is taken whole and fails the digit test.
    const bool counted =
        !number.isEmpty() && !number.startsWith('0') &&
        std::all_of(number.begin(), number.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    const QString stem = foundation::lastPathComponent(stemOf(output));
    // The folder counts only when its name is exactly what numbered would make from the output's
    // stem and that number.
    return counted && name == foundation::fittedName(stem, '_' + number) ? folder : QString();
}

void removeOwnFolder(const QString& output) {
    const QString folder = ownFolderOf(output);
    // Never more than an empty folder: rmdir refuses any other.
    if (!folder.isEmpty())
        ::rmdir(QFile::encodeName(folder).constData());
}

// A connection that has not yet said hello.
struct ConvertMgr::Pending {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    media::FrameReader reader;
    QElapsedTimer age;
};

ConvertMgr::ConvertMgr() {
    // The converter is expected beside the application's executable.
    converterPath = foundation::executableFolder() + "/Farconvoy";
    installServer();
    // Checked at every job start; without profiles each job fails there.
    profilesReady_ = setEncodeParamWithDeviceIconName("DNC_iPod_Touch_1");
}

ConvertMgr::~ConvertMgr() {
    // The timers are stopped first so no poll runs during teardown.
    if (cvTimer)
        cvTimer->invalidate();
    if (stepSoon_)
        stepSoon_->invalidate();
    for (const auto& item : arrConvertItems_)
        item->process.kill();
    for (const auto& pending : pending_) {
        // Each notifier is deleted before its descriptor is closed.
        delete pending->notifier;
        ::close(pending->fd);
    }
    delete listenNotifier_;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(media::linkPath(strConvertMgrObjName_.toStdString()).c_str());
    }
}

void ConvertMgr::installServer() {
    // A name is set only once listening has begun, so a second call does nothing.
    if (!strConvertMgrObjName_.isEmpty())
        return;
    std::string name;
    listenFd_ = media::listenOnFreeLinkName(&name);
    // On failure the name stays empty, and each job then fails at its start.
    if (listenFd_ < 0) {
        foundation::logMessage("no free converter link name");
        return;
    }
    strConvertMgrObjName_ = QString::fromStdString(name);
    listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read);
    QObject::connect(listenNotifier_, &QSocketNotifier::activated, [this] { acceptConnections(); });
}

void ConvertMgr::acceptConnections() {
    for (;;) {
        // Accepting repeats until accept fails, which covers a queue with nothing left;
        // SOCK_CLOEXEC keeps launched converters from inheriting the connection.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Connections from another user's process are closed at once.
        if (!media::peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        auto pending = std::make_unique<Pending>();
        pending->fd = fd;
        pending->age.start();
        pending->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        Pending* raw = pending.get();
        QObject::connect(raw->notifier, &QSocketNotifier::activated, [this, raw] {
            std::uint8_t buffer[512];
            const ssize_t n = ::recv(raw->fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Nothing readable yet: wait for the next activation. Zero bytes (a closed peer) falls
            // through and ends the connection below.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (n > 0)
                raw->reader.append(buffer, std::size_t(n));
            std::optional<media::Frame> frame = raw->reader.next();
            std::int32_t job = 0;
            std::string name;
            const bool hello = frame && media::parseHello(*frame, &job, &name);
            // Waiting goes on only while bytes came, the stream is sound and no whole frame has
            // formed; a whole frame that is not a hello ends the connection.
            if (!hello && n > 0 && !raw->reader.bad() && !frame)
                return; // more of the hello to come
            // The descriptor is copied first because erase_if destroys the Pending that raw points
            // to.
            const int fd = raw->fd;
            raw->notifier->setEnabled(false);
            // deleteLater, not delete, because this code runs inside the notifier's own signal.
            raw->notifier->deleteLater();
            std::erase_if(pending_, [raw](const auto& p) { return p.get() == raw; });
            if (!hello) {
                ::close(fd);
                return;
            }
            // The descriptor now belongs to the proxy made in beginConvert.
            taskInitFinished(job, QString::fromStdString(name), fd);
        });
        pending_.push_back(std::move(pending));
    }
}

void ConvertMgr::setConvertArray(const QVariantList& requests) {
    arrConvertItems_.clear();
    // Promised paths and the numbering go with the list, so a new list starts fresh.
    promised_.clear();
    nextNumber_.clear();
    // Made once a list, with the quality preference as it is now.
    soundParam_.reset();
    const QString folder = convertedFilesFolder();
    if (folder.isEmpty()) {
        foundation::logMessage("no folder for converted files");
        return;
    }
    if (!foundation::isDirectory(folder))
        foundation::createDirectory(folder);
    for (const QVariant& entry : requests) {
        const QVariantMap request = entry.toMap();
        const QVariantMap source = mapOf(request, kSrcDict);
        const QString path = textOf(source, kPath);
        // A request without a source dictionary or path is skipped.
        if (source.isEmpty() || path.isEmpty())
            continue;
        const QString fileName = QFileInfo(path).fileName();
        // A DVD title's slashes become underscores so the title cannot make subfolders.
        const QString base = source.contains(kDVDTitleName)
                                 ? textOf(source, kDVDTitleName).replace('/', '_')
                                 : baseNameWithoutLastExtension(fileName);
        QString output;
        // Video becomes .mp4 and audio .mp3; a source of any other type is skipped.
        if (::isVedioType(path))
            output = folder + "/" + foundation::fittedFileName(base + ".mp4");
        else if (::isAudioType(path))
            output = folder + "/" + foundation::fittedFileName(base + ".mp3");
        else
            continue;
        addConvertItemFromFile(source, output, mapOf(request, kDstDict));
    }
}

media::EncodeParam ConvertMgr::soundParam() {
    if (soundParam_)
        return *soundParam_;
    // Sound becomes MP3 whatever its format, so the ".mp3" name is true.
    media::EncodeParam param;
    if (std::shared_ptr<EncFormatMgr> formats = encodeFormats()) {
        const std::shared_ptr<FormatItem> item = formats->formatItemAtIndex(0);
        item->getDefaultSettings(&param);
        const long long quality = foundation::UserDefaults::standardUserDefaults().integerForKey(
            QString::fromLatin1(access::kPFConvertQulity));
        const QStringList rates = item->getAudioRateList();
        const QStringList samples = item->getSampleRateList();
        // Quality -1 takes the first rate and sample rate, 1 the last, anything else the format's
        // defaults; with rates "64", "128" and "192" and quality 1 the bitrate is 192.
        if ((quality == -1 || quality == 1) && !rates.isEmpty() && !samples.isEmpty()) {
            param.audio.nBitrate = (quality == -1 ? rates.first() : rates.last()).toInt();
            param.audio.nSampleRate = (quality == -1 ? samples.first() : samples.last()).toInt();
        }
        foundation::logMessage(QString("convert format titil = %1").arg(item->title()));
    }
    soundParam_ = param;
    return param;
}

void ConvertMgr::addConvertItemFromFile(const QVariantMap& source, const QString& output,
                                        const QVariantMap& dst) {
    // Free on disk and not promised to an earlier job of this run.
    // Numbering goes on from the last number given for the name: a thousand songs of one
    // name need not try every number before theirs.
    // A numbered output's folder standing already is another's, and so is its number when an
    // older run's output still lies under the numbered name itself.
    const auto taken = [&](const QString& path, int n) {
        if (n == 0)
            return foundation::existsNoFollow(path) || promised_.contains(path);
        const QString folder = ownFolderOf(path);
        // A numbered path is also taken when its folder exists or the flat form of older runs
        // does, such as "/c/song_2.mp3" for "/c/song_2/song.mp3".
        return foundation::existsNoFollow(folder) ||
               foundation::existsNoFollow(folder + path.mid(path.lastIndexOf('.'))) ||
               promised_.contains(path);
    };
    // Example: three requests for "/c/song.mp3" get "/c/song.mp3", then "/c/song_1/song.mp3", then
    // the search starts at 2.
    int n = nextNumber_.value(output, 0);
    QString unique = n == 0 ? output : numbered(output, n);
    while (taken(unique, n))
        unique = numbered(output, ++n);
    nextNumber_.insert(output, n + 1);
    promised_.insert(unique);

    const QString path = textOf(source, kPath);
    auto item = std::make_shared<ConvertItem>(::isAudioType(path) ? soundParam() : enc, path,
                                              unique, ++nextJob_);
    if (source.contains(kTitleIndex))
        item->setProgramIndex(source.value(kTitleIndex).toInt());
    if (source.contains(kSelectAudio))
        item->setAudioID(source.value(kSelectAudio).toInt());
    if (source.contains(kSelectSubtitle))
        item->setSubtitleID(source.value(kSelectSubtitle).toInt());
    item->setFinallyDstDict(dst);
    // Every title of a disc comes from one IFO file: the user knows it by its title's name.
    item->titleName = textOf(source, kDVDTitleName);
    arrConvertItems_.push_back(std::move(item));
}

void ConvertMgr::startConvert() {
    // A list already running is left alone.
    if (cvTimer)
        return;
    if (arrConvertItems_.empty()) {
        // An empty list finishes at once.
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            kConvertAllFinishNotification, this);
        return;
    }
    pConvPrgInfo = std::make_unique<media::tagConvertProgressInfo>();
    cvTimer = foundation::Timer::scheduledTimer(
        kPollSeconds, true, [this](foundation::Timer&) { resetConvertPrgView(); });
    // Marked converting first; startConvertItemAtIndex may fail it, and the poll then moves on.
    arrConvertItems_.front()->setCvState(kConverting);
    startConvertItemAtIndex(0);
}

void ConvertMgr::startConvertItemAtIndex(int index) {
    if (arrConvertItems_.empty())
        return;
    if (index < 0 || index >= int(arrConvertItems_.size())) {
        foundation::logMessage("something wrong!");
        return;
    }
    ConvertItem& item = *arrConvertItems_[std::size_t(index)];
    // A zero four-character code marks an incomplete encoding profile.
    if (!profilesReady_ || (!item.encP_.dwFourCC)) {
        failItem(item, "the encoding profiles are missing or incomplete");
        return;
    }
    if (strConvertMgrObjName_.isEmpty()) {
        failItem(item, "no converter link name is free");
        return;
    }
    const QStringList arguments{"-groupIndex", QString::number(item.convertUuid()),
                                "-Corewick",   foundation::executableFolder() + "/Corewick.dylib",
                                "-mgr",        strConvertMgrObjName_};
    // Made when its job starts, as the folder for converted files is when its list is set, and
    // only inside that folder: a missing one is still refused.
    if (const QString own = ownFolderOf(item.outputPath()); !own.isEmpty())
        ::mkdir(QFile::encodeName(own).constData(), 0777);
    // The time allowed for the hello counts from just before the launch.
    item.launched.start();
    if (!item.process.start(converterPath, arguments)) {
        failItem(item, "the converter cannot be started");
        return;
    }
    // The record is read while the converter starts, so both go on at once.
    prepareTask(item);
}

void ConvertMgr::prepareTask(ConvertItem& item) {
    // A null record marks the item as being read, which the poll and taskPrepared rely on.
    item.preparedTask.reset();
    // The worker gets copies, so it never touches the item, which may leave the list meanwhile.
    const ConvertItemFacts facts{item.fromFilePath(), item.outputPath(), item.programIndex(),
                                 item.audioID(),      item.subtitleID(), item.encP_};
    foundation::Thread::detach([this, alive = std::weak_ptr<bool>(alive_), facts,
                                readInfo = readInfo,
                                job = item.convertUuid()](foundation::Thread&) {
        auto prepared = std::make_shared<PreparedTask>();
        double begin = 0.0;
        resetTaskItem(&prepared->task, facts, readInfo, &begin, &prepared->error);
        foundation::performOnMainThread(
            [this, alive, job, prepared] {
                // A manager destroyed meanwhile leaves the weak pointer empty and the record is
                // dropped.
                if (alive.lock())
                    taskPrepared(job, prepared);
            },
            false);
    });
}

void ConvertMgr::taskPrepared(std::int32_t job, std::shared_ptr<const PreparedTask> prepared) {
    // Only a running or paused job with that number and no record yet takes it; a cancelled or
    // failed job drops the result.
    for (const auto& item : arrConvertItems_)
        if (item->convertUuid() == job &&
            (item->cvState() == kConverting || item->cvState() == kConvertPaused) &&
            !item->preparedTask) {
            item->preparedTask = std::move(prepared);
            if (!item->preparedTask->error.isEmpty())
                failItem(*item, item->preparedTask->error);
            else
                sendTaskWhenReady(*item);
            return;
        }
}

void ConvertMgr::sendTaskWhenReady(ConvertItem& item) {
    const std::shared_ptr<ConverterProxy> proxy = item.convObj();
    // The proxy and the record arrive in either order; whichever comes second sends the job.
    if (!proxy || !item.preparedTask)
        return;
    // Paused before the converter was ready: it holds the job until resumed.
    const bool paused = item.cvState() == kConvertPaused;
    // Order matters: the record, then a pause if needed, then start; any refusal fails the job.
    if (!proxy->addTaskItem(&item.preparedTask->task, 0, 0) || (paused && !proxy->pauseConvert()) ||
        !proxy->startConvert(0))
        failItem(item, "the converter did not take the job");
}

void ConvertMgr::taskInitFinished(int job, const QString& convObjName, int fd) {
    beginConvert(job, convObjName, fd);
}

void ConvertMgr::beginConvert(int job, const QString& name, int fd) {
    // Made first so that, when no job matches, the proxy's destructor closes the descriptor.
    auto proxy = std::make_shared<ConverterProxy>(fd);
    std::shared_ptr<ConvertItem> found;
    for (const auto& item : arrConvertItems_)
        if (item->convertUuid() == job &&
            (item->cvState() == kConverting || item->cvState() == kConvertPaused) &&
            !item->convObj() && item->process.pid() != 0) {
            found = item;
            break;
        }
    if (!found)
        return; // a stranger or a late converter: the proxy closes the link
    ConvertItem& item = *found;
    // Answers that end the job (the last one, or a failed link) are handled at once; the
    // others wait for the poll.
    proxy->setOnAnswer([this, alive = std::weak_ptr<bool>(alive_), link = proxy.get()] {
        media::tagConvertProgressInfo info{};
        // A failed link or 100 percent triggers an early poll; other answers wait for the timer.
        if (alive.lock() && (!link->getProgressInfo(&info) || info.nPercent == 100))
            stepSoon();
    });
    item.setConvObj(proxy);
    item.setCvObjName(name);
    sendTaskWhenReady(item);
}

std::unique_ptr<media::MediaFileInfo> ConvertMgr::readSourceInfo(const QString& path) {
    const std::optional<std::wstring> wide = media::utf8ToWidePath(path.toStdString());
    if (!wide)
        return nullptr;
    // IFO sources are read through the IFO calls, all others through the general reader.
    if (QFileInfo(path).suffix().toUpper() != "IFO")
        return std::unique_ptr<media::MediaFileInfo>(media::KYXGetMediaFileInfo(wide->c_str(), 0));
    media::IfoFile* handle = media::IFOOpen(wide->c_str());
    // The information is taken before the handle is closed.
    std::unique_ptr<media::MediaFileInfo> info(media::IFOGetFileInfo(handle));
    media::IFOClose(handle);
    return info;
}

bool ConvertMgr::resetTaskItem(media::TaskItem* task, const ConvertItemFacts& item,
                               const InfoReader& readInfo, double* beginPoint, QString* error) {
    // Fields not set below keep their initial values.
    media::InitTaskItem(task);
    const QString source = item.fromFilePath;
    const bool ifo = QFileInfo(source).suffix().toUpper() == "IFO";
    if (!media::utf8ToWidePath(source.toStdString())) {
        *error = "the source file is missing or its path is too long";
        return false;
    }
    const std::unique_ptr<media::MediaFileInfo> info = readInfo(source);
    if (!info) {
        *error = "the source's media information cannot be read";
        return false;
    }
    const int programIndex = item.programIndex;
    if (programIndex < 0 || programIndex >= int(info->programs.size())) {
        *error = "no such program in the source";
        return false;
    }
    const media::ProgramInfo& program = info->programs[std::size_t(programIndex)];
    task->nProgramID = std::int32_t(program.id);
    if (!program.video.empty()) {
        task->nVideoStreamID = std::int32_t(program.video.front().id);
        const int subtitle = item.subtitleID;
        // A subtitle is set only for IFO sources and only when its index is in range.
        if (ifo && subtitle >= 0 && subtitle < int(program.subtitles.size()))
            task->nSubtitleID = std::int32_t(program.subtitles[std::size_t(subtitle)].id);
        task->nVideoOffset = 0;
        task->bHasVideo = 1;
    }
    task->nAudioProgramID = std::int32_t(program.id);
    if (!program.audio.empty()) {
        const int audio = item.audioID;
        if (audio < 0 || audio >= int(program.audio.size())) {
            *error = "no such audio stream in the program";
            return false;
        }
        task->nAudioStreamID = std::int32_t(program.audio[std::size_t(audio)].id);
    }
    task->nAudioOffset = 0;
    task->bHasAudio = 1;
    // Example: begin 0 and length 185.5 give start 0, end 185.5, and move begin to 185.5.
    const double length = media::programLength(program);
    task->dStartTime = *beginPoint;
    task->dEndTime = *beginPoint + length;
    task->dLength = length;
    *beginPoint = task->dEndTime;

    task->encodeParam = item.encP;
    if (!media::setTaskPath(task->szOutputPath, media::kTaskOutputPathUnits,
                            item.outputPath.toStdString())) {
        *error = "the folder for converted files is missing or its path is too long";
        return false;
    }
    if (!media::setTaskPath(task->szSourcePath, media::kTaskSourcePathUnits,
                            source.toStdString()) ||
        !foundation::fileExists(source)) {
        *error = "the source file is missing or its path is too long";
        return false;
    }
    if (!foundation::isDirectory(QFileInfo(item.outputPath).path())) {
        *error = "the folder for converted files is missing or its path is too long";
        return false;
    }
    return true;
}

void ConvertMgr::postFinished(const ConvertItem& item) {
    QVariantMap info;
    // A done job reports its output as the new source, with the item's destination; a failed one
    // reports the source's file name, the DVD title if any, and the reason.
    if (item.cvState() == kConvertDone) {
        info[kConvertedFile] =
            QVariantMap{{kSrcDict, QVariantMap{{kPath, item.outputPath()},
                                               {kType, QString::fromLatin1(kTypeMac)}}},
                        {kDstDict, item.finallyDstDict()},
                        {kConverted, QString::fromLatin1(kConverted)}};
    } else {
        info[kFailedFile] = QFileInfo(item.fromFilePath()).fileName();
        if (!item.titleName.isEmpty())
            info[kDVDTitleName] = item.titleName;
        info[kFailureReason] = item.failureReason;
    }
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        kConvertFinishOneNotification, this, info);
}

void ConvertMgr::failItem(ConvertItem& item, const QString& why) {
    foundation::logMessage(QString("convert failed: %1: %2").arg(item.fromFilePath(), why));
    // The manager's own sentences are for the log; the user is told the cause when one is known.
    item.failureReason = foundation::reason::parse(why)
                             ? why
                             : foundation::reason::make(foundation::reason::kConvertFailed);
    item.setCvState(kConvertFailed);
    if (auto proxy = item.convObj())
        proxy->abortConvert();
    item.setConvObj(nullptr);
    item.process.kill();
    // The output is removed when the converter was launched or a file is already there.
    if (item.process.pid() != 0 || foundation::fileExists(item.outputPath()))
        foundation::removeItem(item.outputPath());
    removeOwnFolder(item.outputPath());
    // Posted last, after cleanup, so observers see the final state.
    postFinished(item);
}

void ConvertMgr::stepSoon() {
    // While an early poll is scheduled, further calls add none.
    if (stepSoon_ && stepSoon_->isValid())
        return;
    stepSoon_ = foundation::Timer::scheduledTimer(0, false, [this](foundation::Timer&) {
        // Runs only while polling is on, so after a cancel or the last job it does nothing.
        if (cvTimer)
            resetConvertPrgView();
    });
}

void ConvertMgr::resetConvertPrgView() {
    for (std::size_t i = 0; i < arrConvertItems_.size(); ++i) {
        const std::shared_ptr<ConvertItem> item = arrConvertItems_[i];
        *pConvPrgInfo = {};
        const std::shared_ptr<ConverterProxy> proxy = item->convObj();
        if (proxy && item->cvState() == kConverting && !item->preparedTask) {
            // connected, its task still being read: nothing to ask yet
        } else if (proxy && item->cvState() == kConverting) {
            const bool answering = proxy->getProgressInfo(pConvPrgInfo.get());
            // 100 percent counts as finished even if the link broke afterwards.
            if (pConvPrgInfo->nPercent == 100) {
                // finished: whatever the link does now, the output is whole
            } else if (!answering || proxy->overdue()) {
                foundation::logMessage("ConvertErrorHappens");
                const media::FrameType asked = proxy->failedRequest();
                // The converter's own reason wins; otherwise the wording depends on whether the
                // job or a later request was outstanding.
                failItem(*item,
                         !proxy->reason().isEmpty() ? proxy->reason()
                         : asked == media::FrameType::Task || asked == media::FrameType::Start
                             ? "the converter did not take the job"
                             : "the converter stopped answering");
            } else {
                proxy->requestProgress(); // its answer is shown at the next poll
            }
        } else if (!proxy && item->cvState() == kConverting &&
                   (!item->process.isRunning() || item->launched.elapsed() > helloTimeLimitMs)) {
            failItem(*item, "the converter never connected");
        }
        // Notifications go out inside failItem and postFinished; an observer that cancels empties
        // the list, so the loop stops.
        if (i >= arrConvertItems_.size())
            return; // cancelled by an observer
        if (pConvPrgInfo->nPercent == 100 && item->cvState() == kConverting) {
            item->setCvState(kConvertDone);
            // Dropping the proxy closes the link to the finished converter.
            item->setConvObj(nullptr);
            postFinished(*item);
            if (i >= arrConvertItems_.size())
                return;
        }
        if (item->cvState() == kConvertDone)
            item->process.isRunning(); // reaps the converter once it has gone
        switch (item->cvState()) {
        case kConverting:
            foundation::NotificationCenter::defaultCenter().postNotificationName(
                kConvertingNotification, this,
                {{kPercent, QString("%1%").arg(pConvPrgInfo->nPercent)}});
            break;
        case kConvertDone:
        case kConvertFailed:
            if (i + 1 < arrConvertItems_.size()) {
                // The next job starts only if it is still waiting, so repeated polls of a finished
                // item start it once.
                if (arrConvertItems_[i + 1]->cvState() == kConvertWaiting) {
                    arrConvertItems_[i + 1]->setCvState(kConverting);
                    startConvertItemAtIndex(int(i + 1));
                }
            } else {
                if (cvTimer)
                    cvTimer->invalidate();
                cvTimer.reset();
                // Emptied before the notification, so an observer starting a new list finds none
                // left over.
                auto finished = std::move(arrConvertItems_);
                arrConvertItems_.clear();
                foundation::NotificationCenter::defaultCenter().postNotificationName(
                    kConvertAllFinishNotification, this);
                return;
            }
            break;
        case kConvertWaiting:
        case kConvertCancelled:
        case kConvertPaused:
            break;
        default:
            foundation::logMessage("item cvState wrong!!");
            break;
        }
    }
}

// Acts on the first converting or paused job in list order: 0 after a pause, 1 after a resume, -1
// when neither is found.
int ConvertMgr::pauseOrResumeConvert() {
    for (const auto& item : arrConvertItems_) {
        if (item->cvState() == kConverting) {
            if (auto proxy = item->convObj())
                proxy->pauseConvert();
            // A job not yet connected is only marked paused; sendTaskWhenReady sends the pause
            // with its record.
            item->setCvState(kConvertPaused);
            return 0;
        }
        if (item->cvState() == kConvertPaused) {
            if (auto proxy = item->convObj())
                proxy->resumeConvert();
            else
                item->launched.restart(); // the time to say hello counts from the resume
            item->setCvState(kConverting);
            return 1;
        }
    }
    return -1;
}

void ConvertMgr::cancelConvert() {
    // Timers stop first so no poll runs during the cancel.
    if (cvTimer)
        cvTimer->invalidate();
    if (stepSoon_)
        stepSoon_->invalidate();
    cvTimer.reset();
    for (const auto& item : arrConvertItems_) {
        // Only running or paused jobs need stopping; waiting ones just leave with the list.
        if (item->cvState() == kConverting || item->cvState() == kConvertPaused) {
            if (auto proxy = item->convObj())
                proxy->abortConvert();
            item->setConvObj(nullptr);
            item->process.kill();
            item->setCvState(kConvertCancelled);
            if (foundation::fileExists(item->outputPath()))
                foundation::removeItem(item->outputPath());
            removeOwnFolder(item->outputPath());
        }
    }
    // No finish notification is posted for a cancelled list.
    arrConvertItems_.clear();
}

} // namespace velmora::transfer
