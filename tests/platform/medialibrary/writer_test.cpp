// One writer per device: changes made together reach the device in one write, and each one's
// caller hears whether it did. Devices are written by libgpod alone and read back by its parser.

#include "gpod_writer.h"
#include "service_fixture.h"

#include <QSet>

namespace velmora::testing {
namespace {

class DeviceWriter : public ServiceTest {
protected:
    // A device of `count` tracks written by libgpod, set to manual management; its source ID.
    QString gpodDevice(const QString& name, int count) {
        const QString volume = volumes.file(name);
        QDir().mkpath(volume);
        made = gpodw::writeDevice(native(volume), name.toStdString(), count);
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
    static QString idOf(const gpodw::MadeTrack& t) { return ml::formatPersistentID(t.id); }

    // Counts the database put in place on the device.
    void countWrites() {
        io->beforeReplaceOf = [this](const QString& to) {
            if (to.endsWith(QStringLiteral("/iTunesDB")))
                ++writes;
        };
    }

    // The titles libgpod's parser reads, each track's file checked.
    QStringList titlesOnDisk() {
        const auto listed = gpodw::readDevice(native(volume));
        EXPECT_TRUE(listed);
        QStringList titles;
        for (const gpodw::Listed& t : listed.value_or(std::vector<gpodw::Listed>{})) {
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
        return titles;
    }

    std::vector<gpodw::MadeTrack> made;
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

} // namespace
} // namespace velmora::testing
