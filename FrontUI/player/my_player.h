#pragma once
// The player wrapper's media side: what a file or DVD title set holds, kept as program
// dictionaries, DVD title-set analysis and title snapshots.

#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::media {
struct ProgramInfo;
}

namespace velmora::player {

// The engine handles of one player.
struct MyPlayerData {
    void* hPlayer_ = nullptr;
    void* vidDec_ = nullptr;
    void* audDec_ = nullptr;
    void* decoder_ = nullptr;
    std::uint32_t viewID_ = 0;
};

// Decoders destroyed when this goes: the DVD decoder (which owns its two), else the video
// and audio decoders.
class DelayDestroy {
public:
    DelayDestroy(void* dvdDec, void* videoDec, void* audioDec)
        : dvdDec_(dvdDec), videoDec_(videoDec), audioDec_(audioDec) {}
    ~DelayDestroy();
    DelayDestroy(const DelayDestroy&) = delete;
    DelayDestroy& operator=(const DelayDestroy&) = delete;

private:
    void* dvdDec_;
    void* videoDec_;
    void* audioDec_;
};

// The nine words handed to a decoder constructor.
using DecoderParams = std::array<std::uint32_t, 9>;

class MyPlayer {
public:
    MyPlayer(); // init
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
    void LoadVideoFile();
    void LoadIfoFile();
    // Only the titles whose program index the array holds, when it is given.
    void LoadIfoFile(const QString& path, const std::optional<QVariantList>& validTitleArray);
    QVariantMap loadOneProgram(const media::ProgramInfo& program, unsigned programIndex) const;
    QVariantList analyseVTS(const QString& folder) const;
    void addSnapshot(QVariantMap& program) const;
    std::optional<QVariantMap> getProbewick() const;
    QVariantList getProbewickArray() const { return arrDictProbewick_; }
    void setLoadThumbnail(bool load) { bLoadThumbnail_ = load; }
    QImage snapshotMovieThumbnail(const QString& path) const;

    // Track choice; the rebuild of the decoders comes with the engine.
    void setAudio(int index);
    void setSubtitle(int index);
    int selectedAudioIndex() const { return selectedAudioIndex_; }
    int selectedSubtitleIndex() const { return selectedSubtitleIndex_; }
    int selectedProgramIndex() const { return selectedProgramIndex_; }
    bool isPlayerSrouceChanged() const { return bNeedPrepareDecoder_ != 0; }
    const MyPlayerData& data() const { return data_; }

    // Decoder parameter blocks of a program dictionary; an index past its list gives the
    // first entry.
    static DecoderParams videoParams(const QVariantMap& program, int subtitleIndex);
    static DecoderParams audioParams(const QVariantMap& program, int audioIndex);

private:
    void loadIfo(const QString& path, const std::optional<QVariantList>& validTitles, int count,
                 bool fullLog);
    void startPath(const QString& path);

    MyPlayerData data_;
    int selectedAudioIndex_ = 0;
    int selectedSubtitleIndex_ = 0;
    int selectedProgramIndex_ = 0;
    int bNeedPrepareDecoder_ = 0;
    QVariantList arrDictProbewick_;
    QString playFilePath_;
    int ignoreStopNotification_ = 0;
    bool bLoadThumbnail_ = false;
    // The path whose information the program list holds.
    std::optional<QString> loadedPath_;
};

// The 32-bit wide form of a path for the media layer; nothing when the 2047-unit buffer
// would cut it.
std::optional<std::vector<wchar_t>> widePath(const QString& path);

} // namespace velmora::player
