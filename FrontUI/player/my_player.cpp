#include "FrontUI/player/my_player.h"

#include "FrontUI/access/scripting/text_conversion.h"
#include "FrontUI/player/engine_seam.h"
#include "platform/foundation/alerts.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/threads.h"
#include "platform/media/capture.h"
#include "platform/media/media_info.h"
#include "platform/media/startup.h"
#include "platform/media/vts_analysis.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velmora::player {

namespace {

constexpr int kWideCapacity = 2047;
std::atomic<int> ifoLoads{0};
std::atomic<int> validTitleLoads{0};

QString fromWide(const std::wstring& text) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.c_str()),
                             static_cast<qsizetype>(text.size()));
}

double programLength(const media::ProgramInfo& program) {
    const double audio = program.audio.empty() ? 0.0 : program.audio.front().seconds;
    if (program.video.empty())
        return audio;
    const double video = program.video.front().seconds;
    return program.audio.empty() ? video : std::max(video, audio);
}

std::uint32_t idAt(const QVariantList& ids, int index) {
    if (ids.isEmpty())
        return 0;
    // A stale index from another program plays its first entry rather than reading past.
    const int at = index >= 0 && index < ids.size() ? index : 0;
    return ids.at(at).toUInt();
}

struct InfoRelease {
    void operator()(media::MediaFileInfo* info) const { media::KYXReleaseMediaFileInfo(info); }
};
using InfoHandle = std::unique_ptr<media::MediaFileInfo, InfoRelease>;

// Captures into a folder of our own (mode 0700) that goes with the capture: a fixed name
// in the shared temporary folder raced between readers and could be a planted link.
QImage captureToImage(const media::CaptureSource& source, double seekTo, const QString& name) {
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
    const int result = media::PCCaptureImage(capture, wide->data(), 20, 0);
    media::PCVideoDestroy(capture);
    if (result != 0) {
        foundation::logMessage(QStringLiteral("snapshot thumbnail failed"));
        return {};
    }
    return QImage(file);
}

} // namespace

std::optional<std::vector<wchar_t>> widePath(const QString& path) {
    std::vector<wchar_t> buffer(kWideCapacity, 0);
    const QByteArray utf8 = path.toUtf8();
    if (path.isEmpty() ||
        UTF8toW(utf8.constData(), static_cast<int>(utf8.size()), buffer.data(), kWideCapacity,
                true) != ConversionOK) // a cut path would name another file

        return std::nullopt;
    return buffer;
}

DelayDestroy::~DelayDestroy() {
    const EngineSeam& seam = engineSeam();
    if (dvdDec_) {
        if (seam.destroyDvdDecoder)
            seam.destroyDvdDecoder(dvdDec_);
        return;
    }
    if (videoDec_ && seam.destroyVideoDecoder)
        seam.destroyVideoDecoder(videoDec_);
    if (audioDec_ && seam.destroyAudioDecoder)
        seam.destroyAudioDecoder(audioDec_);
}

MyPlayer::MyPlayer() {
    if (engineSeam().create)
        data_.hPlayer_ = engineSeam().create();
}

MyPlayer::~MyPlayer() {
    if (data_.hPlayer_ && engineSeam().destroy)
        engineSeam().destroy(data_.hPlayer_);
    DelayDestroy decoders(data_.decoder_, data_.vidDec_, data_.audDec_);
}

void MyPlayer::initCodecPlatform() {
    foundation::Thread::detach([](foundation::Thread&) {
        if (const auto folder = widePath(foundation::executableFolder()))
            media::SetAppPath(folder->data());
        media::KYXLogInit(nullptr, 0, 0, 0);
        media::DecMgrInit();
        media::FCInitPlugins();
    });
}

bool MyPlayer::IsIfoFile(const QString& path) {
    return path.size() >= 3 && path.right(3).compare(QStringLiteral("IFO"), Qt::CaseInsensitive) == 0;
}

void MyPlayer::startPath(const QString& path) {
    // The indexes belonged to the last path's lists.
    if (path != playFilePath_) {
        selectedAudioIndex_ = 0;
        selectedSubtitleIndex_ = 0;
    }
    playFilePath_ = path;
}

void MyPlayer::setMediaFile(const QString& path) {
    startPath(path);
    bNeedPrepareDecoder_ = 1;
}

void MyPlayer::setAudio(int index) {
    bNeedPrepareDecoder_ = index != selectedAudioIndex_;
    selectedAudioIndex_ = index;
}

void MyPlayer::setSubtitle(int index) {
    bNeedPrepareDecoder_ = index != selectedSubtitleIndex_;
    selectedSubtitleIndex_ = index;
}

double MyPlayer::getMediaLength() const {
    const std::optional<QVariantMap> program = getProbewick();
    return program ? program->value(QStringLiteral("MediaLength")).toDouble() : 0.0;
}

