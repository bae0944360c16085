#pragma once
// Reading a video disc's titles (on a worker thread) and the texts of a title's tile. Every
// outside program runs by argument vector; disc labels never reach a command line.

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

namespace velmora::folders {

// Where the helper programs are found; tests replace them.
struct DVDReadingTools {
    // The folder holding the optional preparation utility (empty: the executable's folder).
    QString discwardenFolder;
    int discwardenTimeLimitMs = 5 * 60 * 1000;
    bool runDiscwarden = true;
    QString du = QStringLiteral("du");
};
DVDReadingTools& dvdReadingTools();

// Runs "Discwarden <video folder>" from the tools folder when it is there; its status is not
// used. Answers whether it ran.
bool runDiscwarden(const QString& videoFolder);

// Size in MB by "du -m -d 0"; 0 for anything but an existing folder or unreadable output.
std::int64_t getDVDFolderSize(const QString& folder);

// Discs over 9000 MB get the title-set analysis first.
bool needsAnalysis(std::int64_t sizeMB);

// Title records of every "VTS*.IFO" (exact case) of the folder; nothing when one fails.
std::optional<QVariantList> readItems(const QString& videoFolder);
QVariantList readItemsWithAnalysis(const QString& videoFolder);

struct DVDReading {
    std::optional<QVariantList> items;
    // No titles because the disc is scrambled.
    bool encrypted = false;
};
// The whole reading of a mounted disc: the utility, the size rule, the titles.
DVDReading readDVDDataForItemView(const QString& mountPoint);

// The disc name as it may appear in a file name: no "/" or NUL, not "", "." or "..",
// at most 64 characters.
QString safeDiscName(const QString& label);
// "01" of "VTS_01_0.IFO"; "00" for a name too short to hold it.
QString titleSetNumber(const QString& fileName);
// "<disc>_Title_<set>_<program>" from the title record's IFO path.
QString handleString(const QString& driverName, const QString& ifoPath, const QVariant& programID);
// "hh:mm:ss" of whole seconds.
QString convertTime(std::int64_t seconds);
// "%.2fG" from 1024 MB up, else "%.2fM".
QString convertSize(double megabytes);

} // namespace velmora::folders
