#pragma once
// The user defaults of the application's domain: a persistent property list with a
// registered layer under it that is never saved. Safe to use from several threads; a read
// never waits for a write to the file. The XML of each value is kept until the value
// changes, so a write costs the changed values and the file's bytes, not the whole list.

#include "platform/foundation/plist.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <thread>

namespace velmora::foundation {

class UserDefaults {
public:
    // The domain's defaults, read from standardFilePath() on first use.
    static UserDefaults& standardUserDefaults();
    // $XDG_CONFIG_HOME/Velmora/Velmora.plist, or $HOME/.config/Velmora/Velmora.plist.
    static QString standardFilePath();

    // Defaults kept in the given file. A file that cannot be read is moved aside (the name
    // with ".unreadable" added) and the defaults start empty.
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const { return filePath_; }

    // Fallback values, consulted when a key has no value of its own.
    void registerDefaults(const QVariantMap& defaults);

    // The key's value, or an invalid QVariant when neither layer has it.
    QVariant objectForKey(const QString& key) const;
    // A string, or a number's text; empty otherwise.
    QString stringForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    // Numbers as they are, text by the lenient readings, anything else 0 or NO.
    long long integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;

    // Stores the value; an invalid QVariant removes the key. NO, and nothing stored, for a
    // value a property list cannot hold.
    bool setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Writes the values of their own (not the registered ones) when they changed: temporary
    // file, then rename. NO when the write failed or the unreadable file could not be moved
    // aside (it is never overwritten).
    bool synchronize();

private:
    void load();
    // The XML of the values as read from the file, made on a thread of its own.
    void prepareLoadedValues();
    // Keeps the XML made for the values that are still the ones it was made of.
    void keepXml(const QVariantMap& values, const QHash<QString, ElementXml>& xml);

    const QString filePath_;
    mutable std::mutex mutex_;
    QVariantMap registered_;
    QVariantMap values_;
    QHash<QString, ElementXml> xml_;
    quint64 generation_ = 0;
    quint64 written_ = 0;
    bool writable_ = true;
    // One write at a time, in the order of the states they write.
    std::mutex writeMutex_;
    std::thread preparing_;
};

} // namespace velmora::foundation
