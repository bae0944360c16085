// A service killed at random moments while it adds to a device leaves, once the device is
// opened again, no copy that the database does not list, no temporary file and a sound
// database.

#include "service_fixture.h"
#include "spawned.h"

#include "ipoddb_api/iPodDBControl.h"

#include <QDirIterator>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::testing {
namespace {

using OrphanTest = ServiceTest;

// Starts the adder and waits until it begins to add; 0 when it never does.
pid_t spawnAdder(const QStringList& args) {
    return spawnWhenReady(MEDIALIBRARY_ADDER, args);
}

// Starts the adder and kills it after ms; the kill, not the adder, must end it.
void killAdderAfter(const QStringList& args, int ms) {
    const pid_t child = spawnAdder(args);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the adder stopped by itself: " << WEXITSTATUS(status);
}

// The copies a kill left go on a thread of their own once the device is opened; true once
// their list is gone from the device's database folder.
bool cleanedUp(const QString& itunes) {
    for (int waited = 0; waited < 1000; ++waited) {
        if (!QFileInfo::exists(itunes + QStringLiteral("/iTunesDB.copies.sweep")))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(OrphanTest, KillsWhileAddingLeaveNothingBehindOnceReopened) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QString itunes = volume + QStringLiteral("/iPod_Control/iTunes");
    for (int i = 0; i < 5; ++i)
        mp3(QStringLiteral("song%1.mp3").arg(i), tagged("Song"));
    service.reset();

    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 300);
    int tracks = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_NO_FATAL_FAILURE(
            killAdderAfter({home.path(), volumes.path(), volume, media.path()}, moment(random)));

        start();
        QSet<QString> listed;
        for (const ml::TrackInfo& t : playlistOfKind(id, ml::kLibraryPlaylistKind).fileTracks)
            listed.insert(t.location);
        ASSERT_GE(listed.size(), tracks) << "round " << round;
        tracks = listed.size();
        ASSERT_TRUE(cleanedUp(itunes)) << "round " << round;
        for (const QString& file : musicFiles(volume))
            EXPECT_TRUE(listed.contains(file)) << "orphan " << file.toStdString();
        const QStringList left = QDir(itunes).entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(left.filter(QStringLiteral(".new")), QStringList()) << "round " << round;
        EXPECT_FALSE(left.contains(QStringLiteral("iTunesDB.copies"))) << "round " << round;
        CiPodDBControl reader;
        EXPECT_GT(reader.Read(QFile::encodeName(itunes).constData()), 0) << "round " << round;
        EXPECT_TRUE(service->libraryPlaylists(service->libraryID())) << "round " << round;
        service.reset();
    }
    // The kills fell on adds, not only before the first one.
    EXPECT_GT(tracks, 0);
}

// Every file below a folder, hidden ones included.
QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QFileInfo(it.next()).absoluteFilePath());
    return out;
}

TEST_F(OrphanTest, KillsWhileAddingToTheLibraryLeaveNoUnlistedCopyOnceReopened) {
    for (int i = 0; i < 5; ++i)
        mp3(QStringLiteral("song%1.mp3").arg(i), tagged("Song", "Band", "Album"));
    const QString folder = service->mediaFolder();
    service.reset();

    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 100);
    int tracks = 0;
    for (int round = 0; round < 60; ++round) {
        ASSERT_NO_FATAL_FAILURE(
            killAdderAfter({home.path(), volumes.path(), QStringLiteral("library"), media.path()},
                           moment(random)));

        start();
        const auto library = service->libraryPlaylists(service->libraryID());
        ASSERT_TRUE(library && !library.value->isEmpty());
        const auto all =
            service->playlist(service->libraryID(), library.value->first().persistentID);
        ASSERT_TRUE(all);
        QSet<QString> listed;
        for (const ml::TrackInfo& t : all.value->fileTracks)
            listed.insert(QFileInfo(t.location).absoluteFilePath());
        tracks = listed.size();
        for (const QString& file : filesBelow(folder))
            EXPECT_TRUE(listed.contains(file))
                << "round " << round << ": unlisted " << file.toStdString();
        service.reset();
    }
    EXPECT_GT(tracks, 0);
}

// Watches a folder for files created in it.
class Creations {
public:
    explicit Creations(const QString& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE);
    }
    ~Creations() { ::close(fd_); }
    // Waits for one whose name starts with prefix; false after 30 s.
    bool await(const QString& prefix) {
        alignas(inotify_event) char buffer[4096];
        pollfd ready{fd_, POLLIN, 0};
        while (::poll(&ready, 1, 30000) == 1) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && QString::fromLocal8Bit(event->name).startsWith(prefix))
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

TEST_F(OrphanTest, AKillDuringTheArtworkWriteLeavesNoTemporaryFileOnceReopened) {
    const QString id = device(QStringLiteral("Pod"));
    const QString volume = volumeOf(id);
    const QString artwork = volume + QStringLiteral("/iPod_Control/Artwork");
    QDir().mkpath(artwork);
    for (int i = 0; i < 3; ++i)
        mp3(QStringLiteral("song%1.mp3").arg(i), tagged("Song"));
    service.reset();
    const auto temporaries = [&] {
        return QDir(artwork).entryList({QStringLiteral("ArtworkDB.*")},
                                       QDir::Files | QDir::Hidden | QDir::System);
    };

    // The write is short: the kill, as soon as its file appears, lands inside it some time.
    for (int round = 0; round < 100 && temporaries().isEmpty(); ++round) {
        Creations creations(artwork);
        const pid_t child = spawnAdder({home.path(), volumes.path(), volume, media.path()});
        ASSERT_GT(child, 0);
        const bool caught = creations.await(QStringLiteral("ArtworkDB."));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(caught) << "the adder never wrote its artwork database";
    }
    ASSERT_FALSE(temporaries().isEmpty()) << "no kill fell inside the artwork write";

    start();
    for (const ml::TrackInfo& t : playlistOfKind(id, ml::kLibraryPlaylistKind).fileTracks)
        EXPECT_TRUE(QFileInfo(t.location).isFile()) << t.location.toStdString();
    EXPECT_EQ(temporaries(), QStringList());
}

} // namespace
} // namespace velmora::testing
