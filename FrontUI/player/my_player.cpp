/*
 * Wraps one engine player handle. Loading probes a plain file or a DVD IFO into a list of program
 * records: maps of track names and ids, length, program id and title index. The selected program,
 * audio and subtitle indexes pick from that list, and decoderRequest copies the choice into
 * decoder parameters. openDecoders builds decoders from such a request, either synchronously or on
 * a detached thread tied to a ticket from builds_, and attachDecoders swaps them into the engine.
 * Replaced decoders wait in delayed_ for a half-second timer before they are destroyed. The
 * relay's generation counter, raised at each rebuild stop and each swap, drops engine messages
 * already on their way to the main thread.
 */
#include "FrontUI/player/my_player.h"

#include "FrontUI/access/protected_files.h"
#include "FrontUI/access/scripting/text_conversion.h"
#include "FrontUI/player/video_view.h"
#include "platform/appkit/geometry.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/media/av_util.h"
#include "platform/media/capture.h"
#include "platform/media/dvd_title_input.h"
#include "platform/media/engine.h"
#include "platform/media/media_info.h"
#include "platform/media/startup.h"
#include "platform/media/vts_analysis.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velmora::player {

namespace {

// Size in wchar_t units of every wide path buffer.
constexpr int kWideCapacity = 2047;
// Running counts used only to number the log line of each IFO load. They are atomic, so loads on
// different threads each get their own number.
std::atomic<int> ifoLoads{0};
std::atomic<int> validTitleLoads{0};

// Treats the wide text as UTF-32 code points and takes the length from size(), so no terminator is
// needed.
QString fromWide(const std::wstring& text) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.c_str()),
                             static_cast<qsizetype>(text.size()));
}

// An empty list gives id 0. For subtitles, ids [0, 33, 34] with index 5 fall back to index 0 and
// give 0, the "None" entry.
std::uint32_t idAt(const QVariantList& ids, int index) {
    if (ids.isEmpty())
        return 0;
    // A stale index from another program plays its first entry rather than reading past.
    const int at = index >= 0 && index < ids.size() ? index : 0;
    return ids.at(at).toUInt();
}

// Lets a unique_ptr return engine media info to KYXReleaseMediaFileInfo on every return path.
struct InfoRelease {
    void operator()(media::MediaFileInfo* info) const { media::KYXReleaseMediaFileInfo(info); }
};
using InfoHandle = std::unique_ptr<media::MediaFileInfo, InfoRelease>;

// Captures into a folder of our own (mode 0700) that goes with the capture: a fixed name
// in the shared temporary folder raced between readers and could be a planted link.
QImage captureToImage(const media::CaptureSource& source, double seekTo, const QString& name) {
    // The folder and its file are removed when folder goes out of scope. The QImage is read from
    // the file before that, in the return statement.
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString file = folder.filePath(name);
    const auto wide = widePath(file);
    media::PCVideo* capture = wide ? media::PCVideoCreate(source, 0, -1.0) : nullptr;
    if (!capture)
        return {};
    if (seekTo > 0)
        media::PCVideoSeek(capture, seekTo, 0);
    // A result of 0 means success. The capture is destroyed before the result is checked, so the
    // failure path releases it too.
    const int result = media::PCCaptureImage(capture, wide->data(), 20, 0);
    media::PCVideoDestroy(capture);
    if (result != 0) {
        foundation::logMessage(QStringLiteral("snapshot thumbnail failed"));
        return {};
    }
    return QImage(file);
}

} // namespace

// The buffer is zero-filled so the converted text ends in a terminator when it is shorter than the
// capacity. An empty path short-circuits before any conversion, and any result other than
// ConversionOK gives no path.
std::optional<std::vector<wchar_t>> widePath(const QString& path) {
    std::vector<wchar_t> buffer(kWideCapacity, 0);
    const QByteArray utf8 = path.toUtf8();
    if (path.isEmpty() ||
        UTF8toW(utf8.constData(), static_cast<int>(utf8.size()), buffer.data(), kWideCapacity,
                true) != ConversionOK) // a cut path would name another file

        return std::nullopt;
    return buffer;
}

// When the destruction runs depends on the holder: forceStop and the destructor use a local holder
// that frees at scope end, while attachDecoders uses a shared one that the timer frees later.
DelayDestroy::~DelayDestroy() {
    if (dvdDec_) {
        media::KYXDVDDecoderDestroy(dvdDec_); // owns its two decoders
        return;
    }
    media::WVDDestroy(videoDec_);
    media::WADDestroy(audioDec_);
}

