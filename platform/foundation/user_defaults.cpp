/*
 * Keeps the application's defaults as a map of values over a registered layer, with each stored
 * value's plist XML cached beside it. Reads and setters hold mutex_ only briefly. synchronize()
 * also takes writeMutex_, takes a snapshot of the values, XML and generation, makes the missing
 * XML, and writes the file outside mutex_. generation_ rises with every change and written_
 * records the newest state on disk, so a sync with nothing new returns at once. XML for the values
 * loaded from the file is made on a thread the constructor starts, and is kept only for values
 * unchanged meanwhile.
 */
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/values.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace velmora::foundation {

UserDefaults& UserDefaults::standardUserDefaults() {
    // A function-local static, so it is made on the first call and its file is read then.
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

QString UserDefaults::standardFilePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored just like an unset one.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return appendingPathComponent(config, QStringLiteral("Velmora/Velmora.plist"));
}

namespace {

// The XML of the values that known has none for; a value that cannot be written has none.
QHash<QString, ElementXml> xmlOfTheRest(const QVariantMap& values,
                                        const QHash<QString, ElementXml>& known) {
    QHash<QString, ElementXml> made;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Keys that already have XML in known are skipped; a value for which xmlElementReusing
        // answers nothing gets no entry and is therefore not written.
        if (!known.contains(it.key())) {
            if (auto element = xmlElementReusing(it.value(), nullptr)) {
                made.insert(it.key(), std::move(*element));
            }
        }
    }
    return made;
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath) : filePath_(filePath) {
    load();
    if (!values_.isEmpty()) {
        // Only a non-empty load starts the thread. It captures this, so the destructor joins it
        // before the members go.
        preparing_ = std::thread([this] { prepareLoadedValues(); });
    }
}

UserDefaults::~UserDefaults() {
    if (preparing_.joinable()) {
        preparing_.join();
    }
}

void UserDefaults::prepareLoadedValues() {
    // While this is held, a synchronize() with changes waits until the loaded values' XML is made,
    // or this waits for a write already under way.
    std::lock_guard write(writeMutex_);
    QVariantMap values;
    {
        std::lock_guard lock(mutex_);
        values = values_;
    }
    // With an empty known map, XML is made for every loaded value outside mutex_, so reads and
    // setObject go on meanwhile.
    keepXml(values, xmlOfTheRest(values, {}));
}

void UserDefaults::keepXml(const QVariantMap& values, const QHash<QString, ElementXml>& xml) {
    std::lock_guard lock(mutex_);
    for (auto it = xml.cbegin(); it != xml.cend(); ++it) {
        const auto now = values_.constFind(it.key());
        // Kept only when the key still holds an equal value and has no XML yet, so the newer XML
        // of a setObject made meanwhile is never overwritten.
        if (now != values_.cend() && sameValue(*now, values.value(it.key())) &&
            !xml_.contains(it.key())) {
            xml_.insert(it.key(), it.value());
        }
    }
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
    // Finds the first free name: with X.unreadable and X.unreadable-1 taken, the file goes to
    // X.unreadable-2.
    for (int n = 1; fileExists(aside); ++n) {
        aside = filePath_ + QStringLiteral(".unreadable-%1").arg(n);
    }
    if (moveItem(filePath_, aside)) {
        logMessage(QStringLiteral("user defaults unreadable, kept as %1").arg(aside));
    } else {
        // synchronize() then answers NO instead of writing over the unreadable file.
        writable_ = false;
        logMessage(QStringLiteral("user defaults unreadable and not moved: %1").arg(filePath_));
    }
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // insert replaces, so a later registration of the same key wins.
        registered_.insert(it.key(), it.value());
    }
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto own = values_.constFind(key);
    if (own != values_.cend()) {
        return *own;
    }
    // A key in neither layer gives an invalid QVariant.
    return registered_.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) {
        return v.toString();
    }
    if (v.metaType().id() == QMetaType::Bool) {
        // Bools read as "1" or "0", other numbers by QVariant's text; lists, maps and data give an
        // empty string.
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return numberKind(v) ? v.toString() : QString();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    const int type = v.metaType().id();
    // A QStringList is accepted and converted into a list of string variants.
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
    // Any number other than zero is true, so 0.5 gives true.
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
    // Removing the key counts as success.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        const auto now = values_.constFind(key);
        // An equal value changes nothing, so generation_ does not rise and the next synchronize()
        // writes nothing.
        if (now != values_.cend() && sameValue(*now, value)) {
            return true;
        }
    }
    // Made here, on the caller's thread, and kept for every write until the value changes;
    // what it shares with the value it replaces is not made again.
    ElementXml before;
    {
        std::lock_guard lock(mutex_);
        // The old XML is copied out under the lock, so building the new XML, the slow step, runs
        // with the lock released.
        before = xml_.value(key);
    }
    std::optional<ElementXml> xml = xmlElementReusing(value, &before);
    if (!xml) {
        return false;
    }
    // Another thread may have set the key between the two locks; the last one here wins, and
    // generation_ rises so the change gets written.
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
    xml_.insert(key, std::move(*xml));
    ++generation_;
    return true;
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(mutex_);
    if (values_.remove(key) > 0) {
        xml_.remove(key);
        ++generation_;
    }
}

bool UserDefaults::synchronize() {
    {
        // Nothing to write: no need to wait for a write under way, or for the values read at
        // start-up to be prepared.
        std::lock_guard lock(mutex_);
        // A fast path under mutex_ alone; a state that is not writable goes on to the check under
        // writeMutex_, which answers NO.
        if (writable_ && generation_ == written_) {
            return true;
        }
    }
    // Held across the write so that two writers cannot put an older state last; the values
    // are taken under it, so each write holds the newest state when it begins.
    std::lock_guard write(writeMutex_);
    QVariantMap values;
    QHash<QString, ElementXml> xml;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!writable_) {
            return false;
        }
        // Checked again, since a writer that held writeMutex_ first may already have written this
        // state.
        if (generation_ == written_) {
            return true;
        }
        values = values_;
        xml = xml_;
        generation = generation_;
    }
    // Values read from the file and not yet prepared are written here.
    const QHash<QString, ElementXml> made = xmlOfTheRest(values, xml);
    std::vector<std::pair<QString, QByteArray>> elements;
    elements.reserve(size_t(values.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        auto known = xml.constFind(it.key());
        if (known == xml.cend()) {
            known = made.constFind(it.key());
            if (known == made.cend()) {
                // A value with no XML is left out of the file.
                continue;
            }
        }
        elements.emplace_back(it.key(), known->xml);
    }
    if (!createDirectory(deletingLastPathComponent(filePath_)) ||
        !writeFileAtomically(filePath_, xmlDictionary(elements))) {
        logMessage(QStringLiteral("user defaults not written: %1").arg(filePath_));
        return false;
    }
    // The XML just made is cached for values still unchanged, so the next write does not make it
    // again.
    keepXml(values, made);
    std::lock_guard lock(mutex_);
    // written_ only grows. With generation 7 written, a change that raises generation_ to 8 makes
    // the next sync write again.
    written_ = std::max(written_, generation);
    return true;
}

} // namespace velmora::foundation
