#include "FrontUI/access/operations/itunes_state.h"

#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/operations/stored_handlers.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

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
    IM_iTunes_RemoveItemInCategory_New(fileID);
    return path != probe;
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
