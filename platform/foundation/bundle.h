#pragma once
// Where the application's programs and resources lie.

#include <QString>
#include <QVariantMap>

namespace velmora::foundation {

// The folder holding Velmora, devlatch and the stand-in executables: $VELMORA_BIN when set,
// else the folder of the running executable.
QString executableFolder();
// $VELMORA_RESOURCES when set, else "share/velmora" beside the executable folder.
QString resourcesFolder();
// The bundle information, the property list "Info.plist" of the resources; empty when it
// is missing or unreadable.
QVariantMap infoDictionary();
// The resource "name.type" (or "name" when type is empty) of the resources folder, or an
// empty string when there is no such file.
QString pathForResource(const QString& name, const QString& type);

} // namespace velmora::foundation
