#pragma once

// Small helpers the transfer windows share: keys as texts, localised texts, a request's
// source path and the default notification centre.

#include "FrontUI/transfer/transfer_request.h"
#include "platform/foundation/localization.h"
#include "platform/foundation/notifications.h"

#include <QString>
#include <QVariant>

namespace velmora::transfer_windows::support {

inline QString key(const char* text) {
    return QString::fromUtf8(text);
}
inline QString tr(const char* text) {
    return foundation::localizedString(QString::fromUtf8(text));
}
inline QString srcPath(const QVariant& request) {
    return transfer::textOf(transfer::mapOf(request.toMap(), transfer::kSrcDict), transfer::kPath);
}
inline foundation::NotificationCenter& center() {
    return foundation::NotificationCenter::defaultCenter();
}

} // namespace velmora::transfer_windows::support