// Replaces the false answer with the access library's DRM check; the returned reference still lets
// a caller assign another test.
std::function<bool(const QString&)>& protectedFileTest() {
    static std::function<bool(const QString&)> test = [](const QString& path) {
        return access::isDRMFile(path);
    };
    return test;
}

// What the engine's callback reaches: it outlives every callback (the engine player is
// destroyed first) and its weak references tell the main thread whether the player lives.
struct MyPlayer::Relay : std::enable_shared_from_this<Relay> {
    explicit Relay(MyPlayer* player) : owner(player) {}
    MyPlayer* owner; // read on the main thread only
    // Each queued message carries the value read when it was sent; raising it makes every such
    // message stale.
    std::atomic<std::uint64_t> generation{0};
};

MyPlayer::MyPlayer() : relay_(std::make_shared<Relay>(this)) {
    data_.hPlayer_ = media::VPCreate();
}

MyPlayer::MyPlayer(QWidget* superView) : MyPlayer() {
    createPlayer(superView);
}

MyPlayer::~MyPlayer() {
    // No message may reach the main thread about a player that is going.
    media::VPSetCallBackPtr(data_.hPlayer_, nullptr);
    media::VPSetCallBack(data_.hPlayer_, nullptr);
    media::VPStop(data_.hPlayer_);
    // The detach hook is cleared first, so the host can no longer call into this object while it
    // is being destroyed.
    if (view_) {
        view_->setDetach({});
        media::VPDestroyView(data_.hPlayer_, data_.viewID_);
    }
    media::VPDestroy(data_.hPlayer_);
    // The decoders are freed at scope end, only after the player that read them has been
    // destroyed.
    DelayDestroy decoders(data_.decoder_, data_.vidDec_, data_.audDec_);
}

// Does nothing without a host or once a view exists, so a second call keeps the first view. The
// engine draws through viewID_, and relay_ becomes the user pointer that MyPlayMsgCallback
// receives.
void MyPlayer::createPlayer(QWidget* superView) {
    if (!superView || view_)
        return;
    view_ = new VideoView(superView);
    view_->setGeometry(0, 0, superView->width(), superView->height());
    const std::int32_t rect[4] = {0, 0, superView->width(), superView->height()};
    data_.viewID_ = media::VPCreateViewEx(data_.hPlayer_, view_, rect, 0, 1);
    foundation::logMessage(QStringLiteral("View ID = %1").arg(data_.viewID_));
    media::VPSetCallBackPtr(data_.hPlayer_, MyPlayMsgCallback);
    media::VPSetCallBack(data_.hPlayer_, relay_.get());
    // A host that goes first takes the view from the engine before it is freed.
    view_->setDetach([this] {
        media::VPDestroyView(data_.hPlayer_, data_.viewID_);
        view_ = nullptr;
    });
    appkit::setAutoresizingMask(view_, 63);
    view_->show();
    QStringList names;
    for (const QObject* child : superView->children())
        names.append(QString::fromLatin1(child->metaObject()->className()));
    foundation::logMessage(
        QStringLiteral("subview S =  (%1)").arg(names.join(QStringLiteral(", "))));
}

void MyPlayer::setPlayerFrame(const QWidget* view) {
    if (!view_ || !view)
        return;
    // The host itself gives its bounds; a sibling its frame.
    view_->setGeometry(view == view_->parentWidget() ? view->rect() : view->geometry());
}

// The engine's window for the view is cast back; anything that is not a VideoView comes back as
// nullptr.
VideoView* MyPlayer::getLumenpane() const {
    return view_ ? dynamic_cast<VideoView*>(media::VPGetPlayerHwnd(data_.hPlayer_, data_.viewID_))
                 : nullptr;
}

