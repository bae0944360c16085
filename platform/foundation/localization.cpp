/*
 * Looks up a text for a key by building the user's language list from the environment. It then
 * loads the "l10n" property-list tables for those languages from the resources folder and merges
 * them into one map. userLanguages feeds each name through addLanguage, and loadTables reads and
 * merges the tables in that order. localizedString caches the merged map per resources folder and
 * language list under a static mutex, so concurrent callers load each combination once.
 */
#include "platform/foundation/localization.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

namespace velmora::foundation {

namespace {

// "zh_CN.UTF-8@x" gives "zh_CN" then "zh"; "C" and "POSIX" give nothing.
void addLanguage(QStringList& out, QString name) {
    // Drops the codeset and the modifier and turns hyphens into underscores, so "pt-BR.UTF-8"
    // becomes "pt_BR".
    name = name.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'-', u'_');
    if (name.isEmpty() || name == QStringLiteral("C") || name == QStringLiteral("POSIX")) {
        return;
    }
    // A name without "_" gives the same text twice, and the contains check keeps one copy.
    for (const QString& candidate : {name, name.section(u'_', 0, 0)}) {
        if (!out.contains(candidate)) {
            out.append(candidate);
        }
    }
}

QStringList userLanguages() {
    QStringList out;
    for (const QString& name : qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        addLanguage(out, name);
    }
    // Only the first non-empty one of these is used, while every LANGUAGE entry counts.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            addLanguage(out, value);
            break;
        }
    }
    // Appending "en" last means English is tried after every language the user named.
    addLanguage(out, QStringLiteral("en"));
    return out;
}

// The merged tables for one resources folder and language list, earlier languages first.
QVariantMap loadTables(const QString& resources, const QStringList& languages) {
    QVariantMap merged;
    for (const QString& language : languages) {
        const auto table = readPropertyList(
            appendingPathComponent(resources, QStringLiteral("l10n/%1.plist").arg(language)));
        if (!table) {
            continue;
        }
        const QVariantMap entries = table->toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            // The first table to hold a key wins; a non-string value is skipped, so a later table
            // can still supply that key.
            if (!merged.contains(it.key()) && it.value().metaType().id() == QMetaType::QString) {
                merged.insert(it.key(), it.value());
            }
        }
    }
    return merged;
}

} // namespace

QString localizedString(const QString& key) {
    static std::mutex mutex;
    static QHash<QString, QVariantMap> cache;
    const QString resources = resourcesFolder();
    const QStringList languages = userLanguages();
    // The key changes when the environment or the resources folder changes, so new settings load
    // fresh tables while older entries stay cached.
    const QString cacheKey = resources + u'\n' + languages.join(u':');
    std::lock_guard lock(mutex);
    auto it = cache.find(cacheKey);
    if (it == cache.end()) {
        it = cache.insert(cacheKey, loadTables(resources, languages));
    }
    const auto text = it->constFind(key);
    // A key that no table holds comes back unchanged.
    return text == it->cend() ? key : text->toString();
}

} // namespace velmora::foundation
