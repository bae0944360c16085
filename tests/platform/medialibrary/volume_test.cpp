// A device volume is input from outside: links, pipes and giant files in place of the files
// the service reads and writes on it.

#include "service_fixture.h"
#include "support/pipes.h"
#include "support/scoped_env.h"

#include "platform/medialibrary/identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

class VolumeTest : public ServiceTest {
protected:
    TempFolder outside;

    QString prefsFolder(const QString& id) {
        return volumeOf(id) + QStringLiteral("/iPod_Control/iTunes");
    }

    // Replaces a file of the device with a link to target.
    static void linkInPlace(const QString& path, const QString& target) {
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(target, path));
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // An add that must be refused before anything reaches the device.
    void expectRefused(const QString& id, const char* why) {
        const auto added = service->addFile(id, {}, mp3(QStringLiteral("a.mp3")));
        EXPECT_FALSE(added) << why;
        EXPECT_TRUE(musicFiles(volumeOf(id)).isEmpty()) << why;
    }
};

TEST_F(VolumeTest, LinksOnTheDeviceNeverLeadOutOfIt) {
    const quint64 identity = *service->libraryIdentity().value;
    const QString victim = outside.file(QStringLiteral("victim"));
    write(victim, QByteArray(64, '\x11'));

    // The identity record links out: the identity must not be written into the target.
    const QString record = device(QStringLiteral("Record"));
    ml::FileIo plain;
    ASSERT_TRUE(ml::ensureDevicePrefs(volumeOf(record), QStringLiteral("iPod_Control"), plain));
    linkInPlace(prefsFolder(record) + QStringLiteral("/iTunesPrefs"), victim);
    expectRefused(record, "linked record");
    EXPECT_EQ(contents(victim), QByteArray(64, '\x11'));

    // A dangling link: nothing may be made at its far end.
    const QString dangling = device(QStringLiteral("Dangling"));
    linkInPlace(prefsFolder(dangling) + QStringLiteral("/iTunesPrefs"),
                outside.file(QStringLiteral("made")));
    expectRefused(dangling, "dangling record");
    EXPECT_FALSE(QFileInfo::exists(outside.file(QStringLiteral("made"))));

    // The preferences with the flag set lie outside: the flag is not read through the link.
    const QString flag = device(QStringLiteral("Flag"));
    const QString plist = outside.file(QStringLiteral("prefs.plist"));
    ASSERT_TRUE(QFile::copy(prefsFolder(flag) + QStringLiteral("/iTunesPrefs.plist"), plist));
    linkInPlace(prefsFolder(flag) + QStringLiteral("/iTunesPrefs.plist"), plist);
    expectRefused(flag, "linked preferences");

    // The whole "iTunes" folder links out: no database or preference out there is touched.
    const QString folder = device(QStringLiteral("Folder"));
    const QString far = outside.file(QStringLiteral("iTunes"));
    ASSERT_TRUE(QDir().rename(prefsFolder(folder), far));
    const QString volume = volumes.file(QStringLiteral("Folder"));
    ASSERT_TRUE(QFile::link(far, volume + QStringLiteral("/iPod_Control/iTunes")));
    const QByteArray database = contents(far + QStringLiteral("/iTunesDB"));
    EXPECT_FALSE(service->addFile(folder, {}, mp3(QStringLiteral("b.mp3"))));
    EXPECT_FALSE(service->addPlaylist(folder, QStringLiteral("out")));
    EXPECT_EQ(contents(far + QStringLiteral("/iTunesDB")), database);
    EXPECT_FALSE(QFileInfo::exists(far + QStringLiteral("/iTunesPrefs")));
    EXPECT_TRUE(musicFiles(volume).isEmpty());

    // Set up soundly, the same devices take the file.
    QFile::remove(prefsFolder(flag) + QStringLiteral("/iTunesPrefs.plist"));
    setManual(volumeOf(flag));
    ASSERT_TRUE(service->addFile(flag, {}, mp3(QStringLiteral("c.mp3"))));
    EXPECT_EQ(ml::deviceLibraryIdentity(volumeOf(flag)), identity);
}