// Runs on whatever thread the engine calls from. There it touches only the relay's atomic counter
// and weak pointer; the player itself is read inside the main-thread block. Only playing and
// stopped status messages pass, and everything returns 0.
int MyPlayMsgCallback(void* user, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
    thread_local bool announced = false;
    if (!announced) {
        announced = true;
        foundation::logMessage(QStringLiteral("has pool++++++++++++++++++++++++++++++++"));
    }
    auto* relay = static_cast<MyPlayer::Relay*>(user);
    if (!relay || message != media::kPlayerMessage ||
        (wparam != media::kPlayerPlaying && wparam != media::kPlayerStopped))
        return 0;
    const bool playing = wparam == media::kPlayerPlaying;
    // The counter is read here, on the engine's thread. For example, a message sent at generation
    // 4 finds 5 once attachDecoders has run, and its block returns without posting.
    const std::uint64_t generation = relay->generation.load();
    foundation::performOnMainThread(
        [weak = relay->weak_from_this(), generation, playing] {
            // A failed lock means the relay, and so the player, is gone.
            const auto alive = weak.lock();
            if (!alive || alive->generation.load() != generation)
                return;
            MyPlayer* player = alive->owner;
            // A stop the engine reports late, once the player plays again, is not news.
            if (!playing && (player->ignoreStopNotification() || !player->isStopped()))
                return;
            foundation::NotificationCenter::defaultCenter().postNotificationName(
                playing ? MYPLAYER_PLAYING_NOTIFICATION : MYPLAYER_STOPPED_NOTIFICATION, player,
                {{QStringLiteral("PlayStatus"),
                  playing ? QStringLiteral("Playing") : QStringLiteral("Stopped")}});
        },
        false);
    return 0;
}

bool MyPlayer::play() {
    prepareDecoder();
    return startPlay();
}

// A failed open leaves both decoders null, and play is refused. With only one of the two it still
// plays.
bool MyPlayer::startPlay() {
    if (!data_.vidDec_ && !data_.audDec_)
        return false;
    media::VPPlay(data_.hPlayer_);
    return true;
}

// When no rebuild is due, then runs at once on the calling thread. When the build turns out stale,
// then is never called.
void MyPlayer::playInBackground(std::function<void(bool)> then) {
    prepareDecoderThen(false, [this, then = std::move(then)] { then(startPlay()); });
}

void MyPlayer::pause() {
    media::VPPause(data_.hPlayer_);
}

void MyPlayer::resume() {
    media::VPResume(data_.hPlayer_);
}

void MyPlayer::stop() {
    media::VPStop(data_.hPlayer_);
    loadedMedia_.reset(); // what the path holds may change before the next play
    builds_.voidAll();    // nor does a file still being opened start
}

// Unlike stop, this detaches the decoders from the engine, destroys them now, and marks a rebuild
// so the next play opens fresh ones.
void MyPlayer::forceStop() {
    media::VPStop(data_.hPlayer_);
    loadedMedia_.reset();
    media::VPSetDecoder(data_.hPlayer_, nullptr, nullptr);
    needRebuild();
    // Detached above, so the engine no longer reads them, nor the ones a switch replaced.
    delayed_->clear();
    DelayDestroy decoders(data_.decoder_, data_.vidDec_, data_.audDec_);
    // The fields are nulled before the holder frees the decoders at return, so nothing reads them
    // afterwards.
    data_.decoder_ = nullptr;
    data_.vidDec_ = nullptr;
    data_.audDec_ = nullptr;
}

// The seek is followed by an update, the same pair attachDecoders uses for a paused player.
void MyPlayer::seek(double seconds) {
    media::VPSeek(data_.hPlayer_, seconds, 1);
    media::VPUpdate(data_.hPlayer_);
}

double MyPlayer::getCurrentPlayTime() const {
    return media::VPGetPlayedTime(data_.hPlayer_);
}

// Returns the engine's state code; the three is* tests compare it against the playing, paused and
// stopped codes.
int MyPlayer::isActive() const {
    return media::VPIsActivate(data_.hPlayer_);
}

bool MyPlayer::isPlaying() const {
    return isActive() == media::kPlayerStatePlaying;
}

bool MyPlayer::isPaused() const {
    return isActive() == media::kPlayerStatePaused;
}

bool MyPlayer::isStopped() const {
    return isActive() == media::kPlayerStateStopped;
}

void MyPlayer::play_timerFun(foundation::Timer&) {
    media::VPPlay(data_.hPlayer_);
}

void MyPlayer::stop_timerFun(foundation::Timer&) {
    media::VPStop(data_.hPlayer_);
}

// Prefers the failure recorded by the last build. With none, it works the text out again from the
// current request, which may open the disc.
QString MyPlayer::playFailureText() const {
    if (!lastFailure_.isEmpty())
        return lastFailure_;
    return failureTextOf(decoderRequest());
}

