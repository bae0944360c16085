#pragma once
// The user defaults of the application's domain: a persistent property list with a
// registered layer under it that is never saved. Safe to use from several threads.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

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

    const QString filePath_;
    mutable std::mutex mutex_;
    QVariantMap registered_;
    QVariantMap values_;
    bool dirty_ = false;
    bool writable_ = true;
};

} // namespace velmora::foundation
