/*
 * Classifies files by extension through shared type checks, builds the table rows ({fileName,
 * fileKind, failureReason}) that the transfer windows list, and turns failure codes into words for
 * the user. The failed-files window rebuilds its rows and its headline from a list of failed
 * files, counts the showing and hands itself to the present callback. That callback is expected to
 * block until the user closes the window, while objectValue and the row count answer the table.
 */
#include "FrontUI/transfer/windows/failed_files.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/transfer_mgr.h"
#include "FrontUI/transfer/windows/window_access.h"
#include "FrontUI/transfer/windows/window_support.h"
#include "platform/foundation/reason.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace velmora::transfer_windows {

using support::tr;
using namespace transfer;

QString fileKindOf(const QString& name) {
    // An epub name can pass the audio check, so it is tested first and such a file is classed as
    // "Books" instead of "Audio"; video is checked before everything else.
    const bool epub =
        QFileInfo(name).suffix().compare(QLatin1String("epub"), Qt::CaseInsensitive) == 0;
    if (isVedioType(name))
        return QStringLiteral("Video");
    if (isAudioType(name) && !epub)
        return QStringLiteral("Audio");
    if (isPhotoType(name))
        return QStringLiteral("Photo");
    if (isPdfType(name) || isEpubType(name) || (isAudioType(name) && epub))
        return QStringLiteral("Books");
    return QStringLiteral("Unknow");
}

QVariantMap tableRow(const QString& fileName, const QString& fileKind) {
    return {{QString::fromLatin1(kRowFileName), fileName},
            {QString::fromLatin1(kRowFileKind), fileKind}};
}

QString cellText(const QVariantList& rows, int row, const QString& column) {
    if (row < 0 || row >= rows.size())
        return {};
    // A row outside the list, or a column missing from it, gives an empty text.
    return rows[row].toMap().value(column).toString();
}

QString failureWords(const QString& code, const QString& engineReason) {
    static const std::pair<const char*, const char*> kWords[] = {
        {kFileLose, "file missing"},
        {kDeviceLose, "device disconnected"},
        {kNonsupportVideo, "the device plays no video"},
        {kUserCanceled, "cancelled"},
        {kProved, "protected"},
        {kIsBook, "books are not sent this way"},
        {kNeedToConvert, "needs converting"},
        {kFailureUnplayable, "the device cannot play it"},
        {kFailureConvert, "conversion failed"},
        {kFailureEmptyFile, "empty file"},
        {kFailureLibraryRefused, "not added to the library"},
    };
    // The engine's own reason text, when given, takes precedence over the code table.
    if (!engineReason.isEmpty())
        return foundation::reason::words(engineReason);
    for (const auto& [known, words] : kWords)
        if (code == QLatin1String(known))
            return tr(words);
    // An unknown or empty code gets the generic words.
    return tr("could not be copied");
}

void TransferFailedClueOnWnd::orderOutWithAllTransferFailedFile(const QStringList& names) {
    QList<FailedFile> files;
    for (const QString& name : names)
        files.append({name, {}});
    orderOutWithFailedFiles(files);
}

void TransferFailedClueOnWnd::orderOutWithFailedFiles(const QList<FailedFile>& files) {
    arrFailedFiles_.clear();
    for (const FailedFile& file : files) {
        QVariantMap row = tableRow(file.name, fileKindOf(file.name));
        row.insert(QString::fromLatin1(kRowReason), file.reason);
        arrFailedFiles_.append(row);
    }
    // Any other count, zero included, uses the formatted plural with the count in place of %d.
    headline_ = files.size() == 1 ? tr("1 file could not be transferred:")
                                  : localizedFormat("本次传输共有%d个文件失败：",
                                                    {QString::number(files.size())});
    // The count goes up even when present is not set and nothing is shown.
    ++shown_;
    if (present)
        present(*this);
}

QString TransferFailedClueOnWnd::objectValue(const QString& column, int row) const {
    return cellText(arrFailedFiles_, row, column);
}

} // namespace velmora::transfer_windows