// An encrypted-disc message from the load wins. For an IFO with a chosen program, opening the
// title shows whether it fails as encrypted. Anything else gets the generic text.
QString MyPlayer::failureTextOf(const DecoderRequest& request) {
    if (request.loadMessage == QLatin1String(media::kEncryptedDiscMessage))
        return request.loadMessage;
    if (IsIfoFile(request.path) && !request.program.isEmpty()) {
        // A disc may read as titles and fail only once its sectors are demuxed.
        std::string error;
        if (!media::DvdTitleInput::open(
                request.path.toStdString(),
                request.program.value(QStringLiteral("DecParam_ProgramID")).toInt(), &error) &&
            error == media::kEncryptedDiscMessage)
            return QString::fromLatin1(media::kEncryptedDiscMessage);
    }
    return QStringLiteral("This item cannot be played.");
}

std::uint64_t MyPlayer::generation() const {
    return relay_->generation.load();
}

// Choosing the same program again keeps the decoders. Any other index, even one outside the list,
// marks a rebuild.
void MyPlayer::setPlayProgram(int index) {
    if (index == selectedProgramIndex_)
        return;
    selectedProgramIndex_ = index;
    needRebuild();
}

// Voiding every ticket handed out so far drops any open still running when it finishes. Clearing
// the stored failure makes playFailureText work it out afresh.
void MyPlayer::needRebuild() {
    bNeedPrepareDecoder_ = 1;
    builds_.voidAll();
    lastFailure_.clear();
}

// Erases the holder at that address, whose release destroys its decoders. A holder already cleared
// by forceStop is simply not found.
void MyPlayer::delayReleaseTimerFun(foundation::Timer&, DelayedDecoders& delayed,
                                    const DelayDestroy* holder) {
    std::erase_if(delayed, [holder](const auto& held) { return held.get() == holder; });
}

// Everything is copied, so the request can go to a worker thread without reading the player. The
// subtitle index goes into the video parameters because the subtitle id rides with the video
// decoder.
MyPlayer::DecoderRequest MyPlayer::decoderRequest() const {
    DecoderRequest request;
    request.path = playFilePath_;
    request.program = getProbewick().value_or(QVariantMap());
    request.video = videoParams(request.program, selectedSubtitleIndex_);
    request.audio = audioParams(request.program, selectedAudioIndex_);
    request.loadMessage = loadMessage_;
    return request;
}

// Reads only the request and touches no player state, which is why it can run on the worker
// thread.
MyPlayer::Decoders MyPlayer::openDecoders(const DecoderRequest& request) {
    Decoders built;
    const QVariantMap& program = request.program;
    const bool hasAudio = !program.value(QStringLiteral("AudioIDArray")).toList().isEmpty();
    const auto wide = widePath(request.path);
    if (wide && IsIfoFile(request.path)) {
        // A title set that read as no title is not opened again.
        std::int32_t error = 0;
        if (!program.isEmpty())
            built.decoder = media::KYXCreateDVDDecoder(wide->data(), request.video.data(),
                                                       request.audio.data(), &error);
        // Both decoders come from the DVD decoder, which keeps ownership of them (see
        // DelayDestroy).
        built.video = media::KYXGetVideoDecoder(built.decoder);
        built.audio = media::KYXGetAudioDecoder(built.decoder);
    } else if (wide) {
        if (program.contains(QStringLiteral("VideoID")))
            built.video = media::WVDCreate(wide->data(), request.video.data(), 0, 0);
        if (hasAudio)
            built.audio = media::WADCreate(wide->data(), request.audio.data(), 0, 0);
    }
    // A failure text is recorded only when neither decoder opened.
    if (!built.video && !built.audio)
        built.failure = failureTextOf(request);
    return built;
}

// Builds on the calling thread, blocking it, and never keeps the play position.
void MyPlayer::prepareDecoder() {
    if (bNeedPrepareDecoder_)
        attachDecoders(openDecoders(decoderRequest()), false);
}

