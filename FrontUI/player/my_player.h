#pragma once
// The player wrapper: one engine player with its video view and decoders, and the media side
// (what a file or DVD title set holds, kept as program dictionaries, DVD title-set analysis
// and title snapshots).

#include "FrontUI/access/worker_tickets.h"

#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace velmora::foundation {
class Timer;
}

namespace velmora::media {
struct ProgramInfo;
struct Player;
class VideoDecoder;
class AudioDecoder;
class DvdDecoder;
} // namespace velmora::media

namespace velmora::player {

// The engine handles of one player.
struct MyPlayerData {
    media::Player* hPlayer_ = nullptr;
    media::VideoDecoder* vidDec_ = nullptr;
    media::AudioDecoder* audDec_ = nullptr;
    media::DvdDecoder* decoder_ = nullptr;
    std::uint32_t viewID_ = 0;
};

class VideoView;

inline const QString MYPLAYER_PLAYING_NOTIFICATION =
    QStringLiteral("MYPLAYER_PLAYING_NOTIFICATION");
inline const QString MYPLAYER_STOPPED_NOTIFICATION =
    QStringLiteral("MYPLAYER_STOPPED_NOTIFICATION");

// Decoders destroyed when this goes: the DVD decoder (which owns its two), else the video
// and audio decoders.
class DelayDestroy {
public:
    DelayDestroy(media::DvdDecoder* dvdDec, media::VideoDecoder* videoDec,
                 media::AudioDecoder* audioDec)
        : dvdDec_(dvdDec), videoDec_(videoDec), audioDec_(audioDec) {}
    ~DelayDestroy();
    DelayDestroy(const DelayDestroy&) = delete;
    DelayDestroy& operator=(const DelayDestroy&) = delete;

private:
    media::DvdDecoder* dvdDec_;
    media::VideoDecoder* videoDec_;
    media::AudioDecoder* audioDec_;
};

// The nine words handed to a decoder constructor.
using DecoderParams = std::array<std::uint32_t, 9>;

class MyPlayer {
public:
    MyPlayer();                            // init
    explicit MyPlayer(QWidget* superView); // initWithSuperView:
    ~MyPlayer();
    MyPlayer(const MyPlayer&) = delete;
    MyPlayer& operator=(const MyPlayer&) = delete;

    // The start-up calls of the media layer, on a worker thread.
    static void initCodecPlatform();
    // YES when the path ends in "IFO", ignoring case.
    static bool IsIfoFile(const QString& path);

    void setMediaFile(const QString& path);
    QString playFilePath() const { return playFilePath_; }
    double getMediaLength() const;

    bool loadProbewick(const QString& path);
    // What the load of a file that is no disc learns of it. Made on any thread, so that the
    // main thread never waits for a slow disk or a file that is not one; loadProbed takes it.
    struct LoadedMedia {
        QString path;
        qint64 size = -1;
        qint64 modifiedMs = -1;
        bool operator==(const LoadedMedia&) const = default;
    };
    struct FileProbe {
        LoadedMedia identity;
        bool isProtected = false;
        QVariantList programs;
        // A disc's title set: its titles, and why there are none (a scrambled disc).
        bool disc = false;
        bool anyProgram = false;
        QString message;
    };
    static FileProbe probeFile(const QString& path);
    // Whether titles get a picture, and with which subtitle: read on the main thread and
    // handed to a disc's probe on a worker.
    struct Thumbnails {
        bool load = false;
        int subtitleIndex = 0;
    };
    Thumbnails thumbnailsFor() const { return {bLoadThumbnail_, selectedSubtitleIndex_}; }
    static FileProbe probeDisc(const QString& ifoPath, const Thumbnails& thumbnails);
    bool loadProbed(const FileProbe& probe);
    void LoadVideoFile();
    void LoadIfoFile();
    // Only the titles whose program index the array holds, when it is given.
    void LoadIfoFile(const QString& path, const std::optional<QVariantList>& validTitleArray);
    QVariantMap loadOneProgram(const media::ProgramInfo& program, unsigned programIndex) const;
    QVariantList analyseVTS(const QString& folder) const;
    static void addSnapshot(QVariantMap& program, const Thumbnails& thumbnails);
    std::optional<QVariantMap> getProbewick() const;
    QVariantList getProbewickArray() const { return arrDictProbewick_; }
    void setLoadThumbnail(bool load) { bLoadThumbnail_ = load; }
    QImage snapshotMovieThumbnail(const QString& path) const;

    // The video view inside the host, filling it and resized with it.
    void createPlayer(QWidget* superView);
    void setPlayerFrame(const QWidget* view);
    VideoView* getLumenpane() const;

