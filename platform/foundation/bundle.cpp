/*
 * Finds the program and resource folders from environment overrides, or else from the running
 * executable's location through /proc/self/exe. Resource files and the Info property list are
 * looked up inside the resources folder. Each lookup works the folders out again, so a changed
 * variable counts from the next call.
 */
#include "platform/foundation/bundle.h"

#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::foundation {

namespace {

QString fromEnvironment(const char* name) {
    return qEnvironmentVariable(name);
}

} // namespace

QString executableFolder() {
    const QString fromEnv = fromEnvironment("VELMORA_BIN");
    if (!fromEnv.isEmpty()) {
        return QDir::cleanPath(fromEnv);
    }
    // canonicalFilePath resolves the /proc link to the real executable's path before its folder is
    // taken.
    return deletingLastPathComponent(
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

QString resourcesFolder() {
    const QString fromEnv = fromEnvironment("VELMORA_RESOURCES");
    if (!fromEnv.isEmpty()) {
        return QDir::cleanPath(fromEnv);
    }
    // Example: an executable in /opt/v/bin gives /opt/v/share/velmora once cleanPath folds the
    // "..".
    return QDir::cleanPath(executableFolder() + QStringLiteral("/../share/velmora"));
}

QVariantMap infoDictionary() {
    const auto value =
        readPropertyList(pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    return value ? value->toMap() : QVariantMap();
}

QString pathForResource(const QString& name, const QString& type) {
    // Any name containing "..", even "a..b", is refused, as is an empty name.
    if (name.isEmpty() || name.contains(QStringLiteral(".."))) {
        return QString();
    }
    const QString file = type.isEmpty() ? name : name + u'.' + type;
    const QString path = appendingPathComponent(resourcesFolder(), file);
    // Only a regular file counts; a folder of that name gives an empty string.
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace velmora::foundation
