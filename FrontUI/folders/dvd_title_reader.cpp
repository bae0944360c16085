/*
 * Reads a mounted video disc's folder into a list of title records for the tile view, and builds
 * the texts a tile shows. readDVDDataForItemView is the entry point. It runs the optional
 * preparation utility and starts du on another thread. It then loads each VTS IFO through a player
 * object into records, adds decoded thumbnails, and, when no titles come back, asks the first
 * title set whether the disc is encrypted. The helper programs come from the one shared
 * DVDReadingTools, read afresh at each call, and the remaining functions only turn strings and
 * numbers into display text.
 */
#include "FrontUI/folders/dvd_title_reader.h"

#include "FrontUI/folders/dvd_list_datasource.h"

#include "FrontUI/player/my_player.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/media/capture.h"
#include "platform/media/media_info.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <condition_variable>
#include <future>
#include <mutex>

namespace velmora::folders {

namespace {

// Size in MB above which needsAnalysis asks for the title-set analysis; exactly 9000 does not,
// 9001 does.
constexpr std::int64_t kAnalysisThresholdMB = 9000;
// Time limit for the du run in getDVDFolderSize: 120 000 ms.
constexpr int kDuTimeLimitMs = 120 * 1000;
// Longest disc name, counted in QChar units, that safeDiscName keeps.
constexpr qsizetype kMaxDiscNameLength = 64;

// Pixel size requested for every thumbnail capture.
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;

// Number of captures the pool runs at once.
constexpr int kThumbnailWorkers = 3;

// Wraps a captured BGRA frame as a QImage, or gives a null image when there is no frame or its
// sizes do not fit its buffer: the stride must cover four bytes per pixel and the buffer stride ×
// height bytes, so a 160×120 frame with stride 640 needs at least 76 800 bytes.
QImage toImage(const std::optional<media::BgraImage>& frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->stride < frame->width * 4 ||
        frame->pixels.size() < static_cast<std::size_t>(frame->stride) * frame->height)
        return {};
    // A QImage built over outside data does not own it, so copy() makes an image that outlives the
    // frame.
    return QImage(frame->pixels.data(), frame->width, frame->height, frame->stride,
                  QImage::Format_ARGB32)
        .copy();
}

// Each title's picture at ten seconds (its start when shorter), decoded straight to the size
// the tile shows and a few at a time: the player's own snapshot goes through a JPEG file.
void addThumbnails(QVariantList& records) {
    // One slot per record, filled by index from the worker callbacks, so the records keep their
    // order whatever order the captures finish in.
    std::vector<QImage> images(static_cast<std::size_t>(records.size()));
    std::mutex mutex;
    std::condition_variable done;
    // Captures not yet answered; guarded by mutex and waited on below.
    qsizetype pending = records.size();
    {
        // Closing this block after the wait destroys the pool only once every callback has
        // reported.
        media::CapturePool pool(kThumbnailWorkers);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QVariantMap record = records.at(i).toMap();
            // Length in seconds; titles of 10 s or less are captured at 0, so 8.5 gives 0.0 and
            // 600 gives 10.0.
            const double length = record.value(QStringLiteral("MediaLength")).toDouble();
            media::CaptureRequest request{
                {record.value(QStringLiteral("SrcFilePath")).toString().toStdString(),
                 record.value(QStringLiteral("DecParam_ProgramID")).toInt(),
                 record.value(QStringLiteral("VideoID")).toUInt()},
                length > 10.0 ? 10.0 : 0.0,
                kThumbnailWidth,
                kThumbnailHeight};
            // The callback refers to the locals by reference, which the wait below keeps alive
            // until pending reaches zero.
            pool.submit(std::move(request),
                        [&, i](std::uint64_t, std::optional<media::BgraImage> frame) {
                            // The conversion is done before taking the lock, so the workers
                            // contend only for the store.
                            QImage image = toImage(frame);
                            const std::lock_guard lock(mutex);
                            images[static_cast<std::size_t>(i)] = std::move(image);
                            --pending;
                            done.notify_one();
                        });
        }
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and callbacks that all finish before the wait
        // starts; with no records pending is already 0 and the wait returns at once.
        done.wait(lock, [&] { return pending == 0; });
    }
    // A record whose capture failed gets no Thumbnail key.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QImage& image = images[static_cast<std::size_t>(i)];
        if (image.isNull())
            continue;
        // QVariantList holds the maps by value, so the map is taken out, changed and put back.
        QVariantMap record = records.at(i).toMap();
        record.insert(QStringLiteral("Thumbnail"), image);
        records[i] = record;
    }
}

// Pads to two digits: 7 gives "07", 42 gives "42", 123 stays "123".
QString twoDigits(std::int64_t value) {
    return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

} // namespace

// Function-local static: one instance for the process, built on first call.
DVDReadingTools& dvdReadingTools() {
    static DVDReadingTools tools;
    return tools;
}

