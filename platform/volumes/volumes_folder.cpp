#include "platform/volumes/volumes_folder.h"

#include <QFileInfo>

namespace velmora::volumes {

QString volumesFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_VOLUMES");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    if (QFileInfo::exists(QStringLiteral("/Volumes"))) {
        return QStringLiteral("/Volumes");
    }
    return QStringLiteral("/media/") + qEnvironmentVariable("USER");
}

QString volumePath(const QString& volumeName) {
    QString folder = volumesFolder();
    if (!folder.endsWith(u'/')) {
        folder.append(u'/');
    }
    return folder + volumeName;
}

} // namespace velmora::volumes
