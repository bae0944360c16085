#include "platform/volumes/volumes_folder.h"

#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace velmora::volumes {

QString volumesFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_VOLUMES");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    if (QFileInfo::exists(QStringLiteral("/Volumes"))) {
        return QStringLiteral("/Volumes");
    }
    // The login name of the process's own user: $USER may be unset, or another's after su.
    const passwd* user = ::getpwuid(::getuid());
    return QStringLiteral("/media/") + (user ? QString::fromLocal8Bit(user->pw_name) : QString());
}

QString volumePath(const QString& volumeName) {
    QString folder = volumesFolder();
    if (!folder.endsWith(u'/')) {
        folder.append(u'/');
    }
    return folder + volumeName;
}

} // namespace velmora::volumes