std::optional<QVariantMap> MyPlayer::getProbewick() const {
    if (selectedProgramIndex_ < 0 || selectedProgramIndex_ >= arrDictProbewick_.size())
        return std::nullopt;
    return arrDictProbewick_.at(selectedProgramIndex_).toMap();
}

bool MyPlayer::loadProbewick(const QString& path) {
    if (path.isNull())
        return false;
    if (protectedFileTest()(path)) {
        // Not handed on to anything that would play it; the user is told why.
        foundation::performOnMainThread(
            [] {
                foundation::Alert alert;
                alert.messageText = QStringLiteral("This file is protected and cannot be played.");
                foundation::runModalAlert(alert);
            },
            false);
        return false;
    }
    if (loadedPath_ && *loadedPath_ == path)
        return true;
    bNeedPrepareDecoder_ = 1;
    startPath(path);
    if (IsIfoFile(path))
        LoadIfoFile();
    else
        LoadVideoFile();
    return true;
}

void MyPlayer::LoadVideoFile() {
    arrDictProbewick_.clear();
    loadedPath_ = playFilePath_;
    const auto wide = widePath(playFilePath_);
    const InfoHandle info(wide ? media::KYXGetMediaFileInfo(wide->data(), 0) : nullptr);
    if (info && !info->programs.empty()) {
        arrDictProbewick_.append(loadOneProgram(info->programs.front(), 0));
        selectedProgramIndex_ = 0;
    }
}

void MyPlayer::LoadIfoFile() { loadIfo(playFilePath_, std::nullopt, ++ifoLoads, true); }

void MyPlayer::LoadIfoFile(const QString& path, const std::optional<QVariantList>& validTitleArray) {
    startPath(path);
    loadIfo(path, validTitleArray, ++validTitleLoads, false);
}

void MyPlayer::loadIfo(const QString& path, const std::optional<QVariantList>& validTitles,
                       int count, bool fullLog) {
    arrDictProbewick_.clear();
    loadedPath_ = path;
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
    if (info && !info->message.empty())
        foundation::logMessage(QString::fromStdString(info->message));
    const int programs = info ? static_cast<int>(info->programs.size()) : 0;
    for (int i = 0; i < programs; ++i) {
        if (validTitles && std::none_of(validTitles->begin(), validTitles->end(),
                                        [i](const QVariant& n) { return n.toInt() == i; }))
            continue;
        QVariantMap program = loadOneProgram(info->programs[i], static_cast<unsigned>(i));
        const double length = program.value(QStringLiteral("MediaLength")).toDouble();
        if (length >= 600.0 || std::isnan(length)) {
            addSnapshot(program);
            arrDictProbewick_.append(program);
        }
    }
    media::IFOClose(ifo);
    if (programs > 0)
        selectedProgramIndex_ = 0;
}

QVariantMap MyPlayer::loadOneProgram(const media::ProgramInfo& program, unsigned programIndex) const {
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
        {QStringLiteral("SrcFilePath"), playFilePath_},
        {QStringLiteral("AudioArray"), audioNames},
        {QStringLiteral("AudioIDArray"), audioIds},
        {QStringLiteral("SubtitleArray"), subtitleNames},
        {QStringLiteral("SubtitleIDArray"), subtitleIds},
        {QStringLiteral("MediaLength"), programLength(program)},
        {QStringLiteral("DecParam_ProgramID"), program.id},
        {QStringLiteral("TitleIndex"), programIndex},
    };
    if (!program.video.empty())
        dictionary.insert(QStringLiteral("VideoID"), program.video.front().id);
    return dictionary;
}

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

void MyPlayer::addSnapshot(QVariantMap& program) const {
    if (!bLoadThumbnail_)
        return;
    const DecoderParams params = videoParams(program, selectedSubtitleIndex_);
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

QImage MyPlayer::snapshotMovieThumbnail(const QString& path) const {
    return captureToImage({path.toStdString(), 0, 0}, 0.0, QStringLiteral("video_snap.jpeg"));
}

DecoderParams MyPlayer::videoParams(const QVariantMap& program, int subtitleIndex) {
    DecoderParams params{};
    params[1] = program.value(QStringLiteral("DecParam_ProgramID")).toUInt();
    if (program.contains(QStringLiteral("VideoID"))) {
        params[2] = program.value(QStringLiteral("VideoID")).toUInt();
        params[3] = idAt(program.value(QStringLiteral("SubtitleIDArray")).toList(), subtitleIndex);
    }
    return params;
}

DecoderParams MyPlayer::audioParams(const QVariantMap& program, int audioIndex) {
    DecoderParams params{};
    params[1] = program.value(QStringLiteral("DecParam_ProgramID")).toUInt();
    params[2] = idAt(program.value(QStringLiteral("AudioIDArray")).toList(), audioIndex);
    return params;
}

} // namespace velmora::player
