#include "FrontUI/transfer/windows/failed_files.h"

#include "FrontUI/access/shared_data.h"
#include "FrontUI/transfer/windows/window_access.h"

#include <QFileInfo>

namespace velmora::transfer_windows {

QString fileKindOf(const QString& name) {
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
    return rows[row].toMap().value(column).toString();
}

void TransferFailedClueOnWnd::orderOutWithAllTransferFailedFile(const QStringList& names) {
    arrFailedFiles_.clear();
    for (const QString& name : names)
        arrFailedFiles_.append(tableRow(name, fileKindOf(name)));
    headline_ = localizedFormat("本次传输共有%d个文件失败：", {QString::number(names.size())});
    ++shown_;
    if (present)
        present(*this);
}

QString TransferFailedClueOnWnd::objectValue(const QString& column, int row) const {
    return cellText(arrFailedFiles_, row, column);
}

} // namespace velmora::transfer_windows