    // NO, and the player stays stopped, when no decoder could be attached.
    bool play();
    // play() whose decoders are opened on a worker, so that a large file or a device that stops
    // answering leaves the window answering; `then` gets play()'s answer on the main thread,
    // unless a later load, switch or stop came first.
    void playInBackground(std::function<void(bool)> then);
    void pause();
    void resume();
    void stop();
    void forceStop();
    void seek(double seconds);
    double getCurrentPlayTime() const;
    int isActive() const;
    bool isPlaying() const;
    bool isPaused() const;
    bool isStopped() const;
    void play_timerFun(foundation::Timer& timer);
    void stop_timerFun(foundation::Timer& timer);
    // What the user is told when play() answered NO: the reason the last rebuild found, else
    // (for a title set read but never played) what opening the title says.
    QString playFailureText() const;

    void setPlayProgram(int index);
    // Switch the track keeping the played time and the play state.
    void setAudio(int index);
    void setSubtitle(int index);
    bool ignoreStopNotification() const { return ignoreStopNotification_.load(); }
    // Builds the decoders of the selected program and tracks when a rebuild is due.
    void prepareDecoder();
    // Raised by every rebuild; engine messages of an older one are not passed on.
    std::uint64_t generation() const;
    int selectedAudioIndex() const { return selectedAudioIndex_; }
    int selectedSubtitleIndex() const { return selectedSubtitleIndex_; }
    int selectedProgramIndex() const { return selectedProgramIndex_; }
    bool isPlayerSrouceChanged() const { return bNeedPrepareDecoder_ != 0; }
    const MyPlayerData& data() const { return data_; }

    // Decoder parameter blocks of a program dictionary; an index past its list gives the
    // first entry.
    static DecoderParams videoParams(const QVariantMap& program, int subtitleIndex);
    static DecoderParams audioParams(const QVariantMap& program, int audioIndex);

    // What the engine's callback is given as its user object.
    struct Relay;

private:
    // What a rebuild opens, and what it made of it; both go between threads.
    struct DecoderRequest {
        QString path;
        QVariantMap program;
        DecoderParams video{};
        DecoderParams audio{};
        QString loadMessage;
    };
    struct Decoders {
        media::DvdDecoder* decoder = nullptr;
        media::VideoDecoder* video = nullptr;
        media::AudioDecoder* audio = nullptr;
        QString failure; // set when neither decoder could be made
    };
    static Decoders openDecoders(const DecoderRequest& request);
    void switchTrack(int& selected, int index);
    void needRebuild();
    DecoderRequest decoderRequest() const;
    // Runs `then` once the due decoders are attached (at once when none are due), after a worker
    // opened them. keepPlace: the played time and play state carry over.
    void prepareDecoderThen(bool keepPlace, std::function<void()> then);
    void attachDecoders(Decoders built, bool keepPlace);
    bool startPlay();
    static QString failureTextOf(const DecoderRequest& request);
    using DelayedDecoders = std::vector<std::shared_ptr<DelayDestroy>>;
    // Static: the timer may fire after its player is gone (which released them already).
    static void delayReleaseTimerFun(foundation::Timer& timer, DelayedDecoders& delayed,
                                     const DelayDestroy* holder);
    void loadIfo(const QString& path, const std::optional<QVariantList>& validTitles, int count,
                 bool fullLog);
    static FileProbe readIfo(const QString& path, const std::optional<QVariantList>& validTitles,
                             int count, bool fullLog, const Thumbnails& thumbnails);
    void startPath(const QString& path);

    MyPlayerData data_;
    int selectedAudioIndex_ = 0;
    int selectedSubtitleIndex_ = 0;
    int selectedProgramIndex_ = 0;
    int bNeedPrepareDecoder_ = 0;
    // Voided by whatever makes a rebuild on a worker stale: its decoders are then dropped.
    access::WorkerTickets builds_;
    QString lastFailure_;
    QVariantList arrDictProbewick_;
    QString playFilePath_;
    std::atomic<bool> ignoreStopNotification_{false};
    bool bLoadThumbnail_ = false;
    std::shared_ptr<Relay> relay_;
    // Replaced decoders waiting for their half second; freed with the player at the latest.
    std::shared_ptr<DelayedDecoders> delayed_ = std::make_shared<DelayedDecoders>();
    VideoView* view_ = nullptr;
    // Why the last load found nothing to play, when the reader said.
    QString loadMessage_;
    // What the program list was read from: the path, and its size and modification time,
    // for a file replaced (or another disc mounted) at the same path.
    static LoadedMedia identityOf(const QString& path);
    std::optional<LoadedMedia> loadedMedia_;
};

// The engine's message callback: hands play and stop messages to the main thread.
int MyPlayMsgCallback(void* user, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam);

// YES for a copy-protected media file; tests replace it.
std::function<bool(const QString&)>& protectedFileTest();

// The 32-bit wide form of a path for the media layer; nothing when the 2047-unit buffer
// would cut it.
std::optional<std::vector<wchar_t>> widePath(const QString& path);

} // namespace velmora::player