void MyPlayer::prepareDecoderThen(bool keepPlace, std::function<void()> then) {
    if (!bNeedPrepareDecoder_)
        return then();
    // Opening reads the file, blocking: a huge cover, a disc or a device stuck on a read must
    // not hold the window. A switched track's old decoders play on until the new ones come; a
    // newer load, switch or stop drops what this open makes.
    access::WorkerTicket ticket = builds_.next();
    if (!keepPlace) {
        media::VPStop(data_.hPlayer_);
        ++relay_->generation; // the stop is the rebuild's own, not news
    }
    // The request is built now, on the main thread; the worker reads only this copy.
    foundation::Thread::detach([relay = std::weak_ptr(relay_), request = decoderRequest(), ticket,
                                keepPlace, then = std::move(then)](foundation::Thread&) mutable {
        auto built = std::make_shared<Decoders>(openDecoders(request));
        foundation::performOnMainThread(
            [relay, built, ticket, keepPlace, then = std::move(then)] {
                const auto alive = relay.lock();
                // When the player is gone or a newer ticket has been issued, the decoders are
                // destroyed at once, since the engine never saw them.
                if (!alive || !ticket.current()) {
                    DelayDestroy stale(built->decoder, built->video, built->audio);
                    return;
                }
                alive->owner->attachDecoders(std::move(*built), keepPlace);
                then();
            },
            false);
    });
}

// The play time and state are read before the stop so that a track switch can restore them. The
// ignore flag is set only for the span of that stop call, and only when the place is kept.
void MyPlayer::attachDecoders(Decoders built, bool keepPlace) {
    const double playedTime = media::VPGetPlayedTime(data_.hPlayer_);
    const int state = isActive();
    bNeedPrepareDecoder_ = 0;
    lastFailure_ = built.failure;
    ignoreStopNotification_ = keepPlace;
    media::VPStop(data_.hPlayer_);
    ignoreStopNotification_ = false;

    // The engine stops reading the old decoders once new ones are attached; they go half a
    // second later.
    auto holder = std::make_shared<DelayDestroy>(data_.decoder_, data_.vidDec_, data_.audDec_);
    data_.decoder_ = built.decoder;
    data_.vidDec_ = built.video;
    data_.audDec_ = built.audio;
    media::VPSetDecoder(data_.hPlayer_, data_.vidDec_, data_.audDec_);
    // Whatever the engine still says about the old decoders is not passed on.
    ++relay_->generation;
    // The timer holds a weak pointer to the list. If the list is gone with its player, the timer
    // does nothing and the holders have already been freed with the list.
    const DelayDestroy* key = holder.get();
    delayed_->push_back(std::move(holder));
    foundation::Timer::scheduledTimer(
        0.5, false, [list = std::weak_ptr(delayed_), key](foundation::Timer& timer) {
            if (const auto delayed = list.lock())
                delayReleaseTimerFun(timer, *delayed, key);
        });
    // Without keepPlace, or when the player was stopped, it stays stopped. Otherwise it plays,
    // pauses, seeks and then resumes or updates. For example, a player at 83.2 s whose audio track
    // switches gets new decoders, then play, pause, seek to 83.2, and resume.
    if (!keepPlace || state == media::kPlayerStateStopped)
        return;
    media::VPPlay(data_.hPlayer_);
    media::VPPause(data_.hPlayer_);
    media::VPSeek(data_.hPlayer_, playedTime, 1);
    if (state == media::kPlayerStatePlaying)
        media::VPResume(data_.hPlayer_);
    else
        media::VPUpdate(data_.hPlayer_);
}

// Runs on a detached thread. The app path is set only when the executable folder converts, and it
// comes before the log, decoder manager and plugin setup.
void MyPlayer::initCodecPlatform() {
    foundation::Thread::detach([](foundation::Thread&) {
        if (const auto folder = widePath(foundation::executableFolder()))
            media::SetAppPath(folder->data());
        media::KYXLogInit(nullptr, 0, 0, 0);
        media::DecMgrInit();
        media::FCInitPlugins();
    });
}

// Compares the last three characters without regard to case: "VTS_01_0.ifo" and "IFO" pass, "a.if"
// does not.
bool MyPlayer::IsIfoFile(const QString& path) {
    return path.size() >= 3 &&
           path.right(3).compare(QStringLiteral("IFO"), Qt::CaseInsensitive) == 0;
}

void MyPlayer::startPath(const QString& path) {
    // The indexes belonged to the last path's lists.
    if (path != playFilePath_) {
        selectedAudioIndex_ = 0;
        selectedSubtitleIndex_ = 0;
    }
    playFilePath_ = path;
}

// Records the path and marks a rebuild; no probing happens here.
void MyPlayer::setMediaFile(const QString& path) {
    startPath(path);
    needRebuild();
}

void MyPlayer::setAudio(int index) {
    switchTrack(selectedAudioIndex_, index);
}

