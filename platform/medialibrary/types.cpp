/*
 * Helpers over the library's value types. They provide the fixed list of category kinds, decide
 * whether a playlist holds a track by kind alone, format a duration as the library shows it, and
 * convert a 64-bit persistent ID to and from hexadecimal text.
 */
#include "platform/medialibrary/types.h"

#include <algorithm>

namespace velmora::medialibrary {

const QStringList& categoryKinds() {
    // Built once on first use and shared by every caller.
    static const QStringList kinds = {kMusic, kMovies, kTVShows, kPodcasts, kBooks, kITunesU};
    return kinds;
}

std::optional<bool> holdsByKind(const PlaylistInfo& list, const TrackInfo& track) {
    if (list.specialKind == kLibraryPlaylistKind)
        return true;
    if (isCategoryKind(list.specialKind))
        return track.kind == list.specialKind;
    return std::nullopt;
}

bool isCategoryKind(const QString& kind) {
    return categoryKinds().contains(kind);
}

bool isVideoKind(const QString& kind) {
    return kind == kMovies || kind == kTVShows;
}

QString formatTime(qint64 durationMs) {
    // Built by hand: listings format one time per track.
    const qint64 seconds = (std::max<qint64>(durationMs, 0) + 500) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    QString out = QString::number(h > 0 ? h : m);
    auto twoDigits = [&out](qint64 v) {
        out.append(QLatin1Char(':'));
        out.append(QLatin1Char(char('0' + v / 10)));
        out.append(QLatin1Char(char('0' + v % 10)));
    };
    if (h > 0)
        twoDigits(m);
    twoDigits(sec);
    return out;
}

QString formatPersistentID(quint64 id) {
    // Pads to 16 digits, so 255 gives "00000000000000FF".
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

std::optional<quint64> parsePersistentID(const QString& text) {
    // Sixteen hexadecimal digits fill 64 bits exactly, so the shifts below never drop a digit;
    // "ff" and "FF" both give 255.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    quint64 id = 0;
    for (const QChar c : text) {
        const int digit = QStringView(u"0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        id = id << 4 | static_cast<quint64>(digit);
    }
    return id;
}

} // namespace velmora::medialibrary
