#pragma once
// The folder that device volumes are mounted in.

#include <QString>

namespace velmora::volumes {

// $VELMORA_VOLUMES when set, else "/Volumes" when it exists, else "/media/" + the login
// name of the process's user.
QString volumesFolder();
// The path of the named volume in the volumes folder.
QString volumePath(const QString& volumeName);

} // namespace velmora::volumes