void MyPlayer::setSubtitle(int index) {
    switchTrack(selectedSubtitleIndex_, index);
}

// selected is the member being switched, passed by reference. Keeping the place means the new
// decoders resume at the current time.
void MyPlayer::switchTrack(int& selected, int index) {
    // The same track again changes nothing; a rebuild already due (a new title) stays due.
    if (index == selected)
        return;
    needRebuild();
    selected = index;
    // A stopped player builds them when it plays.
    if (!isStopped())
        prepareDecoderThen(true, [] {});
}

// Gives 0 when no program is selected.
double MyPlayer::getMediaLength() const {
    const std::optional<QVariantMap> program = getProbewick();
    return program ? program->value(QStringLiteral("MediaLength")).toDouble() : 0.0;
}

// An index outside the list gives nullopt, which callers read as no program.
std::optional<QVariantMap> MyPlayer::getProbewick() const {
    if (selectedProgramIndex_ < 0 || selectedProgramIndex_ >= arrDictProbewick_.size())
        return std::nullopt;
    return arrDictProbewick_.at(selectedProgramIndex_).toMap();
}

namespace {

void tellProtected() {
    // Not handed on to anything that would play it; the user is told why.
    foundation::performOnMainThread(
        [] {
            foundation::Alert alert;
            alert.messageText = foundation::localizedString(
                QStringLiteral("This file is protected and cannot be played."));
            foundation::runModalAlert(alert);
        },
        false);
}

// Subtitle lists start with "None" and id 0, so subtitle index 0 means none. With streams 33 and
// 34, the ids are [0, 33, 34] and index 2 picks 34. Audio lists have no such entry. VideoID is
// present only when the program has video, which is what openDecoders and videoParams test.
QVariantMap programRecord(const QString& path, const media::ProgramInfo& program,
                          unsigned programIndex) {
    QVariantList audioNames, audioIds, subtitleNames{QStringLiteral("None")}, subtitleIds{0u};
    for (const media::StreamInfo& stream : program.audio) {
        audioNames.append(fromWide(stream.name));
        audioIds.append(stream.id);
    }
    for (const media::StreamInfo& stream : program.subtitles) {
        subtitleNames.append(fromWide(stream.name));
        subtitleIds.append(stream.id);
    }
    QVariantMap dictionary{
        {QStringLiteral("SrcFilePath"), path},
        {QStringLiteral("AudioArray"), audioNames},
        {QStringLiteral("AudioIDArray"), audioIds},
        {QStringLiteral("SubtitleArray"), subtitleNames},
        {QStringLiteral("SubtitleIDArray"), subtitleIds},
        {QStringLiteral("MediaLength"), media::programLength(program)},
        {QStringLiteral("DecParam_ProgramID"), program.id},
        {QStringLiteral("TitleIndex"), programIndex},
    };
    if (!program.video.empty())
        dictionary.insert(QStringLiteral("VideoID"), program.video.front().id);
    return dictionary;
}

} // namespace

// A null path fails, and a non-IFO path is probed and applied at once. For an IFO, a protected
// file shows an alert and returns false, and an unchanged identity returns true without reloading.
// Only an empty but non-null path goes on.
bool MyPlayer::loadProbewick(const QString& path) {
    if (path.isNull())
        return false;
    if (!IsIfoFile(path))
        return loadProbed(probeFile(path));
    if (protectedFileTest()(path)) {
        tellProtected();
        return false;
    }
    // Identity compares path, size and modification time, so a replaced file at the same path
    // loads again.
    if (loadedMedia_ && *loadedMedia_ == identityOf(path))
        return true;
    needRebuild();
    startPath(path);
    LoadIfoFile();
    return true;
}

// Protection is tested before any reading. A plain file yields at most its first program, recorded
// as title 0.
MyPlayer::FileProbe MyPlayer::probeFile(const QString& path) {
    FileProbe probe;
    probe.identity = identityOf(path);
    if (path.isNull())
        return probe;
    probe.isProtected = protectedFileTest()(path);
    if (probe.isProtected)
        return probe;
    const auto wide = widePath(path);
    const InfoHandle info(wide ? media::KYXGetMediaFileInfo(wide->data(), 0) : nullptr);
    if (info && !info->programs.empty())
        probe.programs.append(programRecord(path, info->programs.front(), 0));
    return probe;
}

