// One writer per device: changes made together reach the device in one write, and each one's
// caller hears whether it did. Devices are written by libgpod alone and read back by its parser.

#include "service_fixture.h"
#include "spawned.h"
#include "support/gpod_device.h"
#include "support/qt_print.h"
#include "support/stress.h"

#include "ipoddb_api/iPodDBControl.h"

#include <QSet>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::testing {
namespace {

class DeviceWriter : public ServiceTest {
protected:
    // A device of `count` tracks written by libgpod, set to manual management; its source ID.
    QString gpodDevice(const QString& name, int count) {
        const QString volume = volumes.file(name);
        const gpod::Device device = gpod::withoutPreferences(count);
        const auto written = gpod::makeDevice(native(volumes.path()), name.toStdString(), device);
        made = written ? gpod::madeTracks(device, *written) : std::vector<gpod::MadeTrack>{};
        EXPECT_EQ(int(made.size()), count);
        setManual(volume);
        for (const ml::SourceInfo& s : service->sources())
            if (s.volumePath == QFileInfo(volume).absoluteFilePath()) {
                this->volume = s.volumePath;
                return s.persistentID;
            }
        ADD_FAILURE() << "no source for " << name.toStdString();
        return {};
    }
    static std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
    static QString idOf(const gpod::MadeTrack& t) { return ml::formatPersistentID(t.id); }

    // Counts the database put in place on the device.
    void countWrites() {
        io->beforeReplaceOf = [this](const QString& to) {
            if (to.endsWith(QStringLiteral("/iTunesDB")))
                ++writes;
        };
    }

    // The titles libgpod's parser reads, each track's file checked.
    QStringList titlesOnDisk() {
        const gpod::ReadBack listed = gpod::readDevice(native(volume));
        EXPECT_TRUE(listed.ok);
        QStringList titles;
        for (const gpod::ReadTrack& t : listed.tracks) {
            EXPECT_TRUE(t.fileExists) << t.title << " listed without its file";
            titles.append(QString::fromStdString(t.title));
        }
        titles.sort();
        return titles;
    }
    QStringList titlesListed(const QString& id) {
        QStringList titles;
        for (const ml::TrackInfo& t : playlistOfKind(id, ml::kLibraryPlaylistKind).fileTracks)
            titles.append(t.name);
        titles.sort();
        return titles;
    }
    QStringList titlesOf(int from, int to) const {
        QStringList titles;
        for (int i = from; i < to; ++i)
            titles.append(QString::fromStdString(made[std::size_t(i)].title));
        titles.sort();
        return titles;
    }

    std::vector<gpod::MadeTrack> made;
    QString volume;
    std::atomic<int> writes{0};
};

TEST_F(DeviceWriter, ADeleteOfManyTracksIsOneWriteAndTheirFilesGo) {
    const QString id = gpodDevice(QStringLiteral("Pod"), 40);
    const QString library = playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID;
    countWrites();
    {
        ml::MediaLibrary::WriteBatch batch;
        for (int i = 0; i < 25; ++i)
            EXPECT_TRUE(service->removeTrack(id, library, idOf(made[std::size_t(i)])));
        // Every read sees the delete before it is written.
        EXPECT_EQ(titlesListed(id), titlesOf(25, 40));
        EXPECT_EQ(writes, 0);
        EXPECT_TRUE(batch.finish());
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(titlesOnDisk(), titlesOf(25, 40));
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(made[std::size_t(i)].file)));
    start();
    EXPECT_EQ(titlesListed(id), titlesOf(25, 40));
}

TEST_F(DeviceWriter, EditsMadeTogetherShareOneWrite) {
    const QString id = gpodDevice(QStringLiteral("Pod"), 6);
    countWrites();
    ml::MediaLibrary::WriteBatch batch;
    for (int i = 0; i < 3; ++i) {
        ml::TrackFields edit;
        edit.name = QStringLiteral("Edited %1").arg(i);
        EXPECT_TRUE(service->modifyTrack(id, idOf(made[std::size_t(i)]), edit));
    }
    EXPECT_TRUE(batch.finish());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(titlesOnDisk(), QStringList({"Edited 0", "Edited 1", "Edited 2"}) + titlesOf(3, 6));
}

