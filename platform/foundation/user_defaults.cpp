#include "platform/foundation/user_defaults.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/values.h"

#include <QDir>

#include <cstdio>

namespace velmora::foundation {

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

QString UserDefaults::standardFilePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return appendingPathComponent(config, QStringLiteral("Velmora/Velmora.plist"));
}

UserDefaults::UserDefaults(const QString& filePath) : filePath_(filePath) {
    load();
}

void UserDefaults::load() {
    if (!fileExists(filePath_)) {
        return;
    }
    const auto value = readPropertyList(filePath_);
    if (value && value->metaType().id() == QMetaType::QVariantMap) {
        values_ = value->toMap();
        return;
    }
    // Keep the unreadable file for whoever wants to look at it; start empty.
    QString aside = filePath_ + QStringLiteral(".unreadable");
    for (int n = 1; fileExists(aside); ++n) {
        aside = filePath_ + QStringLiteral(".unreadable-%1").arg(n);
    }
    if (moveItem(filePath_, aside)) {
        logMessage(QStringLiteral("user defaults unreadable, kept as %1").arg(aside));
    } else {
        writable_ = false;
        logMessage(QStringLiteral("user defaults unreadable and not moved: %1").arg(filePath_));
    }
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        registered_.insert(it.key(), it.value());
    }
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto own = values_.constFind(key);
    if (own != values_.cend()) {
        return *own;
    }
    return registered_.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) {
        return v.toString();
    }
    if (v.metaType().id() == QMetaType::Bool) {
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return numberKind(v) ? v.toString() : QString();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    const int type = v.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList ? v.toList()
                                                                             : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

long long UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) {
        return longLongValue(v.toString());
    }
    return numberKind(v) ? v.toLongLong() : 0;
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) {
        return boolValue(v.toString());
    }
    return numberKind(v) ? v.toDouble() != 0.0 : false;
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) {
        return doubleValue(v.toString());
    }
    return numberKind(v) ? v.toDouble() : 0.0;
}

float UserDefaults::floatForKey(const QString& key) const {
    return static_cast<float>(doubleForKey(key));
}

bool UserDefaults::setObject(const QVariant& value, const QString& key) {
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    if (!isPropertyListValue(value)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
    dirty_ = true;
    return true;
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(mutex_);
    if (values_.remove(key) > 0) {
        dirty_ = true;
    }
}

bool UserDefaults::synchronize() {
    // Held across the write so that two writers cannot put an older state last.
    std::lock_guard lock(mutex_);
    if (!writable_) {
        return false;
    }
    if (!dirty_) {
        return true;
    }
    if (!createDirectory(deletingLastPathComponent(filePath_)) ||
        !writePropertyList(filePath_, values_)) {
        logMessage(QStringLiteral("user defaults not written: %1").arg(filePath_));
        return false;
    }
    dirty_ = false;
    return true;
}

} // namespace velmora::foundation