TEST_F(VolumeTest, PipesAndGiantPreferencesFailAtOnce) {
    const QString record = device(QStringLiteral("Record"));
    const QString recordPipe = prefsFolder(record) + QStringLiteral("/iTunesPrefs");
    ASSERT_EQ(::mkfifo(QFile::encodeName(recordPipe).constData(), 0600), 0);
    promptly([&] { expectRefused(record, "record pipe"); }, {recordPipe}, "record pipe");

    const QString flag = device(QStringLiteral("Flag"));
    const QString flagPipe = prefsFolder(flag) + QStringLiteral("/iTunesPrefs.plist");
    QFile::remove(flagPipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(flagPipe).constData(), 0600), 0);
    promptly([&] { expectRefused(flag, "preferences pipe"); }, {flagPipe}, "preferences pipe");

    // A pipe in place of the database: the volume is passed over, not waited on.
    const QString pod = device(QStringLiteral("Pod"));
    const QString dbPipe = volumes.file(QStringLiteral("Piped/iPod_Control/iTunes/iTunesDB"));
    QDir().mkpath(QFileInfo(dbPipe).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(dbPipe).constData(), 0600), 0);
    promptly([&] { EXPECT_EQ(service->sources().size(), 4); }, {dbPipe}, "database pipe");

    // 2 GB whose first bytes are sound preferences with the flag set: never read whole.
    constexpr qint64 kGiant = qint64(2) << 30;
    const QString giant = device(QStringLiteral("Giant"));
    const QString giantPlist = prefsFolder(giant) + QStringLiteral("/iTunesPrefs.plist");
    ASSERT_EQ(::truncate(QFile::encodeName(giantPlist).constData(), kGiant), 0);
    expectRefused(giant, "giant preferences");

    const QString big = device(QStringLiteral("Big"));
    ml::FileIo plain;
    ASSERT_TRUE(ml::ensureDevicePrefs(volumeOf(big), QStringLiteral("iPod_Control"), plain));
    const QString bigRecord = prefsFolder(big) + QStringLiteral("/iTunesPrefs");
    ASSERT_EQ(::truncate(QFile::encodeName(bigRecord).constData(), kGiant), 0);
    expectRefused(big, "giant record");
    EXPECT_EQ(QFileInfo(bigRecord).size(), kGiant);
    EXPECT_EQ(ml::deviceLibraryIdentity(volumeOf(big)), 0u);
}

TEST_F(VolumeTest, PipesInPlaceOfTheArtworkAndSystemFilesFailAtOnce) {
    // The device library reads these files too when it opens a device: a pipe there must not
    // hold the service (and every pane and the quit waiting on it) for ever.
    int n = 0;
    for (const char* file : {"iPod_Control/Artwork/ArtworkDB", "iPod_Control/Device/SysInfo"}) {
        const QString name = QStringLiteral("Piped%1").arg(++n);
        const QString volume = volumes.file(name);
        QDir().mkpath(volume);
        ASSERT_TRUE(makeDeviceVolume(QFile::encodeName(volume).toStdString(), name.toStdString(),
                                     kVideoModel));
        const QString pipe = volume + QLatin1Char('/') + QLatin1String(file);
        QFile::remove(pipe);
        QDir().mkpath(QFileInfo(pipe).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        promptly([&] { EXPECT_GE(service->sources().size(), 1); }, {pipe}, file);
    }
}

// The device's description and artwork database, which the database reader opens on its own,
// as pipes or a giant: the volumes are passed over at once, as for a bad database.
TEST_F(VolumeTest, PipesAndGiantsAmongTheFilesTheDatabaseReaderOpensFailAtOnce) {
    const QString piped = device(QStringLiteral("Piped"));
    const QString sysPipe = volumeOf(piped) + QStringLiteral("/iPod_Control/Device/SysInfo");
    ASSERT_TRUE(QFile::remove(sysPipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(sysPipe).constData(), 0600), 0);
    const QString arted = device(QStringLiteral("Arted"));
    const QString artPipe = volumeOf(arted) + QStringLiteral("/iPod_Control/Artwork/ArtworkDB");
    QDir().mkpath(QFileInfo(artPipe).path());
    QFile::remove(artPipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(artPipe).constData(), 0600), 0);
    const QString giant = device(QStringLiteral("Giant"));
    const QString giantInfo = volumeOf(giant) + QStringLiteral("/iPod_Control/Device/SysInfo");
    ASSERT_EQ(::truncate(QFile::encodeName(giantInfo).constData(), qint64(2) << 30), 0);
    const QString sound = device(QStringLiteral("Sound"));
    promptly(
        [&] {
            start();
            QStringList names;
            for (const ml::SourceInfo& s : service->sources())
                if (s.kind == ml::kDeviceSourceKind)
                    names.append(QFileInfo(s.volumePath).fileName());
            EXPECT_EQ(names, QStringList{QStringLiteral("Sound")});
        },
        {sysPipe, artPipe}, "pipe or giant at the open");
}

// A device that cannot be opened is looked at again and again: the log says why, once.
TEST_F(VolumeTest, ADeviceThatCannotBeOpenedIsLoggedOnceWithItsReason) {
    const QString piped = device(QStringLiteral("Unopened"));
    const QString sysPipe = volumeOf(piped) + QStringLiteral("/iPod_Control/Device/SysInfo");
    ASSERT_TRUE(QFile::remove(sysPipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(sysPipe).constData(), 0600), 0);
    ScopedEnv debug("VELMORA_DEBUG", QStringLiteral("1"));
    ::testing::internal::CaptureStderr();
    start();
    for (int look = 0; look < 3; ++look)
        service->sources();
    const QString log = QString::fromStdString(::testing::internal::GetCapturedStderr());
    const QStringList lines = log.split(QLatin1Char('\n')).filter(QStringLiteral("not opened"));
    ASSERT_EQ(lines.size(), 1) << log.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Unopened"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("SysInfo"))) << lines[0].toStdString();
}

} // namespace
} // namespace velmora::testing