bool MyPlayer::loadProbed(const FileProbe& probe) {
    if (probe.identity.path.isNull())
        return false;
    if (probe.isProtected) {
        tellProtected();
        return false;
    }
    if (loadedMedia_ && *loadedMedia_ == probe.identity)
        return true;
    needRebuild();
    startPath(probe.identity.path);
    arrDictProbewick_ = probe.programs;
    loadMessage_ = probe.message;
    loadedMedia_ = probe.identity;
    // A disc selects program 0 whenever it had any program, even if all were filtered out. For
    // example, a disc whose titles are all under 600 s has an empty list but index 0, which
    // getProbewick then answers with nullopt.
    if (probe.disc ? probe.anyProgram : !arrDictProbewick_.isEmpty())
        selectedProgramIndex_ = 0;
    return true;
}

// A missing file gets -1 for both size and time.
MyPlayer::LoadedMedia MyPlayer::identityOf(const QString& path) {
    const QFileInfo file(path);
    return {path, file.exists() ? file.size() : -1,
            file.exists() ? file.lastModified().toMSecsSinceEpoch() : -1};
}

// Forgetting the identity first makes the probe apply even when the file is unchanged.
void MyPlayer::LoadVideoFile() {
    const QString path = playFilePath_;
    loadedMedia_.reset();
    loadProbed(probeFile(path));
}

void MyPlayer::LoadIfoFile() {
    loadIfo(playFilePath_, std::nullopt, ++ifoLoads, true);
}

// Limits the load to the given titles, numbers it on its own counter and logs less.
void MyPlayer::LoadIfoFile(const QString& path,
                           const std::optional<QVariantList>& validTitleArray) {
    startPath(path);
    loadIfo(path, validTitleArray, ++validTitleLoads, false);
}

// Applies the result without any protection check or rebuild of its own; callers such as
// loadProbewick do those.
void MyPlayer::loadIfo(const QString& path, const std::optional<QVariantList>& validTitles,
                       int count, bool fullLog) {
    arrDictProbewick_.clear();
    FileProbe probe = readIfo(path, validTitles, count, fullLog, thumbnailsFor());
    arrDictProbewick_ = std::move(probe.programs);
    loadMessage_ = probe.message;
    loadedMedia_ = probe.identity;
    if (probe.anyProgram)
        selectedProgramIndex_ = 0;
}

// Protection is tested before the IFO is read; thumbnails come from the caller.
MyPlayer::FileProbe MyPlayer::probeDisc(const QString& path, const Thumbnails& thumbnails) {
    FileProbe probe;
    probe.identity = identityOf(path);
    probe.disc = true;
    if (path.isNull())
        return probe;
    probe.isProtected = protectedFileTest()(path);
    if (probe.isProtected)
        return probe;
    return readIfo(path, std::nullopt, ++ifoLoads, true, thumbnails);
}

MyPlayer::FileProbe MyPlayer::readIfo(const QString& path,
                                      const std::optional<QVariantList>& validTitles, int count,
                                      bool fullLog, const Thumbnails& thumbnails) {
    FileProbe probe;
    probe.identity = identityOf(path);
    probe.disc = true;
    const auto wide = widePath(path);
    if (fullLog)
        foundation::logMessage(
            QStringLiteral("beging open ifo ============================================"));
    media::IfoFile* ifo = wide ? media::IFOOpen(wide->data()) : nullptr;
    if (fullLog)
        foundation::logMessage(
            QStringLiteral("end open ifo ============================================"));
    foundation::logMessage(QStringLiteral("********************************************Load IFO "
                                          "File (%1): %2************************")
                               .arg(count)
                               .arg(path));
    const InfoHandle info(media::IFOGetFileInfo(ifo));
    probe.message = info ? QString::fromStdString(info->message) : QString();
    if (!probe.message.isEmpty())
        foundation::logMessage(probe.message);
    const int programs = info ? static_cast<int>(info->programs.size()) : 0;
    // A title list filters by position: [0, 2] on four programs keeps 0 and 2. TitleIndex keeps
    // the original position, so a filtered list still names each title.
    for (int i = 0; i < programs; ++i) {
        if (validTitles && std::none_of(validTitles->begin(), validTitles->end(),
                                        [i](const QVariant& n) { return n.toInt() == i; }))
            continue;
        QVariantMap program = programRecord(path, info->programs[i], static_cast<unsigned>(i));
        const double length = program.value(QStringLiteral("MediaLength")).toDouble();
        // Titles under 600 s are dropped, while a NaN length is kept. Only kept titles are
        // snapshotted.
        if (length >= 600.0 || std::isnan(length)) {
            addSnapshot(program, thumbnails);
            probe.programs.append(program);
        }
    }
    media::IFOClose(ifo);
    // Counts the programs before any filtering.
    probe.anyProgram = programs > 0;
    return probe;
}

