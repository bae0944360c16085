#pragma once
// The application's one log: lines go to the system log, and also to standard error
// when VELMORA_DEBUG is set.

#include <QString>

namespace velmora::foundation {

void logMessage(const QString& line);

} // namespace velmora::foundation
