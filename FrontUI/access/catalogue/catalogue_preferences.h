#pragma once

// The preference keys the catalogue and the transfers read, registered with their defaults
// at start-up.

#include "platform/foundation/user_defaults.h"

namespace velmora::access {

inline constexpr const char* kPFTransferSDFileFirst = "PFTransferSDFileFirst";
inline constexpr const char* kPFTmpFilePath = "PFTmpFilePath";
inline constexpr const char* kPFConvertQulity = "PFConvertQulity";
inline constexpr const char* kPFBackupDeviceContentsUsesStructiveFolder =
    "PFBackupDeviceContentsUsesStructiveFolder";
inline constexpr const char* kDupContsBtn = "DupContsBtn";

void registerCataloguePreferences(foundation::UserDefaults& defaults);

} // namespace velmora::access