QVariantMap MyPlayer::loadOneProgram(const media::ProgramInfo& program,
                                     unsigned programIndex) const {
    return programRecord(playFilePath_, program, programIndex);
}

// Each title set's TitleArray holds positions 0 to count-1. Set 3 in folder "D" gets the path
// "D/VTS_03_0.IFO".
QVariantList MyPlayer::analyseVTS(const QString& folder) const {
    QVariantList records;
    media::VTSAnalysis* analysis = media::CreateVTSAnalysis();
    const auto wide = widePath(folder);
    if (wide)
        media::SetAnalysisFold(analysis, wide->data());
    std::int32_t sets[media::kAnalysisListCapacity];
    std::int32_t setCount = 0;
    media::GetValiableVTSList(analysis, sets, &setCount);
    for (int s = 0; s < setCount; ++s) {
        std::int32_t titles[media::kAnalysisListCapacity];
        std::int32_t titleCount = 0;
        media::GetValiableTitleListInVTS(analysis, sets[s], titles, &titleCount);
        QVariantList titleArray;
        for (int t = 0; t < titleCount; ++t)
            titleArray.append(t);
        records.append(QVariantMap{
            {QStringLiteral("VTSNumber"), static_cast<int>(sets[s])},
            {QStringLiteral("VTSFilePath"),
             folder + QStringLiteral("/VTS_%1_0.IFO").arg(sets[s], 2, 10, QLatin1Char('0'))},
            {QStringLiteral("TitleArray"), titleArray},
        });
    }
    media::DestroyVTSAnalysis(analysis);
    return records;
}

// Takes the program and video ids from videoParams. The capture seeks 10 s in when the title is
// longer than 10 s and starts at the beginning otherwise. A Thumbnail is added only when a capture
// succeeds.
void MyPlayer::addSnapshot(QVariantMap& program, const Thumbnails& thumbnails) {
    if (!thumbnails.load)
        return;
    const DecoderParams params = videoParams(program, thumbnails.subtitleIndex);
    const QString path = program.value(QStringLiteral("SrcFilePath")).toString();
    foundation::logMessage(QStringLiteral("Create Decoder FilePath **************(%1):%2")
                               .arg(program.value(QStringLiteral("TitleIndex")).toUInt())
                               .arg(path));
    const media::CaptureSource source{path.toStdString(), static_cast<int>(params[1]), params[2]};
    const double length = program.value(QStringLiteral("MediaLength")).toDouble();
    const QImage image =
        captureToImage(source, length > 10.0 ? 10.0 : 0.0, QStringLiteral("dvd_snap.jpeg"));
    if (!image.isNull())
        program.insert(QStringLiteral("Thumbnail"), image);
}

// Captures a plain file from its start with program and video ids 0.
QImage MyPlayer::snapshotMovieThumbnail(const QString& path) const {
    return captureToImage({path.toStdString(), 0, 0}, 0.0, QStringLiteral("video_snap.jpeg"));
}

// Slot 0 stays 0, slot 1 takes the program id, and slots 2 and 3 take the video and subtitle ids
// only when the record has VideoID. Subtitle index 0 gives id 0, the "None" entry.
DecoderParams MyPlayer::videoParams(const QVariantMap& program, int subtitleIndex) {
    DecoderParams params{};
    params[1] = program.value(QStringLiteral("DecParam_ProgramID")).toUInt();
    if (program.contains(QStringLiteral("VideoID"))) {
        params[2] = program.value(QStringLiteral("VideoID")).toUInt();
        params[3] = idAt(program.value(QStringLiteral("SubtitleIDArray")).toList(), subtitleIndex);
    }
    return params;
}

// The audio index points straight into AudioIDArray, which has no "None" entry.
DecoderParams MyPlayer::audioParams(const QVariantMap& program, int audioIndex) {
    DecoderParams params{};
    params[1] = program.value(QStringLiteral("DecParam_ProgramID")).toUInt();
    params[2] = idAt(program.value(QStringLiteral("AudioIDArray")).toList(), audioIndex);
    return params;
}

} // namespace velmora::player
