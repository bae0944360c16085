/*
 * SyntheticShape sets the counts. syntheticTracks turns a shape into a deterministic list of
 * TrackInfo whose every field is derived from the track's index. SyntheticSource hands such lists
 * back through SourceAccess, keyed by (device, category). A test builds tracks from a shape,
 * stores them with setItems, and then reads the atomic counters or sets pathLookupMicros to
 * measure or slow the source. Apart from the item lists, every answer is fixed, so the catalogue's
 * own cost is what gets measured.
 */
#pragma once
// Large synthetic sources for the catalogue's benchmark and stress test: tracks with names
// mixing accented Latin and CJK text, served behind the access seam without recording the
// calls (a load of 100,000 tracks must cost the source next to nothing).

#include "FrontUI/access/catalogue/source_access.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace velmora::testing {

struct SyntheticShape {
    int tracks = 100000;
    int albums = 10000;
    int artists = 2500;
    int genres = 25;
    int composers = 1000;
    // Track IDs are firstID plus the index, formatted by syntheticID. Two shapes get distinct IDs
    // as long as their ranges do not overlap.
    quint64 firstID = 0x1000000000000000ULL;
    // Tracks whose index is odd get this added to their name, so that they have no twin on
    // another side built with the same shape.
    QString oddNameSuffix;
};

namespace synthetic_detail {

// A function-local static, built once on first use; C++ makes that first initialisation safe even
// when it is reached from several threads.
inline const QStringList& latinWords() {
    static const QStringList words{
        QStringLiteral("Café"),    QStringLiteral("Über"),     QStringLiteral("Señora"),
        QStringLiteral("Æther"),   QStringLiteral("Crème"),    QStringLiteral("Noël"),
        QStringLiteral("Fjörd"),   QStringLiteral("Łódź"),     QStringLiteral("Ångström"),
        QStringLiteral("Déjà vu"), QStringLiteral("Ñandú"),    QStringLiteral("Straße"),
        QStringLiteral("Ça ira"),  QStringLiteral("Ölmüller"), QStringLiteral("Žižkov")};
    return words;
}

inline const QStringList& cjkWords() {
    static const QStringList words{
        QStringLiteral("東京"), QStringLiteral("夜空"),   QStringLiteral("さくら"),
        QStringLiteral("音楽"), QStringLiteral("春の雨"), QStringLiteral("北京"),
        QStringLiteral("서울"), QStringLiteral("月光"),   QStringLiteral("風の歌"),
        QStringLiteral("花火"), QStringLiteral("青い海"), QStringLiteral("江南")};
    return words;
}

// Takes the Latin word at n mod 15 and the CJK word at (n / 15) mod 12, so the 180 pairs repeat
// with period 180. For example, n = 17 gives "Señora 夜空".
inline QString mixed(int n) {
    const QStringList& latin = latinWords();
    const QStringList& cjk = cjkWords();
    return latin[n % latin.size()] + QLatin1Char(' ') + cjk[(n / latin.size()) % cjk.size()];
}

} // namespace synthetic_detail

// Formats the value as 16 zero-padded, upper-case hex digits, enough for any quint64, so every ID
// has the same length; for example, 0x1000000000000005 becomes "1000000000000005".
inline QString syntheticID(quint64 value) {
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0')).toUpper();
}

// Ten tracks an album (for the default shape), four albums an artist; every 50th album has
// tracks of three artists, every 10th track belongs to a show, every 7th has no composer.
inline QList<medialibrary::TrackInfo> syntheticTracks(const SyntheticShape& shape) {
    using synthetic_detail::mixed;
    QList<medialibrary::TrackInfo> tracks;
    tracks.reserve(shape.tracks);
    // The max calls keep a zero album count, or more albums than tracks, from dividing by zero or
    // giving zero tracks per album. The default shape gives 100000 / 10000 = 10.
    const int perAlbum = std::max(1, shape.tracks / std::max(1, shape.albums));
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(946684800, Qt::UTC);
    for (int i = 0; i < shape.tracks; ++i) {
        const int album = (i / perAlbum) % std::max(1, shape.albums);
        int artist = album % std::max(1, shape.artists);
        // Every 50th album shifts the artist by i mod 3; for album 0, tracks 0, 1 and 2 get
        // artists 0, 1 and 2.
        if (album % 50 == 0)
            artist = (artist + i % 3) % std::max(1, shape.artists);
        medialibrary::TrackInfo t;
        t.persistentID = syntheticID(shape.firstID + quint64(i));
        // The trailing index keeps names unique even though the word pairs repeat.
        t.name = mixed(i * 7 + 3) + QStringLiteral(" %1").arg(i);
        if (i % 2 == 1)
            t.name += shape.oddNameSuffix;
        // Durations fall between 120000 and 419999 ms. For i = 1 the duration is 127919 ms, shown
        // as "2:07" with the seconds zero-padded.
        t.durationMs = 120000 + (i * 7919) % 300000;
        t.time = QStringLiteral("%1:%2")
                     .arg(t.durationMs / 60000)
                     .arg((t.durationMs / 1000) % 60, 2, 10, QLatin1Char('0'));
        t.artist = QStringLiteral("Artiste ") + mixed(artist) + QStringLiteral(" %1").arg(artist);
        t.album = mixed(album * 3 + 1) + QStringLiteral(" Vol. %1").arg(album);
        if (i % 7 != 0)
            t.composer = QStringLiteral("Compositeur ") + mixed(i % shape.composers + 5) +
                         QStringLiteral(" %1").arg(i % shape.composers);
        t.genre = mixed(i % shape.genres) + QStringLiteral(" Genre %1").arg(i % shape.genres);
        // Every 11th track gets year 0, and the rest cycle through 1960 to 2019.
        t.year = i % 11 == 0 ? 0 : 1960 + i % 60;
        if (i % 10 == 0)
            t.show =
                QStringLiteral("Émission ") + mixed(i % 40) + QStringLiteral(" %1").arg(i % 40);
        t.releaseDate = epoch.addDays(i % 5000);
        if (i % 3 == 0)
            t.description = QStringLiteral("Notes de pochette ") + mixed(i);
        // Only tracks with a show (every 10th) get a season, cycling from 1 to 5.
        t.seasonNumber = i % 10 == 0 ? 1 + i % 5 : 0;
        t.rating = (i % 6) * 20;
        t.ratingKind = i % 4 == 0 ? QStringLiteral("computed") : QStringLiteral("user");
        t.playedCount = i % 100;
        // The track number restarts at 1 at each album boundary, in step with the album index
        // above.
        t.trackNumber = i % perAlbum + 1;
        t.kind = QStringLiteral("Music");
        // The album's index mod 50 spreads the paths over 50 folders.
        t.location = QStringLiteral("/media/player/Music/F%1/%2.mp3").arg(album % 50).arg(i);
        t.size = 3000000 + i;
        tracks.append(std::move(t));
    }
    return tracks;
}