TEST_F(DeviceWriter, ADeleteTheDeviceRefusesIsToldAndKeepsEveryTrackAndFile) {
    const QString id = gpodDevice(QStringLiteral("Pod"), 10);
    const QString library = playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID;
    // A first write records the library's identity on the device; the next ones are refused.
    ml::TrackFields same;
    same.name = QString::fromStdString(made[9].title);
    ASSERT_TRUE(service->modifyTrack(id, idOf(made[9]), same));
    io->failReplace = true;
    ml::MediaLibrary::WriteBatch batch;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(service->removeTrack(id, library, idOf(made[std::size_t(i)])));
    EXPECT_FALSE(batch.finish());
    EXPECT_EQ(titlesOnDisk(), titlesOf(0, 10));
    EXPECT_EQ(titlesListed(id), titlesOf(0, 10));
    // Without a batch the refusal is the change's own answer.
    EXPECT_FALSE(service->removeTrack(id, library, idOf(made[0])));
    EXPECT_EQ(titlesOnDisk(), titlesOf(0, 10));
}

// The database the service wrote stays its memory, but one that another writer put in place
// right after is read: at once, and when it has the same size and time as the one written (a
// copy that keeps times, a volume that keeps them to two seconds).
TEST_F(DeviceWriter, AChangeAnotherWriterMakesRightAfterOurWriteIsSeenAndKept) {
    const QString id = gpodDevice(QStringLiteral("Pod"), 6);
    const QString database = volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    const auto edit = [&](std::size_t track, const QString& name) {
        ml::TrackFields fields;
        fields.name = name;
        return bool(service->modifyTrack(id, idOf(made[track]), fields));
    };
    const auto served = [&](std::size_t track) {
        const ml::Result<ml::TrackInfo> t = service->track(id, idOf(made[track]));
        return t ? t.value->name : QString();
    };
    // Same length, so the database keeps its size.
    const auto theirs = [&](std::size_t track) {
        return QStringLiteral("X") + QString::fromStdString(made[track].title).mid(1);
    };

    ASSERT_TRUE(edit(0, QStringLiteral("Ours 0")));
    ASSERT_TRUE(gpod::retitle(native(volume), made[1].id, theirs(1).toStdString()));
    EXPECT_EQ(served(1), theirs(1));

    ASSERT_TRUE(edit(2, QStringLiteral("Ours 2")));
    struct stat ours {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &ours), 0);
    ASSERT_TRUE(gpod::retitle(native(volume), made[3].id, theirs(3).toStdString()));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &after), 0);
    ASSERT_EQ(after.st_size, ours.st_size);
    const struct timespec times[2] = {ours.st_atim, ours.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(database).constData(), times, 0), 0);
    EXPECT_EQ(served(3), theirs(3));

    // The next write keeps what the other writer wrote.
    ASSERT_TRUE(edit(4, QStringLiteral("Ours 4")));
    QStringList expected{QStringLiteral("Ours 0"), theirs(1),
                         QStringLiteral("Ours 2"), theirs(3),
                         QStringLiteral("Ours 4"), QString::fromStdString(made[5].title)};
    expected.sort();
    EXPECT_EQ(titlesOnDisk(), expected);
}

TEST_F(DeviceWriter, ChangesOfADeviceUnpluggedBeforeTheirWriteAreToldAsNotWritten) {
    const QString id = gpodDevice(QStringLiteral("Pod"), 5);
    const QString library = playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID;
    ml::MediaLibrary::WriteBatch batch;
    EXPECT_TRUE(service->removeTrack(id, library, idOf(made[0])));
    const QString away = home.file(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(volume, away));
    service->sources(); // the service sees the volume go
    const ml::Status st = batch.finish();
    EXPECT_FALSE(st);
    volume = away;
    EXPECT_EQ(titlesOnDisk(), titlesOf(0, 5));
}

TEST_F(DeviceWriter, ChangesStillUnwrittenAtQuitAreWritten) {
    const QString id = gpodDevice(QStringLiteral("Pod"), 5);
    const QString library = playlistOfKind(id, ml::kLibraryPlaylistKind).persistentID;
    auto batch = std::make_unique<ml::MediaLibrary::WriteBatch>();
    EXPECT_TRUE(service->removeTrack(id, library, idOf(made[0])));
    service->quit();
    EXPECT_TRUE(batch->finish());
    EXPECT_EQ(titlesOnDisk(), titlesOf(1, 5));
}

// Starts the changer, waits until it begins, and kills it after ms.
void killChangerAfter(const QStringList& args, int ms) {
    const pid_t child = spawnWhenReady(MEDIALIBRARY_CHANGER, args);
    ASSERT_GT(child, 0) << "the changer never began";
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the changer stopped by itself: " << WEXITSTATUS(status);
}

using Titles = std::map<QString, QString>; // by track ID

