/*
 * Supplies the fallback transfer windows, which only write to the application log, and a
 * process-wide pointer that chooses which implementation transferWindows answers.
 * setTransferWindows does not take ownership of the object it is given, and passing null restores
 * the logging one.
 */
#include "FrontUI/widgets/transfer_windows.h"

#include "platform/foundation/log.h"

namespace velmora::widgets {

QWidget* LoggingTransferWindows::openResumeWindow(const QVariantMap& record) {
    foundation::logMessage(QStringLiteral("resume window asked for %1 unfinished items")
                               .arg(record.value(QStringLiteral("Data")).toList().size()));
    // Null tells the caller that no window was shown.
    return nullptr;
}

void LoggingTransferWindows::takeRequest(const QVariantList& items) {
    foundation::logMessage(QStringLiteral("transfer request of %1 items").arg(items.size()));
}

namespace {
TransferWindows* installed = nullptr;
}

TransferWindows& transferWindows() {
    static LoggingTransferWindows logging;
    return installed ? *installed : logging;
}

void setTransferWindows(TransferWindows* windows) {
    installed = windows;
}

} // namespace velmora::widgets
