/*
 * Keeps launch and quit state in the user defaults. Updater reads and writes the update-check
 * keys, and checkUserDefaults decides whether this is a first launch. setDefaultPreferences
 * registers fallback values, and the dictionary builders shape the view state saved at quit, which
 * viewKindIndexFromUserDefaults reads back on the next run.
 */
#include "FrontUI/shell/app_state.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "platform/foundation/user_defaults.h"

#include <QFile>

namespace velmora::shell {

namespace {
const QString kInterval = QStringLiteral("SUScheduledCheckInterval");
const QString kAutomatic = QStringLiteral("SUEnableAutomaticChecks");
const QString kFirstLaunch = QStringLiteral("FirstLaunch");
const QString kViewMode = QStringLiteral("ViewMode");
} // namespace

// The interval is in seconds, stored as a double.
void Updater::setUpdateCheckInterval(double seconds) {
    defaults.setObject(seconds, kInterval);
}

double Updater::updateCheckInterval() const {
    return defaults.doubleForKey(kInterval);
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    defaults.setObject(on, kAutomatic);
}

bool Updater::automaticallyChecksForUpdates() const {
    return defaults.boolForKey(kAutomatic);
}

bool checkUserDefaults(foundation::UserDefaults& defaults, Updater& updater) {
    // Known only when the defaults file exists and holds the flag. The first run, with no file,
    // returns true and writes the flag, so the next run finds it and returns false.
    const bool known =
        QFile::exists(defaults.filePath()) && defaults.objectForKey(kFirstLaunch).isValid();
    if (known) {
        defaults.setObject(false, kFirstLaunch);
        return false;
    }
    // A first launch turns on weekly automatic checks.
    updater.setUpdateCheckInterval(kWeeklyUpdateInterval);
    updater.setAutomaticallyChecksForUpdates(true);
    defaults.setObject(true, kFirstLaunch);
    return true;
}

void setDefaultPreferences(foundation::UserDefaults& defaults) {
    access::registerCataloguePreferences(defaults);
    defaults.registerDefaults({
        {QStringLiteral("PFAutoUpdateEveryDayOrWeekOrMonth"), 0},
        {QStringLiteral("PFStopiTunesWhenPlayingItem"), 1},
        {QStringLiteral("PFConvertToSDFileFirst"), 0},
        {QStringLiteral("isLoadWelcomeWindowAtStart"), true},
    });
}

QVariantMap saveDataDictionary(const access::DeviceDBPtr& library,
                               const access::DeviceDBPtr& device, const QVariantMap& stored,
                               const PaneState& panes) {
    // Categories not opened this session have no mode of their own: keep the stored one.
    QVariantMap out = stored;
    // Each category's mode is saved under prefix and kind, for example
    // "Device_k_ViewMode_InDefault" for kind k. Null or invalid modes are skipped, so the stored
    // value stays.
    const auto take = [&](const access::DeviceDBPtr& source, const QString& prefix) {
        if (!source)
            return;
        for (const access::CategoryDBPtr& category : source->arrCategory()) {
            const QVariant mode = category->userObjectForKey(kViewMode);
            if (mode.isValid() && !mode.isNull())
                out[QStringLiteral("%1_%2_ViewMode_InDefault")
                        .arg(prefix, category->categoryKind())] = mode;
        }
    };
    take(library, QStringLiteral("iTunes"));
    take(device, QStringLiteral("Device"));
    // The stored "none" entries are copied back over any value a category of that kind wrote
    // above.
    for (const char* key : {"Device_none_ViewMode_InDefault", "iTunes_none_ViewMode_InDefault"}) {
        const QString k = QString::fromLatin1(key);
        if (stored.contains(k))
            out[k] = stored.value(k);
    }
    const auto put = [&](const char* key, const QString& value) {
        // Empty values are skipped, so the value from the previous quit stays.
        if (!value.isEmpty())
            out[QString::fromLatin1(key)] = value;
    };
    put("DeviceViewCategoryKindBeforeQuit", panes.deviceCategoryKind);
    put("iTunesViewViewKindBeforeQuit", panes.iTunesViewKind);
    put("DeviceViewViewKindBeforeQuit", panes.deviceViewKind);
    return out;
}

std::optional<QVariantMap> folderDataDictionary(const QString& folder,
                                                const std::optional<QString>& viewMode) {
    // An empty folder gives nothing, so the caller writes nothing; the view mode key appears only
    // when a mode is given.
    if (folder.isEmpty())
        return std::nullopt;
    QVariantMap out{{QStringLiteral("pathOfFolderBeforeQuit"), folder}};
    if (viewMode)
        out[QStringLiteral("viewModeOfFolderBeforeQuit")] = *viewMode;
    return out;
}

int viewKindIndexFromUserDefaults(const foundation::UserDefaults& defaults, const QString& key) {
    const QVariant stored = defaults.objectForKey(QStringLiteral("saveDataBeforeQuit"));
    // Only a stored "ListView" gives 0. A missing dictionary, a missing key or any other string
    // gives 1.
    if (stored.isValid() && stored.toMap().value(key).toString() == QLatin1String("ListView"))
        return 0;
    return 1;
}

} // namespace velmora::shell
