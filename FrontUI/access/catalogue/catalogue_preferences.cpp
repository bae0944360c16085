/*
 * Registers the catalogue's preference defaults, among them the temporary folder and the
 * hide-duplicates switch, which is off by default.
 */
#include "FrontUI/access/catalogue/catalogue_preferences.h"

#include "platform/foundation/localization.h"

#include <QDir>

namespace velmora::access {

void registerCataloguePreferences(foundation::UserDefaults& defaults) {
    // The temporary folder is the user's home directory joined with a localized relative path.
    const QString tmpFolder =
        QDir::homePath() + QLatin1Char('/') +
        foundation::localizedString(QStringLiteral("Library/Quillmark Velmora/Temp Files"));
    defaults.registerDefaults({
        {QString::fromLatin1(kPFTransferSDFileFirst), 0},
        {QString::fromLatin1(kPFTmpFilePath), tmpFolder},
        {QString::fromLatin1(kPFConvertQulity), 0},
        {QString::fromLatin1(kPFBackupDeviceContentsUsesStructiveFolder), 1},
        {QString::fromLatin1(kDupContsBtn), false},
    });
}

} // namespace velmora::access