// Returns false without running anything when it is switched off or the program is not an
// executable file; a run stopped at its time limit is logged and still counts as run when it
// started.
bool runDiscwarden(const QString& videoFolder) {
    const DVDReadingTools& tools = dvdReadingTools();
    if (!tools.runDiscwarden)
        return false;
    const QString folder =
        tools.discwardenFolder.isEmpty() ? foundation::executableFolder() : tools.discwardenFolder;
    // The program is looked for as "Discwarden" directly in the chosen folder.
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

// The "--" keeps a folder name that starts with "-" from being read as a du option.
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
    // Takes the leading decimal digits of du's output, the MB count before the path, at most 18 so
    // the value fits in int64: "1234\t/Volumes/X" gives 1234, and output with no leading digit
    // gives 0.
    qsizetype digits = 0;
    while (digits < out.size() && digits < 18 && out[digits] >= '0' && out[digits] <= '9')
        ++digits;
    return digits == 0 ? 0 : out.left(digits).toLongLong();
}

bool needsAnalysis(std::int64_t sizeMB) {
    return sizeMB > kAnalysisThresholdMB;
}

// Every file whose name starts with "VTS" and ends with ".IFO", in either case, is loaded in name
// order into the same player object; the first load that fails discards everything read so far.
std::optional<QVariantList> readItems(const QString& videoFolder) {
    player::MyPlayer reader;
    QVariantList items;
    const QStringList names = QDir(videoFolder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral(".IFO"), Qt::CaseInsensitive) ||
            !name.startsWith(QStringLiteral("VTS"), Qt::CaseInsensitive))
            continue;
        if (!reader.loadProbewick(videoFolder + QLatin1Char('/') + name))
            return std::nullopt;
        // Appends the records the reader holds after this load.
        items += reader.getProbewickArray();
    }
    // Thumbnails are added only after every IFO has loaded, so a failing disc costs no captures.
    addThumbnails(items);
    foundation::logMessage(QStringLiteral("items = %1").arg(items.size()));
    return items;
}

// Loads each title set the analysis returns, its path under "VTSFilePath" and its titles under
// "TitleArray", and gathers the resulting records.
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
    // A mount point with no known video folder falls back to its VIDEO_TS.
    QString folder = videoFolderOf(mountPoint);
    if (folder.isEmpty())
        folder = mountPoint + QStringLiteral("/VIDEO_TS");
    // Runs before du and the title reading, so both see the folder as the utility leaves it.
    runDiscwarden(folder);
    DVDReading reading;
    // du walks the folder while the titles are read; the analysis of a large disc does not
    // change the list that is shown.
    auto size = std::async(std::launch::async, [folder] { return getDVDFolderSize(folder); });
    reading.items = readItems(folder);
    // size.get() waits for du only here, after the titles are read; its result only decides
    // whether the analysis runs.
    if (needsAnalysis(size.get())) {
        foundation::logMessage(QStringLiteral("sizeOfMountPoint > 9000"));
        readItemsWithAnalysis(folder);
    }
    // A failed read and an empty list both lead to the encryption probe.
    if (!reading.items || reading.items->isEmpty()) {
        // Ask one title set why it gave nothing.
        player::MyPlayer probe;
        const QStringList sets =
            QDir(folder).entryList({QStringLiteral("VTS_*_0.IFO")}, QDir::Files, QDir::Name);
        // Only the first "VTS_*_0.IFO" by name is probed; encrypted stays false when there is none
        // or its load fails.
        if (!sets.isEmpty() && probe.loadProbewick(folder + QLatin1Char('/') + sets.first()))
            reading.encrypted =
                probe.playFailureText() == QLatin1String(media::kEncryptedDiscMessage);
    }
    return reading;
}

// The label is cut before characters are replaced, so the result is at most 64 characters: "a/b"
// gives "a_b" and ".." gives "DVD".
QString safeDiscName(const QString& label) {
    QString name = label.left(kMaxDiscNameLength);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("DVD");
    return name;
}

// Characters 4 and 5 of the name: "VTS_12_1.VOB" gives "12", while "ABC" gives "00".
QString titleSetNumber(const QString& fileName) {
    if (fileName.size() < 6)
        return QStringLiteral("00");
    return fileName.mid(4, 2);
}

// Only the file name of the IFO path counts: disc "My/Disc", path "/x/VTS_03_0.IFO" and program 2
// give "My_Disc_Title_03_2".
QString handleString(const QString& driverName, const QString& ifoPath, const QVariant& programID) {
    const QString fileName = QFileInfo(ifoPath).fileName();
    return QStringLiteral("%1_Title_%2_%3")
        .arg(safeDiscName(driverName), titleSetNumber(fileName), programID.toString());
}

// Negative input shows as 00:00:00, and hours are not capped: 3725 gives "01:02:05" and 360000
// gives "100:00:00".
QString convertTime(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits(seconds / 3600), twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
}

// Two decimals either way: 1536 gives "1.50G" and 700 gives "700.00M".
QString convertSize(double megabytes) {
    if (megabytes >= 1024.0)
        return QString::asprintf("%.2fG", megabytes / 1024.0);
    return QString::asprintf("%.2fM", megabytes);
}

} // namespace velmora::folders
