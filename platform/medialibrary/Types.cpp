/*
 * Helpers for the media kind names and for turning durations and 64-bit persistent IDs into text
 * and back.
 */
#include "platform/medialibrary/Types.h"

namespace velmora::medialibrary {

const QStringList& categoryKinds() {
    static const QStringList kinds = {kMusic, kMovies, kTVShows, kPodcasts, kBooks, kITunesU};
    return kinds;
}

bool isCategoryKind(const QString& kind) {
    return categoryKinds().contains(kind);
}

bool isVideoKind(const QString& kind) {
    return kind == kMovies || kind == kTVShows;
}

QString formatTime(qint64 durationMs) {
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 gives 2, so 3725000 ms shows as
    // 1:02:05 and 65000 ms as 1:05.
    const qint64 seconds = (durationMs + 500) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString formatPersistentID(quint64 id) {
    // Zero-padded to 16 upper-case digits, so 255 gives 00000000000000FF.
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
}

std::optional<quint64> parsePersistentID(const QString& text) {
    // More than 16 digits cannot fit in 64 bits; shorter text is accepted, so "ff" parses to 255.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    quint64 id = 0;
    for (const QChar c : text) {
        // Either case is read; any other character rejects the whole text.
        const int digit = QStringView(u"0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        id = id << 4 | static_cast<quint64>(digit);
    }
    return id;
}

} // namespace velmora::medialibrary
