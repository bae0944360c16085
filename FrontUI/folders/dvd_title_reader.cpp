#include "FrontUI/folders/dvd_title_reader.h"

#include "FrontUI/player/my_player.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/media/media_info.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::folders {

namespace {

constexpr std::int64_t kAnalysisThresholdMB = 9000;
constexpr int kDuTimeLimitMs = 120 * 1000;
constexpr qsizetype kMaxDiscNameLength = 64;

QString twoDigits(std::int64_t value) {
    return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

} // namespace

DVDReadingTools& dvdReadingTools() {
    static DVDReadingTools tools;
    return tools;
}

bool runDiscwarden(const QString& videoFolder) {
    const DVDReadingTools& tools = dvdReadingTools();
    if (!tools.runDiscwarden)
        return false;
    const QString folder =
        tools.discwardenFolder.isEmpty() ? foundation::executableFolder() : tools.discwardenFolder;
    const QFileInfo program(folder + QStringLiteral("/Discwarden"));
    if (!program.isFile() || !program.isExecutable()) {
        foundation::logMessage(QStringLiteral("Discwarden not found, disc read as it is"));
        return false;
    }
    foundation::ProcessOptions options;
    options.timeLimitMs = tools.discwardenTimeLimitMs;
    const foundation::ProcessResult result =
        foundation::runProcess(program.filePath(), {videoFolder}, options);
    if (result.timedOut)
        foundation::logMessage(QStringLiteral("Discwarden stopped at its time limit"));
    return result.started;
}

std::int64_t getDVDFolderSize(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return 0;
    foundation::ProcessOptions options;
    options.timeLimitMs = kDuTimeLimitMs;
    const foundation::ProcessResult result =
        foundation::runProcess(dvdReadingTools().du,
                               {QStringLiteral("-m"), QStringLiteral("-d"), QStringLiteral("0"),
                                QStringLiteral("--"), folder},
                               options);
    const QByteArray& out = result.standardOutput;
    qsizetype digits = 0;
    while (digits < out.size() && digits < 18 && out[digits] >= '0' && out[digits] <= '9')
        ++digits;
    return digits == 0 ? 0 : out.left(digits).toLongLong();
}

bool needsAnalysis(std::int64_t sizeMB) {
    return sizeMB > kAnalysisThresholdMB;
}

std::optional<QVariantList> readItems(const QString& videoFolder) {
    player::MyPlayer reader;
    reader.setLoadThumbnail(true);
    QVariantList items;
    const QStringList names = QDir(videoFolder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral(".IFO"), Qt::CaseSensitive) ||
            !name.startsWith(QStringLiteral("VTS"), Qt::CaseSensitive))
            continue;
        if (!reader.loadProbewick(videoFolder + QLatin1Char('/') + name))
            return std::nullopt;
        items += reader.getProbewickArray();
    }
    foundation::logMessage(QStringLiteral("items = %1").arg(items.size()));
    return items;
}

QVariantList readItemsWithAnalysis(const QString& videoFolder) {
    player::MyPlayer reader;
    QVariantList items;
    for (const QVariant& set : reader.analyseVTS(videoFolder)) {
        const QVariantMap record = set.toMap();
        reader.LoadIfoFile(record.value(QStringLiteral("VTSFilePath")).toString(),
                           record.value(QStringLiteral("TitleArray")).toList());
        items += reader.getProbewickArray();
    }
    return items;
}

DVDReading readDVDDataForItemView(const QString& mountPoint) {
    const QString folder = mountPoint + QStringLiteral("/VIDEO_TS");
    runDiscwarden(folder);
    DVDReading reading;
    if (needsAnalysis(getDVDFolderSize(folder))) {
        foundation::logMessage(QStringLiteral("sizeOfMountPoint > 9000"));
        readItemsWithAnalysis(folder);
    }
    reading.items = readItems(folder);
    if (!reading.items || reading.items->isEmpty()) {
        // Ask one title set why it gave nothing.
        player::MyPlayer probe;
        const QStringList sets =
            QDir(folder).entryList({QStringLiteral("VTS_*_0.IFO")}, QDir::Files, QDir::Name);
        if (!sets.isEmpty() && probe.loadProbewick(folder + QLatin1Char('/') + sets.first()))
            reading.encrypted =
                probe.playFailureText() == QLatin1String(media::kEncryptedDiscMessage);
    }
    return reading;
}

QString safeDiscName(const QString& label) {
    QString name = label.left(kMaxDiscNameLength);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("DVD");
    return name;
}

QString titleSetNumber(const QString& fileName) {
    if (fileName.size() < 6)
        return QStringLiteral("00");
    return fileName.mid(4, 2);
}

QString handleString(const QString& driverName, const QString& ifoPath, const QVariant& programID) {
    const QString fileName = QFileInfo(ifoPath).fileName();
    return QStringLiteral("%1_Title_%2_%3")
        .arg(safeDiscName(driverName), titleSetNumber(fileName), programID.toString());
}

QString convertTime(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits(seconds / 3600), twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
}

QString convertSize(double megabytes) {
    if (megabytes >= 1024.0)
        return QString::asprintf("%.2fG", megabytes / 1024.0);
    return QString::asprintf("%.2fM", megabytes);
}

} // namespace velmora::folders
