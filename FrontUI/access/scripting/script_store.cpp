/*
 * Keeps the single process-wide store of scripts read from a property-list resource and turns
 * stored texts back into source text. It also holds a fixed table of the handler each stored
 * script is called with. initScriptDir must run before script_dir is read. getScriptString then
 * looks the key up and passes the stored text through decryptURL, which undoes the Base64 and then
 * the per-byte scrambling.
 */
#include "FrontUI/access/scripting/script_store.h"

#include "FrontUI/access/scripting/text_conversion.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"

#include <QStringDecoder>

#include <mutex>

namespace velmora::access {

namespace {

// storedScript scans these rows in order and matches keys exactly, case included. "SyncDevice" is
// the only row with a second handler.
constexpr StoredScript kStoredScripts[] = {
    {"PlaylistMsg", "playlistMsg", false},
    {"ChangePlaylistName", "changeplaylistname", true},
    {"ChangeMusicMsg", "changemusicmsg", true},
    {"DeleteMusic", "deletemusic", true},
    {"AddFile", "addfile", true},
    {"AddPlaylist", "addplaylist", true},
    {"DeletePlaylist", "deleteplaylist", true},
    {"DeviceCapacity", "getdevicecapacity", false},
    {"SyncDevice", "syncdevice", true, "syncdelete"},
    {"isiTunesCopyFiles", "isitunescopyfiles", true},
    {"iTunesLibraryPlaylists", "ituneslibraryplaylists", true},
    {"iTunesPlaylistsStructure", "itunesplaylistsstructure", true},
    {"iTunesChangePlaylistName", "itunesChangeplaylistname", true},
    {"iTunesChangeMusicMsg", "ituneschangemusicmsg", true},
    {"iTunesGetItemPathInFinder", "itunesgetitempathinfinder", true},
    {"iTunesDeleteMusic", "itunesdeletemusic", true},
    {"MoveFileToTrash", "movefiletotrash", true},
    {"iTunesDeleteMusicInLibrary", "itunesdeletemusicinlibrary", true},
    {"iTunesAddFile", "itunesaddfile", true},
    {"iTunesAddFileToLibrary", "itunesaddfiletolibrary", true},
    {"iTunesAddPlaylist", "itunesaddplaylist", true},
    {"iTunesDeletePlaylist", "itunesdeleteplaylist", true},
};

} // namespace

iTunesScriptDir* script_dir = nullptr;

// Bytes are mapped one by one, so the output has the input's length, and unscrambleScriptByte on
// each byte gives the source back.
QByteArray scrambleScriptBytes(const QByteArray& source) {
    QByteArray stored = source;
    for (char& byte : stored) {
        byte = char(scrambleScriptByte(std::uint8_t(byte)));
    }
    return stored;
}

iTunesScriptDir::iTunesScriptDir() {
    const QString path =
        foundation::pathForResource(QStringLiteral("IM_ZUV_AppleScript"), QStringLiteral("plist"));
    if (path.isEmpty()) {
        return;
    }
    const auto value = foundation::readPropertyList(path);
    // A top-level value that is not a dictionary leaves scriptDir empty, so every lookup answers
    // an empty string.
    if (value && value->metaType().id() == QMetaType::QVariantMap) {
        scriptDir = value->toMap();
    }
}

QString iTunesScriptDir::getScriptString(const QString& key) const {
    QString stored;
    if (scriptDir) {
        const QVariant value = scriptDir->value(key);
        // A value that is not a string is treated like a missing key: the text stays null and
        // decryptURL answers an empty string for it.
        if (value.metaType().id() == QMetaType::QString) {
            stored = value.toString();
        }
    }
    return decryptURL(stored);
}

QString iTunesScriptDir::decryptURL(const QString& storedText) {
    auto decoded = dataWithBase64EncodedString(storedText);
    if (!decoded) {
        // This is an empty but non-null string, unlike the null string answered for invalid UTF-8
        // below.
        return QLatin1String("");
    }
    QByteArray bytes = *decoded;
    for (char& byte : bytes) {
        byte = char(unscrambleScriptByte(std::uint8_t(byte)));
    }
    // Everything from the first zero byte on is dropped before decoding.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0) {
        bytes.truncate(end);
    }
    // A stateless decoder keeps no partial sequence between calls, so hasError reports only this
    // buffer.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return QString();
    }
    // Decoding no bytes can give a null string; it is made empty so that a null answer means only
    // invalid UTF-8.
    if (text.isNull()) {
        text = QLatin1String("");
    }
    return text;
}

void initScriptDir() {
    static std::once_flag once;
    // call_once builds the store exactly once even when threads race on the first call; the object
    // is never deleted.
    std::call_once(once, [] { script_dir = new iTunesScriptDir; });
}

std::span<const StoredScript> storedScripts() {
    return kStoredScripts;
}

const StoredScript* storedScript(const QString& key) {
    for (const StoredScript& entry : kStoredScripts) {
        // The scan is linear, and an unknown key answers null.
        if (key == QLatin1String(entry.key)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace velmora::access
