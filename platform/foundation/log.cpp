#include "platform/foundation/log.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace velmora::foundation {

void logMessage(const QString& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("Velmora", LOG_PID, LOG_USER); });
    const QByteArray text = line.toUtf8();
    // Always through "%s": a line may hold "%" of its own.
    ::syslog(LOG_NOTICE, "%s", text.constData());
    if (qEnvironmentVariableIsSet("VELMORA_DEBUG")) {
        std::fprintf(stderr, "%s\n", text.constData());
    }
}

} // namespace velmora::foundation
