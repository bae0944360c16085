#pragma once

// The stored scripts: one property-list resource "IM_ZUV_AppleScript.plist" maps a script key
// to a scrambled, Base64-encoded script text. The build packs resources/scripts/<key>.lua into
// it with scrambleScriptBytes.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <span>

namespace velmora::access {

inline constexpr std::uint8_t kScriptKey = 0x3D;

// A stored byte back to the source byte, and the inverse the build uses.
constexpr std::uint8_t unscrambleScriptByte(std::uint8_t stored) {
    return std::uint8_t(std::uint8_t(stored + 1) ^ kScriptKey);
}
constexpr std::uint8_t scrambleScriptByte(std::uint8_t source) {
    return std::uint8_t(std::uint8_t(source ^ kScriptKey) - 1);
}
QByteArray scrambleScriptBytes(const QByteArray& source);

class iTunesScriptDir {
public:
    // Reads the resource once; a missing or malformed resource leaves every lookup empty.
    iTunesScriptDir();

    // The source text stored under the key; empty when there is none or it does not decode.
    QString getScriptString(const QString& key) const;
    // A stored text back to source: a null or non-Base64 text gives an empty string, text that
    // is not UTF-8 a null string; a zero byte ends the text.
    static QString decryptURL(const QString& storedText);

private:
    std::optional<QVariantMap> scriptDir;
};

// The one store of the process, set by initScriptDir and never freed.
extern iTunesScriptDir* script_dir;
// Creates script_dir on the first call; safe to call from any thread.
void initScriptDir();

// What each stored script is called with: the handler (and a second one for "SyncDevice"),
// and whether the caller lower-cases the whole text before compiling it.
struct StoredScript {
    const char* key;
    const char* handler;
    bool lowerCased;
    const char* secondHandler = nullptr;
};
std::span<const StoredScript> storedScripts();
const StoredScript* storedScript(const QString& key);

} // namespace velmora::access
