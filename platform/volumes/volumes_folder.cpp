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
    // Asked from several threads: the reentrant form, whose record is this call's own.
    passwd entry{};
    passwd* user = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &user) != 0)
        user = nullptr;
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