// Serves fixed track lists by (device, category); every artwork lookup answers one small
// shared picture, every path lookup a path made from the ID. Safe from any thread.
class SyntheticSource : public access::SourceAccess {
public:
    // Replaces any earlier list for the same pair, under the mutex, so loads on other threads see
    // either the old list or the new one.
    void setItems(const QString& device, const QString& category,
                  QList<medialibrary::TrackInfo> tracks) {
        std::lock_guard g(mutex_);
        items_[{device, category}] = std::move(tracks);
    }
    // Counted before the lock and before the lookup, so misses count too.
    std::atomic<long> itemLoads{0};
    std::atomic<long> artworkLookups{0};
    // How long each file path lookup takes, as a slow device does.
    std::atomic<int> pathLookupMicros{0};

    std::optional<QVariantList> getDevices() override { return QVariantList{}; }
    std::optional<QVariantList> getCategoryOnly(bool* flag, const QString&) override {
        clear(flag);
        return std::nullopt;
    }
    std::optional<QVariantList> getPlayList(bool* flag, const QString&) override {
        clear(flag);
        return std::nullopt;
    }
    // Returns the stored list by value. QList shares its data implicitly, so the answer costs no
    // deep copy unless one side writes to it.
    std::optional<QList<medialibrary::TrackInfo>>
    getItemInCategory(const QString& device, const QString& category) override {
        ++itemLoads;
        std::lock_guard g(mutex_);
        const auto it = items_.constFind({device, category});
        if (it == items_.constEnd())
            return std::nullopt;
        return *it;
    }
    // Answers any file ID, known or not, with the same 64-byte picture.
    std::optional<QVariantMap> getIDItemInCategory(bool* flag, const QString&, const QString&,
                                                   const QString& fileID) override {
        clear(flag);
        ++artworkLookups;
        return QVariantMap{{QStringLiteral("fileid"), fileID},
                           {QStringLiteral("fileartwork"), picture_}};
    }
    QString getItemPathInFinder(const QString&, const QString&, const QString& fileID) override {
        // The delay is read once per call, so a change made by another thread applies from the
        // next lookup.
        if (const int micros = pathLookupMicros.load())
            std::this_thread::sleep_for(std::chrono::microseconds(micros));
        return QStringLiteral("/media/player/") + fileID;
    }
    bool modifyItemInCategory(const QString&, const QString&, const QString&,
                              const QVariantMap&) override {
        return true;
    }
    bool removeItemInCategory(const QString&, const QString&, const QString&) override {
        return true;
    }
    // Hands back the file ID unchanged as the held ID.
    std::optional<QString> itemHeldAs(const QString&, const QString&, const QString& fileID,
                                      const access::TrackMark&) override {
        return fileID;
    }
    std::optional<QVariantMap> addPlayList(const QString&, const QString&) override {
        return std::nullopt;
    }
    bool removePlayList(const QString&, const QString&) override { return false; }
    bool modifyCategory(const QString&, const QString&, const QString&) override { return false; }
    std::optional<QStringList> getDeviceSavePhotoPaths(const QString&) override {
        return QStringList{};
    }
    bool getPhotoCount(const QString&, std::uint32_t* count) override {
        *count = 0;
        return false;
    }
    bool getPhoto(const QString&, int, QString*) override { return false; }
    QString libraryPlaylistID() override { return QStringLiteral("LIBRARYPLAYLIST0"); }
    bool isITunesRunning() override { return true; }
    bool isDeviceSupportManuallyManage(const QString&) override { return true; }

private:
    // Tolerates a null flag pointer.
    static void clear(bool* flag) {
        if (flag)
            *flag = false;
    }
    // Guards only items_; the counters are atomics and need no lock.
    std::mutex mutex_;
    QHash<QPair<QString, QString>, QList<medialibrary::TrackInfo>> items_;
    const QByteArray picture_{64, 'a'};
};

} // namespace velmora::testing