struct Batch {
    QStringList deletes;
    std::vector<std::pair<QString, QString>> edits;
    QChar outcome; // 'W', 'F', or none when the kill came first
    void applyTo(Titles& titles) const {
        for (const QString& id : deletes)
            titles.erase(id);
        for (const auto& [id, name] : edits)
            titles[id] = name;
    }
};

std::map<int, Batch> readJournal(const QString& path) {
    std::map<int, Batch> batches;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return batches;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char(' '));
        if (f.size() == 2 && (f[0] == QLatin1String("W") || f[0] == QLatin1String("F")))
            batches[f[1].toInt()].outcome = f[0][0];
        else if (f.size() == 4 && f[2] == QLatin1String("D"))
            batches[f[1].toInt()].deletes.append(f[3]);
        else if (f.size() == 5 && f[2] == QLatin1String("E"))
            batches[f[1].toInt()].edits.emplace_back(f[3], f[4]);
    }
    return batches;
}

TEST_F(DeviceWriter, KillsDuringBatchedDeletesAndEditsLeaveEveryBatchWholeOrNotAtAll) {
    const QString id = gpodDevice(QStringLiteral("Pod"), kSanitized ? 150 : 600);
    const QString itunes = volume + QStringLiteral("/iPod_Control/iTunes");
    // The first write records the library's identity; from then on the changer only changes.
    ml::TrackFields same;
    same.name = QString::fromStdString(made[0].title);
    ASSERT_TRUE(service->modifyTrack(id, idOf(made[0]), same));
    service.reset();
    Titles titles;
    for (const gpod::MadeTrack& t : made)
        titles[idOf(t)] = QString::fromStdString(t.title);

    // Sized down for the suite; CI runs it once more with 100 kills.
    const int rounds = envNumber("VELMORA_WRITER_KILLS", kSanitized ? 8 : 20);
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 150);
    const QString journal = home.file(QStringLiteral("journal"));
    int written = 0, caught = 0;
    for (int round = 0; round < rounds && titles.size() > 20; ++round) {
        QFile::remove(journal);
        ASSERT_NO_FATAL_FAILURE(
            killChangerAfter({home.path(), volumes.path(), volume, journal}, moment(random)));

        Titles expected = titles;
        std::optional<Batch> inFlight;
        for (const auto& [n, batch] : readJournal(journal)) {
            ASSERT_FALSE(inFlight) << "a batch after one with no outcome, round " << round;
            if (batch.outcome == QLatin1Char('W')) {
                batch.applyTo(expected);
                ++written;
            } else if (batch.outcome.isNull()) {
                inFlight = batch;
            }
        }
        // The device as libgpod's parser reads it, every listed track with its file.
        Titles onDisk;
        const gpod::ReadBack listed = gpod::readDevice(native(volume));
        ASSERT_TRUE(listed.ok) << "round " << round;
        for (const gpod::ReadTrack& t : listed.tracks) {
            onDisk[ml::formatPersistentID(t.id)] = QString::fromStdString(t.title);
            EXPECT_TRUE(t.fileExists) << t.title << " listed without its file, round " << round;
        }
        Titles withInFlight = expected;
        if (inFlight) {
            inFlight->applyTo(withInFlight);
            caught += onDisk == withInFlight && withInFlight != expected;
        }
        ASSERT_TRUE(onDisk == expected || onDisk == withInFlight)
            << "round " << round << ": " << onDisk.size() << " tracks on the device, "
            << expected.size() << " expected";

        // The service opened again and the device manager's reader list the same tracks.
        start();
        Titles served;
        for (const ml::TrackInfo& t : playlistOfKind(id, ml::kLibraryPlaylistKind).fileTracks)
            served[t.persistentID] = t.name;
        EXPECT_EQ(served, onDisk) << "round " << round;
        CiPodDBControl reader;
        ASSERT_GT(reader.Read(QFile::encodeName(itunes).constData()), 0) << "round " << round;
        for (const gpod::ReadTrack& t : listed.tracks)
            EXPECT_EQ(
                QString::fromStdString(reader.GetLocationByID(t.id)),
                QString::fromStdString(t.ipodPath).replace(QLatin1Char(':'), QLatin1Char('/')))
                << "round " << round;
        service.reset();
        titles = onDisk;
    }
    // The kills fell on writes, not only before the first batch.
    EXPECT_GT(written, 0);
    std::printf("%d batches written, %d caught between their write and its note\n", written,
                caught);
}

} // namespace
} // namespace velmora::testing
