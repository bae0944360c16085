// The library database on its own: every track field survives a write and a read, and a
// database that fails for good makes a call fail instead of retrying for ever.

#include "platform/medialibrary/library_store.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace velmora::testing {
namespace {

namespace ml = velmora::medialibrary;

// Runs work on its own thread; a call still running after the limit ends the program, since
// a spinning thread cannot be stopped.
template <class Work> auto withinSeconds(int limit, Work work) {
    // The task is shared with the detached thread, so it stays alive for as long as that thread
    // runs, even after this function has returned.
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto answer = task->get_future();
    // The thread is detached rather than joined, so a call that never returns cannot block the
    // timed wait below.
    std::thread([task] { (*task)(); }).detach();
    if (answer.wait_for(std::chrono::seconds(limit)) != std::future_status::ready) {
        std::fprintf(stderr, "still running after %d s\n", limit);
        // std::_Exit ends the process without running destructors or exit handlers, so nothing is
        // torn down under the thread that is still running.
        std::_Exit(1);
    }
    return answer.get();
}

// Every field gets a distinct value that is not its default, so a field dropped or swapped on the
// way in or out shows up on read. For example, 3723000 ms is 1 h 2 min 3 s, so formatTime gets
// nonzero hours, minutes and seconds.
ml::TrackInfo everyField() {
    ml::TrackInfo t;
    t.name = QStringLiteral("Name");
    t.durationMs = 3723000;
    t.artist = QStringLiteral("Artist");
    t.album = QStringLiteral("Album");
    t.composer = QStringLiteral("Composer");
    t.genre = QStringLiteral("Genre");
    t.year = 1999;
    t.show = QStringLiteral("Show");
    // The trailing 123 ms checks that precision below a second survives the round trip.
    t.releaseDate = QDateTime::fromMSecsSinceEpoch(946684800123, Qt::UTC);
    t.description = QStringLiteral("Description");
    t.seasonNumber = 3;
    t.rating = 60;
    t.ratingKind = QStringLiteral("user");
    t.playedCount = 7;
    t.trackNumber = 11;
    t.kind = QStringLiteral("Movies");
    t.location = QStringLiteral("/music/a b.m4v");
    // 5000000000 is above 2^32, so a size column narrowed to 32 bits would not return it intact.
    t.size = 5000000000;
    return t;
}

// time is checked against formatTime(durationMs) and not against want.time, because everyField
// never sets time.
void expectSameFields(const ml::TrackInfo& t, const ml::TrackInfo& want) {
    EXPECT_EQ(t.time, ml::formatTime(want.durationMs));
    // Member pointers let one loop check every QString field. The integer fields get a second loop
    // because an initializer list needs a single element type.
    for (auto field : {&ml::TrackInfo::name, &ml::TrackInfo::artist, &ml::TrackInfo::album,
                       &ml::TrackInfo::composer, &ml::TrackInfo::genre, &ml::TrackInfo::show,
                       &ml::TrackInfo::description, &ml::TrackInfo::ratingKind,
                       &ml::TrackInfo::kind, &ml::TrackInfo::location})
        EXPECT_EQ(t.*field, want.*field);
    for (auto field : {&ml::TrackInfo::year, &ml::TrackInfo::seasonNumber, &ml::TrackInfo::rating,
                       &ml::TrackInfo::playedCount, &ml::TrackInfo::trackNumber})
        EXPECT_EQ(t.*field, want.*field);
    EXPECT_EQ(t.durationMs, want.durationMs);
    EXPECT_EQ(t.size, want.size);
    EXPECT_EQ(t.releaseDate, want.releaseDate);
}

TEST(LibraryStore, EveryTrackFieldIsWrittenEditedAndReadBack) {
    TempFolder dir;
    ml::LibraryStore store;
    ASSERT_TRUE(store.open(dir.file(QStringLiteral("library.db"))));
    const ml::Result<QString> pid = store.addTrack(everyField(), {});
    ASSERT_TRUE(pid) << pid.error.toStdString();
    // The track is read back by the ID that addTrack returned, so this also proves the ID finds
    // the row.
    std::optional<ml::TrackInfo> t = store.track(*pid.value);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->persistentID, *pid.value);
    expectSameFields(*t, everyField());

    ml::TrackFields edit;
    edit.name = QStringLiteral("N2");
    edit.artist = QStringLiteral("A2");
    edit.album = QStringLiteral("B2");
    edit.genre = QStringLiteral("G2");
    // 140 is above the value the store keeps: want.rating below expects 100.
    edit.rating = 140;
    edit.year = 2001;
    edit.show = QStringLiteral("S2");
    edit.description = QStringLiteral("D2");
    edit.seasonNumber = 4;
    edit.composer = QStringLiteral("C2");
    edit.kind = QStringLiteral("Music");
    ASSERT_TRUE(store.modifyTrack(*pid.value, edit));
    // Fields the edit leaves unset (duration, location, size, played count, track number, rating
    // kind, release date) must keep their everyField values.
    ml::TrackInfo want = everyField();
    want.name = *edit.name;
    want.artist = *edit.artist;
    want.album = *edit.album;
    want.genre = *edit.genre;
    want.rating = 100;
    want.year = *edit.year;
    want.show = *edit.show;
    want.description = *edit.description;
    want.seasonNumber = *edit.seasonNumber;
    want.composer = *edit.composer;
    want.kind = *edit.kind;
    t = store.track(*pid.value);
    ASSERT_TRUE(t);
    expectSameFields(*t, want);
}

TEST(LibraryStore, ADatabaseThatFailsForGoodFailsANewIDInsteadOfSpinning) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("library.db"));
    ml::LibraryStore store;
    ASSERT_TRUE(store.open(path));
    // The open database file is overwritten in place with as many 0xA5 bytes as it held. The path
    // still exists, but its content is no longer a database the store can use.
    const qint64 size = QFileInfo(path).size();
    ASSERT_TRUE(writeFile(path, QByteArray(size, '\xA5')));

    // The call gets at most 20 s; a store that retried the failing database forever would end the
    // test program here.
    const ml::Result<QString> track =
        withinSeconds(20, [&] { return store.addTrack(everyField(), {}); });
    EXPECT_FALSE(track);
    EXPECT_TRUE(track.error.startsWith(QStringLiteral("library database: ")))
        << track.error.toStdString();
    // addPlaylist is a second way of asking for a new ID from the same broken store, and it must
    // fail as well.
    const ml::Result<QString> playlist =
        withinSeconds(20, [&] { return store.addPlaylist(QStringLiteral("x"), {}, false); });
    EXPECT_FALSE(playlist);
}

} // namespace
} // namespace velmora::testing
