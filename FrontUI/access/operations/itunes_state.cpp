#include "FrontUI/access/operations/itunes_state.h"

#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

#include <QFile>
#include <QFileInfo>

namespace velmora::access {

QString probeFilePath() {
    return foundation::resourcesFolder() +
           QStringLiteral("/IM_VYQ_Transfer_For_Test_Device_Porve.mp3");
}

bool IM_ZUV_IsiTunesCopyFiles() {
    const QString probe = probeFilePath();
    const auto added = additionRecord(runStoredHandler(
        QStringLiteral("isiTunesCopyFiles"), QStringLiteral("isitunescopyfiles"), {probe}));
    if (!added)
        return true;
    const QString fileID = added->value(QStringLiteral("fileid")).toString();
    const QString path = IM_iTunes_GetItemPathInFinder_New(fileID);
    const bool removed = IM_iTunes_RemoveItemInCategory_New(fileID);
    const bool copied = path != probe;
    // The library forgets a track but keeps its file: a copy it made of the probe, under a
    // name that was free, is nobody's once the track is gone.
    if (copied && removed && QFileInfo(path).isFile())
        QFile::remove(path);
    return copied;
}

bool IM_ZUV_PauseiTuens() {
    const QVariant answer =
        runInlineHandler(QStringLiteral("function pause() app(\"itunes\"):pause() return true end"),
                         QStringLiteral("pause"));
    const bool paused = answer.isValid() && !answer.isNull();
    foundation::logMessage(paused ? QStringLiteral("pause iTunes success!")
                                  : QStringLiteral("pause iTunes failed!"));
    return paused;
}

} // namespace velmora::access
