// Players whose databases name the same device: two written by GNUpod (library ID 0, one name,
// tracks numbered from 1) and two volumes restored from one libgpod image. Each is a source of
// its own, and every read and write reaches the player asked for, as libgpod reads it back.

#include "service_fixture.h"

#include "support/gnupod_device.h"
#include "support/gpod_device.h"

#include <filesystem>
#include <set>

namespace velmora::testing {
namespace {

using AlikeDevicesTest = ServiceTest;

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::set<std::string> titles(const QString& volume) {
    const gpod::ReadBack back = gpod::readDevice(local(volume));
    EXPECT_TRUE(back.ok) << local(volume);
    std::set<std::string> out;
    for (const gpod::ReadTrack& t : back.tracks) {
        EXPECT_TRUE(t.fileExists) << t.title;
        out.insert(t.title);
    }
    return out;
}

class Alike : public AlikeDevicesTest {
protected:
    // The device source of each volume, in the order given; every volume listed once.
    QStringList sourcesOf(const QStringList& volumesMade) {
        QStringList ids;
        const QList<ml::SourceInfo> all = service->sources();
        for (const QString& volume : volumesMade) {
            QString id;
            for (const ml::SourceInfo& s : all)
                if (s.volumePath == QFileInfo(volume).absoluteFilePath()) {
                    EXPECT_TRUE(id.isEmpty()) << "listed twice: " << local(volume);
                    id = s.persistentID;
                }
            ids.append(id);
        }
        return ids;
    }

    std::set<std::string> libraryTitles(const QString& source) {
        std::set<std::string> out;
        for (const ml::TrackInfo& t : playlistOfKind(source, ml::kLibraryPlaylistKind).fileTracks)
            out.insert(t.name.toStdString());
        return out;
    }

    // Shown, chosen, written and deleted from: each player as itself, the other untouched.
    void expectEachIsItself(const QString& a, const QString& b, const QString& titleA,
                            const QString& titleB) {
        const QStringList ids = sourcesOf({a, b});
        ASSERT_FALSE(ids[0].isEmpty());
        ASSERT_FALSE(ids[1].isEmpty());
        EXPECT_NE(ids[0].toStdString(), ids[1].toStdString());
        EXPECT_EQ(libraryTitles(ids[0]), std::set<std::string>{local(titleA)});
        EXPECT_EQ(libraryTitles(ids[1]), std::set<std::string>{local(titleB)});

        const auto added = service->addFile(
            ids[1], {}, mp3(QStringLiteral("new.mp3"), tagged("Dropped on the second")));
        ASSERT_TRUE(added) << added.error.toStdString();
        ASSERT_TRUE(service->flush(ids[1])) << "flush";
        EXPECT_EQ(titles(b), (std::set<std::string>{local(titleB), "Dropped on the second"}));
        EXPECT_EQ(titles(a), std::set<std::string>{local(titleA)});

        // The two first tracks may share their ID: the delete names the second's.
        const ml::PlaylistInfo library = playlistOfKind(ids[1], ml::kLibraryPlaylistKind);
        QString doomed;
        for (const ml::TrackInfo& t : library.fileTracks)
            if (t.name == titleB)
                doomed = t.persistentID;
        ASSERT_FALSE(doomed.isEmpty());
        const ml::Status removed = service->removeTrack(ids[1], library.persistentID, doomed);
        ASSERT_TRUE(removed) << removed.error.toStdString();
        EXPECT_EQ(titles(b), std::set<std::string>{"Dropped on the second"});
        EXPECT_EQ(titles(a), std::set<std::string>{local(titleA)});
        EXPECT_EQ(libraryTitles(ids[0]), std::set<std::string>{local(titleA)});
    }
};

TEST_F(Alike, TwoGnupodPlayersAreEachTheirOwnSourceAndKeepTheirIDs) {
    const QString first = mp3(QStringLiteral("first.mp3"), tagged("On the first"));
    const QString second = mp3(QStringLiteral("second.mp3"), tagged("On the second"));
    const auto a = gnupod::makeDevice(local(volumes.path()), "PodA", {local(first)});
    const auto b = gnupod::makeDevice(local(volumes.path()), "PodB", {local(second)});
    ASSERT_TRUE(a && b);
    const QString volumeA = QString::fromStdString(a->volume);
    const QString volumeB = QString::fromStdString(b->volume);
    setManual(volumeA);
    setManual(volumeB);
    const QStringList before = sourcesOf({volumeA, volumeB});
    expectEachIsItself(volumeA, volumeB, QStringLiteral("On the first"),
                       QStringLiteral("On the second"));

    // Unplugged and plugged again, and after a new start: the same IDs, so records kept under
    // them still name the right player.
    const QString away = volumes.file(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(volumeB, away));
    EXPECT_EQ(sourcesOf({volumeA})[0], before[0]);
    ASSERT_TRUE(QDir().rename(away, volumeB));
    EXPECT_EQ(sourcesOf({volumeA, volumeB}), before);
    start();
    EXPECT_EQ(sourcesOf({volumeA, volumeB}), before);
}

TEST_F(Alike, TwoVolumesRestoredFromOneImageAreEachTheirOwnSource) {
    gpod::Device image = gpod::distinctFiles(1);
    const auto made = gpod::makeDevice(local(volumes.path()), "Restored", image);
    ASSERT_TRUE(made);
    const QString original = QString::fromStdString(made->volume);
    const QString copy = volumes.file(QStringLiteral("Restored 2"));
    std::filesystem::copy(local(original), local(copy), std::filesystem::copy_options::recursive);
    setManual(original);
    setManual(copy);
    const QString title = QString::fromStdString(image.tracks[0].title);
    expectEachIsItself(original, copy, title, title);

    // One of them still goes by the ID its database names: records kept under it stay valid.
    const QByteArray head = contents(original + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    ASSERT_GE(head.size(), 80);
    quint64 databaseID = 0;
    for (int i = 7; i >= 0; --i)
        databaseID = databaseID << 8 | static_cast<quint8>(head[72 + i]);
    ASSERT_NE(databaseID, 0u);
    EXPECT_EQ(sourcesOf({original, copy}).count(ml::formatPersistentID(databaseID)), 1);
}

} // namespace
} // namespace velmora::testing
