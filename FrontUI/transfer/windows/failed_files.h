#pragma once

// The rows of the small lists of files that the transfer windows show ({"fileName",
// "fileKind"}), and the failed-files window's logic: the rows and the headline of the
// files of a run that failed, shown modally by the window that presents them.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace velmora::transfer_windows {

inline constexpr const char* kRowFileName = "fileName";
inline constexpr const char* kRowFileKind = "fileKind";
inline constexpr const char* kRowReason = "failureReason";

// Failures the windows find themselves, beside the transfer manager's "transferError" codes.
inline constexpr const char* kFailureUnplayable = "unplayable";
inline constexpr const char* kFailureConvert = "convertFailed";
inline constexpr const char* kFailureEmptyFile = "emptyFile";
inline constexpr const char* kFailureLibraryRefused = "libraryRefused";

// A file of a run that failed, and why in the user's words.
struct FailedFile {
    QString name;
    QString reason;
};

// The words for a failure code; the engine's own reason text speaks for a failed copy.
QString failureWords(const QString& code, const QString& engineReason = {});

// "Video", "Audio", "Photo", "Books" or "Unknow", by the file's extension.
QString fileKindOf(const QString& name);
QVariantMap tableRow(const QString& fileName, const QString& fileKind);
// The row's value for a column identifier.
QString cellText(const QVariantList& rows, int row, const QString& column);

class TransferFailedClueOnWnd {
public:
    // Shows the window modally; returns when the user closed it. Not set: nothing is shown.
    std::function<void(TransferFailedClueOnWnd&)> present;

    // Rebuilds the rows and the headline, then shows them.
    void orderOutWithAllTransferFailedFile(const QStringList& names);
    void orderOutWithFailedFiles(const QList<FailedFile>& files);

    int numberOfRowsInTableView() const { return int(arrFailedFiles_.size()); }
    QString objectValue(const QString& column, int row) const;
    const QVariantList& rows() const { return arrFailedFiles_; }
    const QString& headline() const { return headline_; }
    int timesShown() const { return shown_; }

private:
    QVariantList arrFailedFiles_;
    QString headline_;
    int shown_ = 0;
};

} // namespace velmora::transfer_windows
