// Every route on a device volume made by libgpod, through the access layer and the media
// library service; hostile names, a full disk and a vanished volume.

#include "engine_fixture.h"
#include "operations_fixture.h"

#include "FrontUI/access/catalogue/catalogue_preferences.h"
#include "FrontUI/access/catalogue/device_mgr.h"
#include "FrontUI/access/operations/itunes_operations.h"
#include "FrontUI/access/operations/itunes_state.h"
#include "FrontUI/transfer/convert_mgr.h"
#include "ipoddb_api/iPodDBControl.h"
#include "platform/foundation/files.h"
#include "platform/foundation/process.h"
#include "platform/foundation/reason.h"
#include "platform/foundation/run_loop.h"
#include "platform/medialibrary/media_file.h"
#include "platform/medialibrary/media_library.h"
#include "platform/volumes/capacity.h"
#include "support/qt_print.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QRandomGenerator>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <csignal>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace velmora::testing {
namespace {

using namespace velmora::access;

// Every entry below a folder, hidden ones included, relative to it.
QStringList everything(const QString& folder) {
    // Collects paths relative to the folder, so the expected lists elsewhere in the tests can be
    // written as short names. Hidden and system entries are included, so a leftover dot-file or
    // staging file also shows up and fails a comparison.
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted because QDirIterator yields entries in whatever order the file system returns them;
    // comparisons against literal lists depend on a fixed order.
    out.sort();
    return out;
}

// Counts the times the files were closed after being opened for writing, written or not.
class WriteOpens {
public:
    // The descriptor is non-blocking, so count() drains the queue and stops when read() returns -1
    // with EAGAIN instead of waiting. Watches are added here, so only closes after construction
    // are counted. A failed watch is reported for its file, and the other files are still watched.
    explicit WriteOpens(const QStringList& files) : fd_(inotify_init1(IN_NONBLOCK)) {
        for (const QString& f : files)
            EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(f).constData(), IN_CLOSE_WRITE), 0)
                << f.toStdString();
    }
    // Closing the inotify descriptor also drops every watch made on it.
    ~WriteOpens() { ::close(fd_); }
    // Each call consumes the queued events, so a second call counts only closes that happened
    // after the first call.
    int count() const {
        int n = 0;
        // The buffer is aligned so each record can be read in place through an inotify_event
        // pointer.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only IN_CLOSE_WRITE is counted; other events such as IN_IGNORED (sent when a
                // watched file goes away) can arrive in the same queue and are skipped.
                n += (event->mask & IN_CLOSE_WRITE) ? 1 : 0;
                // Each record is the fixed header plus `len` bytes of name. Watches on single
                // files carry no name, so with len 0 the records are sizeof(inotify_event) bytes
                // apart, typically 16.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return n;
    }

private:
    // Descriptor from inotify_init1. It is owned here and closed in the destructor.
    int fd_;
};

// Removes the volume once the given number of files were added to it.
class VanishingAccess : public FakeAccess {
public:
    // The real access layer. Every call is forwarded to it, and only adds are intercepted.
    std::shared_ptr<TransferAccess> live = liveTransferAccess();
    QString volume;
    // Counted down once per add. Removal happens only when it reaches exactly zero, so it happens
    // once. With 1, the volume goes right after the first add, and later adds push the counter
    // below zero without another removal.
    int addsBeforeRemoval = 1;

    AddOutcome addItemInCategory(const QString& d, const QString& c, const QString& p,
                                 const QVariantMap& i) override {
        // The add runs before the removal, so the first file really reaches the volume and reports
        // its own outcome. Only what comes after it finds the volume gone.
        const AddOutcome out = live->addItemInCategory(d, c, p, i);
        if (--addsBeforeRemoval == 0)
            QDir(volume).removeRecursively();
        return out;
    }
    // Device queries and flush go to the live layer, so after the removal the manager sees
    // whatever that layer reports about the missing volume.
    std::optional<DeviceInfo> device(const QString& id) override { return live->device(id); }
    bool isDeviceConnected(const QString& id) override { return live->isDeviceConnected(id); }
    std::optional<QString> flush(const QString& id) override { return live->flush(id); }
};

// Each test gets a fresh work folder, a defaults file inside it, and a transfer manager on the
// live access layer, driven by a Runner.
class Routes : public OperationsTest {
protected:
    // Members are built in declaration order: defaults needs work, mgr needs defaults, and runner
    // needs mgr. Reordering them would hand an unbuilt object to the next constructor.
    TempFolder work;
    foundation::UserDefaults defaults{work.file(QStringLiteral("defaults.plist"))};
    TransferMgr mgr{liveTransferAccess(), defaults};
    Runner runner{mgr};
    QString id, volume, music;

    // Base setup runs first. Then the temp path is set, a device volume named "Pod" is mounted and
    // its music category looked up. The device manager is reloaded last, so it lists the device
    // that was just mounted.
    void SetUp() override {
        OperationsTest::SetUp();
        // Staging goes under work/tmp, so tests can check it is left empty after a run.
        defaults.setObject(work.file(QStringLiteral("tmp")), QString::fromLatin1(kPFTmpFilePath));
        id = mountDevice(QStringLiteral("Pod"));
        volume = sharedEnvironment->volumes.file(QStringLiteral("Pod"));
        // The category of kind music is picked from the device's category list; toDevice and
        // fromDevice use it.
        music = categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMusic);
        DeviceMgr::defaultDeviceMgr().reload();
    }

    // Destination map for sending an item into the device's music category.
    QVariantMap toDevice() const {
        return {{QStringLiteral("type"), QStringLiteral("Device")},
                {QStringLiteral("deviceID"), id},
                {QStringLiteral("categoryID"), music}};
    }
    // Source map for a device track. The "filename" in fileMsg is the name the tests expect the
    // destination file to be built from.
    QVariantMap fromDevice(const QString& fileID, const QString& name) const {
        return {{QStringLiteral("type"), QStringLiteral("Device")},
                {QStringLiteral("deviceID"), id},
                {QStringLiteral("categoryID"), music},
                {QStringLiteral("fileID"), fileID},
                {QStringLiteral("fileMsg"), QVariantMap{{QStringLiteral("filename"), name}}}};
    }
    // A track on the device; its ID.
    QString onDevice(const QString& file) {
        // The file is added through the access layer with no extra info. On failure the EXPECT
        // records it, and an empty ID is returned so the test goes on and fails at its own checks.
        const auto added = IM_ZUVW_AddItemInCategory(nullptr, id, music, file, {});
        EXPECT_TRUE(added);
        return added ? added->value(QStringLiteral("fileid")).toString() : QString();
    }
    // mkpath creates missing parents and also succeeds when the folder already exists.
    QString folderNamed(const QString& name) {
        const QString path = work.file(name);
        QDir().mkpath(path);
        return path;
    }
    // Raw bytes of the device database, compared before and after a run to prove it was not
    // rewritten.
    QByteArray database() const {
        return contents(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
    }
    // A book kept as a folder on the device; its track ID.
    QString bookOnDevice(const QByteArray& chapter) {
        // The book is a folder whose name ends in .epub, not a zip file. Sending it off the device
        // has to pack it.
        const QString book = volume + QStringLiteral("/iPod_Control/Books/Book.epub");
        QDir().mkpath(book + QStringLiteral("/META-INF"));
        QDir().mkpath(book + QStringLiteral("/OEBPS"));
        // mimetype is written first. Each file is opened write-only, so it is truncated if it
        // already exists.
        for (const auto& [name, data] :
             {std::pair{QStringLiteral("mimetype"), QByteArray("application/epub+zip")},
              std::pair{QStringLiteral("META-INF/container.xml"), QByteArray("<container/>")},
              std::pair{QStringLiteral("OEBPS/ch1.xhtml"), chapter}}) {
            QFile f(book + QLatin1Char('/') + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
        }
        // A symbolic link from inside the book to a system file outside the volume. The archive
        // test expects it to be left out of the packed book.
        QFile::link(QStringLiteral("/etc/passwd"), book + QStringLiteral("/OEBPS/outside"));
        // The track goes straight into the database file: what the service holds staged is
        // written first, or its next commit would drop the book.
        EXPECT_TRUE(medialibrary::MediaLibrary::shared().flush());
        // The location uses colons as separators and is relative to the volume root. The returned
        // numeric persistent ID is formatted as the string ID the access layer uses.
        const std::uint64_t track = addRawTrack(QFile::encodeName(volume).toStdString(), "Book",
                                                ":iPod_Control:Books:Book.epub");
        // The database manager is reloaded so it sees the track just written to the file behind
        // its back.
        DeviceDBManager::defaultDeviceDBManager().reload();
        return ml::formatPersistentID(track);
    }
};

// One manager runs, in turn: Mac files onto the device, device tracks into a folder, device tracks
// into the library (handed over and copied), a Mac file into the library, and a device photo into
// a folder.
TEST_F(Routes, EveryRouteOnADeviceVolume) {
    // Onto the device: the track database reader finds each added track on the volume.
    const QVariantList toPod{item(mac(mp3(QStringLiteral("one.mp3"), tagged("One"))), toDevice()),
                             item(mac(mp3(QStringLiteral("two.mp3"), tagged("Two"))), toDevice())};
    // Both items are sent in one run, and each gets its own "ok" outcome.
    EXPECT_EQ(outcomes(runner.run(toPod)), QStringList(2, QStringLiteral("ok")));
    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    // Exactly two, so neither file was added twice nor dropped.
    ASSERT_TRUE(tracks && tracks->size() == 2);
    for (const ml::TrackInfo& t : *tracks) {
        const QString path = IM_ZUVW_GetItemPathInFinder(nullptr, id, music, t.persistentID);
        EXPECT_TRUE(path.startsWith(volume) && QFileInfo(path).isFile()) << path.toStdString();
    }
    // After a fully successful run no leftover files are recorded in the defaults.
    EXPECT_FALSE(defaults.objectForKey(QString::fromLatin1(kTransferRemainedFiles)).isValid());

    // Off the device: named from the metadata, numbered in the file name only.
    const QString acdc = onDevice(mp3(QStringLiteral("x.mp3"), tagged("AC/DC Live")));
    // The target folder's own name holds a dot, and it is given with a trailing slash.
    const QString dotted = folderNamed(QStringLiteral("My.Music"));
    const QVariantMap out =
        item(fromDevice(acdc, QStringLiteral("AC/DC Live")), toFolder(dotted + QLatin1Char('/')));
    // The same item sent three times. Each copy must arrive instead of overwriting the last.
    EXPECT_EQ(outcomes(runner.run({out, out, out})), QStringList(3, QStringLiteral("ok")));
    // The slash becomes an underscore. Repeats are numbered _1, _2 before the extension, so "AC_DC
    // Live.mp3" is followed by "AC_DC Live_1.mp3".
    EXPECT_EQ(everything(dotted),
              (QStringList{QStringLiteral("AC_DC Live.mp3"), QStringLiteral("AC_DC Live_1.mp3"),
                           QStringLiteral("AC_DC Live_2.mp3")}));

    // Into the library, handed over as it is or copied first.
    const QString lib = IM_iTunes_GetiTunesLibraryPlaylistID();
    const QVariantMap toLibrary{{QStringLiteral("type"), QStringLiteral("iTunes")},
                                {QStringLiteral("categoryID"), lib}};
    const QString copies = libraryCopyFolder();
    // With this flag true, the run expects nothing to be written to the library copy folder.
    mgr.setIsiTunesCopyFiles(true);
    EXPECT_EQ(outcomes(runner.run({item(fromDevice(acdc, QStringLiteral("Kept")), toLibrary)})),
              QStringList{QStringLiteral("ok")});
    EXPECT_TRUE(everything(copies).isEmpty());
    // With the flag false, copies are made. The second copy of the same name is numbered "_(0)", a
    // different pattern from the folder exports above.
    mgr.setIsiTunesCopyFiles(false);
    const QVariantMap copied = item(fromDevice(acdc, QStringLiteral("Copied")), toLibrary);
    EXPECT_EQ(outcomes(runner.run({copied, copied})), QStringList(2, QStringLiteral("ok")));
    EXPECT_EQ(everything(copies),
              (QStringList{QStringLiteral("Copied.mp3"), QStringLiteral("Copied_(0).mp3")}));
    // A Mac file into the library, and a device photo into a folder.
    const QString photos = folderNamed(QStringLiteral("Photos"));
    const QString picture = work.file(QStringLiteral("IMG_1.JPG"));
    // An empty file is enough, since only its arrival in the folder is checked.
    QFile(picture).open(QIODevice::WriteOnly);
    EXPECT_EQ(
        outcomes(runner.run({item(mac(mp3(QStringLiteral("mac.mp3"), tagged("Mac"))), toLibrary),
                             item(QVariantMap{{QStringLiteral("type"), QStringLiteral("Photos")},
                                              {QStringLiteral("path"), picture},
                                              {QStringLiteral("deviceID"), id}},
                                  toFolder(photos))})),
        (QStringList{QStringLiteral("ok"), QStringLiteral("ok")}));
    EXPECT_EQ(everything(photos), QStringList{QStringLiteral("IMG_1.JPG")});
    const auto inLibrary = shared().playlist(shared().libraryID(), lib);
    ASSERT_TRUE(inLibrary);
    // Four library tracks from this test: the one handed over, the two copies, and the Mac file.
    EXPECT_EQ(inLibrary.value->fileTracks.size(), 4);
}

// Packs the book folder from the device into one zip file in the target folder and checks its
// entries.
TEST_F(Routes, ABookFolderArrivesAsOneArchiveOfTheSameTree) {
    const QString book = bookOnDevice("<html>chapter</html>");
    const QString shelf = folderNamed(QStringLiteral("Shelf"));
    EXPECT_EQ(
        outcomes(runner.run({item(fromDevice(book, QStringLiteral("Book")), toFolder(shelf))})),
        QStringList{QStringLiteral("ok")});
    // One entry only, so the folder arrived as a single file and not as a copied tree.
    ASSERT_EQ(everything(shelf), QStringList{QStringLiteral("Book.epub")});
    // Staging under work/tmp is emptied once the archive is in place.
    EXPECT_TRUE(everything(work.file(QStringLiteral("tmp"))).isEmpty());
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(shelf + QStringLiteral("/Book.epub")).constData(),
                          ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(zip);
    QStringList entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        entries.append(QString::fromUtf8(st.name));
        // EPUB containers expect the "mimetype" entry to be stored uncompressed, so only the first
        // entry's method is checked.
        if (i == 0) {
            EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
        }
    }
    // The archive was only read, so it is closed without writing anything back.
    zip_discard(zip);
    // "mimetype" first; the link out of the book is not followed.
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("mimetype"), QStringLiteral("META-INF/container.xml"),
                           QStringLiteral("OEBPS/ch1.xhtml")}));
}

// Sends one device track under names that quote, run shell syntax, break lines or walk out of the
// folder. Each must land inside the target, and no command may run.
TEST_F(Routes, HostileNamesStayInsideTheirFolderAndRunNothing) {
    const QString track = onDevice(mp3(QStringLiteral("t.mp3"), tagged("T")));
    const QString target = folderNamed(QStringLiteral("Out"));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QStringList hostile{QStringLiteral("it's \"quoted\""),
                              QStringLiteral("$(touch canary)"),
                              QStringLiteral("`touch canary`"),
                              QStringLiteral("line\nbreak"),
                              QStringLiteral(".."),
                              QStringLiteral("/"),
                              QStringLiteral("../../escape")};
    QVariantList items;
    for (const QString& name : hostile)
        items.append(item(fromDevice(track, name), toFolder(target)));
    const auto out = runner.run(items);
    // The old working directory is restored before the checks, so later tests are unaffected
    // whatever the checks find.
    QDir::setCurrent(cwd);
    // Every hostile name still counts as a success; the name is made safe rather than refused.
    EXPECT_EQ(outcomes(out), QStringList(hostile.size(), QStringLiteral("ok")));
    const QStringList made = everything(target);
    // One file per name: none collapsed into another, and none went somewhere else.
    EXPECT_EQ(made.size(), hostile.size());
    for (const QString& name : made)
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
    EXPECT_FALSE(everything(work.path()).join(QLatin1Char('|')).contains(QLatin1String("canary|")));
    // The file that either shell form would have created must not exist.
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("canary"))));
}

// A refused file leaves the device database and music folder untouched. A volume that disappears
// mid-run fails the file being committed and all files after it.
TEST_F(Routes, ARefusalChangesNothingAndAVanishedVolumeFailsEveryRemainingFile) {
    const QByteArray before = database();
    const QString notes = work.file(QStringLiteral("notes.txt"));
    QFile(notes).open(QIODevice::WriteOnly);
    // A plain text file is refused for the device with "needToConvert" instead of being copied.
    const auto refused = runner.run({item(mac(notes), toDevice())});
    EXPECT_EQ(outcomes(refused), QStringList{QStringLiteral("needToConvert")});
    // Compared byte for byte, so even a rewrite with the same content would pass, but any change
    // would not.
    EXPECT_EQ(database(), before);
    // Nothing was copied into the music folder for the refused file.
    EXPECT_TRUE(musicFiles(volume).isEmpty());

    // The volume is removed right after the first add, as addsBeforeRemoval defaults to 1.
    auto vanishing = std::make_shared<VanishingAccess>();
    vanishing->volume = volume;
    // The second manager shares the fixture's defaults, so its record is written to the same
    // defaults file.
    TransferMgr second(vanishing, defaults);
    Runner secondRunner(second);
    QVariantList items;
    for (int i = 0; i < 4; ++i)
        items.append(item(mac(mp3(QStringLiteral("%1.mp3").arg(i), tagged("S"))), toDevice()));
    const auto out = secondRunner.run(items);
    // The first file was staged, then its commit failed with the volume: it is listed again,
    // lost with the device.
    EXPECT_EQ(outcomes(out),
              (QStringList{QStringLiteral("ok"), QStringLiteral("deviceLose"),
                           QStringLiteral("deviceLose"), QStringLiteral("deviceLose"),
                           QStringLiteral("deviceLose")}));
    // The last outcome names the first file, which was staged and then lost with the volume.
    EXPECT_EQ(out.back().text(kFailedFile), QStringLiteral("0.mp3"));
    // The runner ends even though the device is gone; it does not wait for outcomes that will
    // never come.
    EXPECT_TRUE(secondRunner.finished());
    // Nothing sent after the loss is marked done.
    const QVariantList left = second.record().read().value(QStringLiteral("Data")).toList();
    // Its last three entries are exactly items 1 to 3, the ones never sent, in their original
    // order.
    EXPECT_EQ(left.mid(left.size() - 3), items.mid(1));
}

// Runs ffmpeg with the given arguments. It hides the banner, prints errors only, and passes -y so
// an existing output is overwritten instead of stopping at a prompt.
bool ffmpeg(const QStringList& arguments) {
    return foundation::runProcess(QStringLiteral("ffmpeg"),
                                  QStringList{"-hide_banner", "-loglevel", "error", "-y"} +
                                      arguments)
        .succeeded();
}

// A FLAC song with its cover and an Ogg one, both tagged, converted for the device by the real
// converter and sent there: the device's tracks show the sources' tags.
TEST_F(Routes, ConvertedSongsKeepTheirSourcesTagsOnTheDevice) {
    // A 2-second 440 Hz tone with one 64x64 red frame stored as an MJPEG attached picture, the
    // cover. Its tags use non-ASCII text, a track and disc total, and a year.
    const QString flac = media.file(QStringLiteral("song.flac"));
    ASSERT_TRUE(ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440:duration=2",
                        "-f",
                        "lavfi",
                        "-i",
                        "color=red:size=64x64:duration=1",
                        "-map",
                        "0",
                        "-map",
                        "1",
                        "-frames:v",
                        "1",
                        "-c:v",
                        "mjpeg",
                        "-disposition:v",
                        "attached_pic",
                        "-c:a",
                        "flac",
                        "-metadata",
                        "title=Über – 東京",
                        "-metadata",
                        "artist=Ünïcode",
                        "-metadata",
                        "album=Ålbum",
                        "-metadata",
                        "genre=Rock",
                        "-metadata",
                        "track=3/9",
                        "-metadata",
                        "disc=2/2",
                        "-metadata",
                        "date=2001",
                        flac}));
    // A Vorbis file with title and artist only and no cover, so a second format goes through the
    // converter.
    const QString ogg = work.file(QStringLiteral("song.ogg"));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-c:a", "libvorbis",
                        "-metadata", "title=Ogg Song", "-metadata", "artist=Oggy", ogg}));

    // XDG_RUNTIME_DIR points into the work folder for the rest of this test, and the folder is
    // created right after.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", work.file(QStringLiteral("run")));
    QDir().mkpath(work.file(QStringLiteral("run")));
    foundation::UserDefaults& standard = foundation::UserDefaults::standardUserDefaults();
    // Set on the standard defaults, not the fixture's, since ConvertMgr is built without a
    // defaults object. Converted files go under work/out, at quality setting 0.
    standard.setObject(work.file(QStringLiteral("out")), QString::fromLatin1(kPFTmpFilePath));
    standard.setObject(0, QString::fromLatin1(kPFConvertQulity));
    QVariantList converted;
    {
        ConvertMgr converter;
        // Each finished conversion that carries a converted file adds that item to the list.
        // Notifications without one are ignored.
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(kConvertFinishOneNotification), &converter,
            [&](const foundation::Notification& n) {
                if (n.userInfo.contains(QString::fromLatin1(kConvertedFile)))
                    converted.append(n.userInfo.value(QString::fromLatin1(kConvertedFile)));
            });
        converter.setConvertArray({item(mac(flac), toDevice()), item(mac(ogg), toDevice())});
        converter.startConvert();
        // Keeps the run loop going until the converter stops, for at most 120000 ms. A hang fails
        // instead of blocking.
        EXPECT_TRUE(foundation::runLoopUntil([&] { return !converter.isRunning(); }, 120000));
        // The observer is removed before the converter and the captured list go out of scope, so
        // no later notification reaches them.
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
    }
    // Both sources were converted. The converted items then go through the same runner as any Mac
    // file.
    ASSERT_EQ(converted.size(), 2);
    EXPECT_EQ(outcomes(runner.run(converted)), QStringList(2, QStringLiteral("ok")));

    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks && tracks->size() == 2);
    // Keyed by title, because the device's listing order is not fixed.
    std::map<QString, ml::TrackInfo> byName;
    for (const ml::TrackInfo& t : *tracks)
        byName[t.name] = t;
    ASSERT_TRUE(byName.count(QStringLiteral("Über – 東京")) &&
                byName.count(QStringLiteral("Ogg Song")));
    const ml::TrackInfo& song = byName[QStringLiteral("Über – 東京")];
    EXPECT_EQ(song.artist, QStringLiteral("Ünïcode"));
    EXPECT_EQ(song.album, QStringLiteral("Ålbum"));
    EXPECT_EQ(song.genre, QStringLiteral("Rock"));
    EXPECT_EQ(song.year, 2001);
    EXPECT_EQ(song.trackNumber, 3);
    EXPECT_EQ(byName[QStringLiteral("Ogg Song")].artist, QStringLiteral("Oggy"));
    // The file on the device carries the disc number and the cover too.
    const QString onPod = IM_ZUVW_GetItemPathInFinder(nullptr, id, music, song.persistentID);
    // The cover from the FLAC's attached picture survives conversion as one artwork.
    EXPECT_EQ(ml::readTags(onPod).artworks.size(), 1);
    TagLib::FileRef file(QFile::encodeName(onPod).constData());
    ASSERT_FALSE(file.isNull());
    // The disc number is read with TagLib straight from the file, since the track info checked
    // above carries no disc field. to8Bit(true) gives UTF-8.
    EXPECT_EQ(file.file()->properties()["DISCNUMBER"].toString().to8Bit(true), "2/2");
}

// Movies named .mp4 are sent only when their content can be read as media: a text file and a
// half-cut file fail by name, and a valid clip arrives.
TEST_F(Routes, AFileNamedToPlayAsItIsMustBeReadableMediaToBeSent) {
    const QString good = media.file(QStringLiteral("good.mp4"));
    // A 2-second 160x120 H.264 baseline test pattern at 25 fps.
    ASSERT_TRUE(foundation::runProcess(QStringLiteral("ffmpeg"),
                                       {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                        "-i", "testsrc2=s=160x120:r=25:d=2", "-c:v", "libx264",
                                        "-profile:v", "baseline", "-pix_fmt", "yuv420p", good})
                    .succeeded());
    const QString truncated = media.file(QStringLiteral("truncated.mp4"));
    // Only the first half of the valid clip's bytes is kept.
    writeFile(truncated, contents(good).left(QFileInfo(good).size() / 2));
    const QString text = media.file(QStringLiteral("notvideo.mp4"));
    writeFile(text, "just some words, not a movie\n");
    QVariantMap movies = toDevice();
    // Same device, but aimed at its movies category instead of music.
    movies.insert(QStringLiteral("categoryID"),
                  categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, id), ml::kMovies));
    const auto out = runner.run(
        {item(mac(text), movies), item(mac(truncated), movies), item(mac(good), movies)});
    // Outcomes come in item order: the two unreadable files first, then the good one.
    EXPECT_EQ(outcomes(out), (QStringList{QString::fromLatin1(kUnreadableMedia),
                                          QString::fromLatin1(kUnreadableMedia), "ok"}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].text(kFailedFile), QStringLiteral("notvideo.mp4"));
    EXPECT_EQ(out[1].text(kFailedFile), QStringLiteral("truncated.mp4"));
    // The cut file also carries a reason text, not just the error name.
    EXPECT_FALSE(out[1].text(kFailureReason).isEmpty());
    // Only the good clip was copied onto the volume.
    EXPECT_EQ(musicFiles(volume).size(), 1);
    const auto tracks =
        IM_ZUVW_GetItemInCategory(nullptr, id, movies.value("categoryID").toString());
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), 1);
}

// A track sent without a name arrives under the base name of its device file; a repeat is numbered
// before the extension, and a name starting with a dot is prefixed so it is not hidden.
TEST_F(Routes, AnUntitledTrackArrivesVisibleAndNumberedBeforeItsExtension) {
    // No tags given, so the track has no title to name the copy from.
    const QString track = onDevice(mp3(QStringLiteral("u.mp3")));
    // Flushing first writes the added track to disk, so its path can be looked up.
    ASSERT_TRUE(medialibrary::MediaLibrary::shared().flush());
    const QString onPod = IM_ZUVW_GetItemPathInFinder(nullptr, id, music, track);
    QVariantMap untitled = fromDevice(track, {});
    // An empty fileMsg holds no "filename" at all, unlike the empty name passed just above.
    untitled.insert(QStringLiteral("fileMsg"), QVariantMap());
    const QString target = folderNamed(QStringLiteral("Out"));
    EXPECT_EQ(
        outcomes(runner.run({item(untitled, toFolder(target)), item(untitled, toFolder(target)),
                             item(fromDevice(track, QStringLiteral(".Dot")), toFolder(target))})),
        QStringList(3, QStringLiteral("ok")));
    // completeBaseName drops only the last extension, giving the device file's name as the
    // fallback.
    const QString base = QFileInfo(onPod).completeBaseName();
    // An underscore is put before ".Dot" so the copy does not become a hidden file.
    EXPECT_EQ(everything(target),
              (QStringList{QStringLiteral("_.Dot.mp3"), base + ".mp3", base + "_1.mp3"}));
}

// With library copying on, a device track is copied into artist/album folders named from its tags.
TEST_F(Routes, ALibraryCopyOfADeviceTrackIsNamedFromItsTags) {
    const QString track =
        onDevice(mp3(QStringLiteral("x.mp3"), tagged("AC/DC Live", "Band", "Gig")));
    ASSERT_TRUE(medialibrary::MediaLibrary::shared().flush());
    const QString onPod = IM_ZUVW_GetItemPathInFinder(nullptr, id, music, track);
    QVariantMap src = fromDevice(track, QStringLiteral("AC/DC Live"));
    src.insert(QStringLiteral("fileMsg"), QVariantMap{{QStringLiteral("filename"), "AC/DC Live"},
                                                      {QStringLiteral("fileartist"), "Band"},
                                                      {QStringLiteral("filealbum"), "Gig"}});
    const QVariantMap toLibrary{
        {QStringLiteral("type"), QStringLiteral("iTunes")},
        {QStringLiteral("categoryID"), IM_iTunes_GetiTunesLibraryPlaylistID()}};
    // The library must copy added files into its media folder; otherwise the folder checked below
    // would stay empty.
    ASSERT_TRUE(shared().copyFilesToMediaFolder().value.value_or(false));
    mgr.setIsiTunesCopyFiles(true);
    EXPECT_EQ(outcomes(runner.run({item(src, toLibrary), item(src, toLibrary)})),
              QStringList(2, QStringLiteral("ok")));
    // The artist and album tags become the two folder levels under the media folder.
    const QString album = shared().mediaFolder() + QStringLiteral("/Band/Gig");
    // Here the second copy is numbered with a space, " 1", not the "_1" used for folder exports.
    EXPECT_EQ(everything(album),
              (QStringList{QStringLiteral("AC_DC Live 1.mp3"), QStringLiteral("AC_DC Live.mp3")}));
    // The copy is the device file's bytes unchanged.
    EXPECT_EQ(contents(album + QStringLiteral("/AC_DC Live.mp3")), contents(onPod));
}

// Artist and album names far longer than a file name are cut to fit, and only between whole
// letters.
TEST_F(Routes, ATrackWithAnAlbumAndArtistLongerThanANameArrivesInTheLibraryUnderFittedFolders) {
    // 600 letters each, most of them two bytes long: every cut must fall between letters.
    const QString album = QStringLiteral("Album ") + QString(594, QChar(0xE9));
    // 7 + 593 = 600 letters. Each Ω is also two bytes, so 7 + 1186 = 1193 bytes.
    const QString artist = QStringLiteral("Artist ") + QString(593, QChar(0x3A9));
    gpod::Track song;
    song.title = "Long Song";
    song.artist = artist.toStdString();
    song.album = album.toStdString();
    song.sourceFile =
        QFile::encodeName(mp3(QStringLiteral("long.mp3"), tagged("Long Song"))).toStdString();
    gpod::Device device;
    device.tracks.push_back(song);
    // Builds a second device through libgpod holding just this one track.
    const auto made = mountGpodDevice(QStringLiteral("LongPod"), device);
    ASSERT_TRUE(made);
    const QString longPod = sourceOfVolume(QString::fromStdString(made->volume));
    const QString longMusic =
        categoryOfKind(IM_ZUVW_GetCategory_Only(nullptr, longPod), ml::kMusic);
    const auto listed = IM_ZUVW_GetItemInCategory(nullptr, longPod, longMusic);
    ASSERT_TRUE(listed && listed->size() == 1);
    const ml::TrackInfo& track = listed->front();
    // The device listing keeps the full album, so any cutting happens during the copy.
    ASSERT_EQ(track.album, album);
    // What the pane hands over: the track as the device lists it.
    const QVariantMap src{
        {QStringLiteral("type"), QStringLiteral("Device")},
        {QStringLiteral("deviceID"), longPod},
        {QStringLiteral("categoryID"), longMusic},
        {QStringLiteral("fileID"), track.persistentID},
        {QStringLiteral("fileMsg"), QVariantMap{{QStringLiteral("filename"), track.name},
                                                {QStringLiteral("fileartist"), track.artist},
                                                {QStringLiteral("filealbum"), track.album}}}};
    const QVariantMap toLibrary{
        {QStringLiteral("type"), QStringLiteral("iTunes")},
        {QStringLiteral("categoryID"), IM_iTunes_GetiTunesLibraryPlaylistID()}};
    ASSERT_TRUE(shared().copyFilesToMediaFolder().value.value_or(false));
    mgr.setIsiTunesCopyFiles(true);

    const auto posted = runner.run({item(src, toLibrary)});
    ASSERT_FALSE(posted.empty());
    // On failure the reason is shown, cut to 200 characters.
    EXPECT_EQ(outcomes(posted), QStringList{QStringLiteral("ok")})
        << posted.front().text(kFailureReason).left(200).toStdString();

    QStringList arrived;
    // Only files named "Long Song..." are looked for, ignoring whatever else the shared media
    // folder holds.
    QDirIterator it(shared().mediaFolder(), {QStringLiteral("Long Song*")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        arrived.append(QDir(shared().mediaFolder()).relativeFilePath(it.next()));
    ASSERT_EQ(arrived.size(), 1) << arrived.join(u' ').toStdString();
    const QStringList parts = arrived.front().split(u'/');
    // Exactly artist folder, album folder and file.
    ASSERT_EQ(parts.size(), 3);
    for (const QString& part : parts.mid(0, 2)) {
        const QByteArray bytes = QFile::encodeName(part);
        // 255 bytes at most, and more than 250. For the artist, 7 ASCII bytes plus 124 two-byte
        // letters make 255. For the album, 6 plus 124 × 2 make 254. Cutting one letter too many
        // would give 253 or 252.
        EXPECT_LE(bytes.size(), 255);
        EXPECT_GT(bytes.size(), 250) << "cut more than a letter short";
        // A cut through the middle of a two-byte letter would leave invalid UTF-8.
        EXPECT_TRUE(QUtf8StringView(bytes).isValidUtf8()) << bytes.toStdString();
    }
    // Each folder name is a prefix of the full name, so it was cut and not replaced.
    EXPECT_TRUE(artist.startsWith(parts[0]));
    EXPECT_TRUE(album.startsWith(parts[1]));
    EXPECT_EQ(parts[2], QStringLiteral("Long Song.mp3"));
    // The artist folder is removed, since the media folder outlives this test.
    QDir(shared().mediaFolder() + QLatin1Char('/') + parts[0]).removeRecursively();
}

// Sending a tagged song must never open the source or the shipped probe file for writing, or
// change the source's modification time.
TEST_F(Routes, SourcesAndTheShippedProbeFileAreOpenedOnlyForReading) {
    const QString song = mp3(QStringLiteral("song.mp3"), tagged("Song", "Singer"));
    const QString probe = probeFilePath();
    ASSERT_TRUE(QFileInfo(probe).isFile());
    const QDateTime songTime = QFileInfo(song).lastModified();
    // Watching starts after the song is made, so creating it is not counted.
    const WriteOpens watch({song, probe});
    EXPECT_EQ(outcomes(runner.run({item(mac(song), toDevice())})), QStringList{"ok"});
    // This call also falls inside the watched window, so a write it made to either file would be
    // counted.
    IM_ZUV_IsiTunesCopyFiles();
    EXPECT_EQ(watch.count(), 0);
    // Checked as well, since a write to the file would show up as a new modification time even
    // without a counted close.
    EXPECT_EQ(QFileInfo(song).lastModified(), songTime);
    const auto tracks = IM_ZUVW_GetItemInCategory(nullptr, id, music);
    ASSERT_TRUE(tracks && tracks->size() == 1);
    EXPECT_EQ(tracks->front().name, QStringLiteral("Song"));
}

// Copies out and a book packed under a file-size limit, in a child process of this program.
TEST_F(Routes, AFullDiskFailsTheCopyAndLeavesNoPartialFile) {
    // Set only in the child, which takes this branch.
    if (qEnvironmentVariableIsSet("VELMORA_FULL_DISK_CHILD")) {
        const QString big = media.file(QStringLiteral("big.mp3"));
        ASSERT_TRUE(makeMp3(QFile::encodeName(big).toStdString(), tagged("Big"), 3000));
        const QString track = onDevice(big);
        // 400000 random bytes barely compress, so the packed book stays far above the 64 KiB
        // limit.
        QByteArray noise(400000, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()),
                                              noise.size() / 4);
        const QString book = bookOnDevice(noise);
        const QString target = folderNamed(QStringLiteral("Out"));
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits both at 64 KiB, applying to every file this process writes.
        const rlimit limit{64 * 1024, 64 * 1024};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto out =
            runner.run({item(fromDevice(track, QStringLiteral("Big")), toFolder(target)),
                        item(fromDevice(book, QStringLiteral("Book")), toFolder(target))});
        // Both the plain copy and the archive fail as a copy failure.
        EXPECT_EQ(outcomes(out), QStringList(2, QStringLiteral("copyFailed")));
        // No partial file is left in the target, and no staging file under tmp.
        EXPECT_TRUE(everything(target).isEmpty());
        EXPECT_TRUE(everything(work.file(QStringLiteral("tmp"))).isEmpty());
        return;
    }
    // The child finds the marker in its environment. It is removed again afterwards so other tests
    // take the parent path.
    qputenv("VELMORA_FULL_DISK_CHILD", "1");
    // /proc/self/exe is this running test program, restricted to this one test.
    const foundation::ProcessResult child = foundation::runProcess(
        QStringLiteral("/proc/self/exe"),
        {QStringLiteral("--gtest_filter=Routes.AFullDiskFailsTheCopyAndLeavesNoPartialFile")});
    qunsetenv("VELMORA_FULL_DISK_CHILD");
    // The child's output is shown when it fails.
    EXPECT_TRUE(child.succeeded()) << child.standardOutput.toStdString();
}

// A device track whose file is a pipe, a link out of the volume or a link named as a book to a
// folder outside: each fails on its own with its reason, nothing outside the volume is read,
// and the run goes on.
TEST_F(Routes, DeviceFilesThatAreNoRegularFilesOfTheVolumeFailOneByOne) {
    const QString song = onDevice(mp3(QStringLiteral("fine.mp3"), tagged("Fine")));
    const QString secret = work.file(QStringLiteral("secret.mp3"));
    writeFile(secret, "outside the device");
    const QString home = folderNamed(QStringLiteral("home"));
    writeFile(home + QStringLiteral("/diary.txt"), "private");
    const QString f00 = volume + QStringLiteral("/iPod_Control/Music/F00");
    QDir().mkpath(f00);
    QDir().mkpath(volume + QStringLiteral("/iPod_Control/Books"));
    // A pipe: opening it for reading would block with no writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f00 + QStringLiteral("/PIPE.mp3")).constData(), 0600), 0);
    // A link from the device's music folder to a file outside the volume.
    ASSERT_TRUE(QFile::link(secret, f00 + QStringLiteral("/LINK.mp3")));
    // A book "folder" that is really a link to a folder outside the volume holding a private file.
    ASSERT_TRUE(QFile::link(home, volume + QStringLiteral("/iPod_Control/Books/Home.epub")));
    // Staged changes are written first, so the raw tracks added next are not dropped by a later
    // commit.
    EXPECT_TRUE(medialibrary::MediaLibrary::shared().flush());
    const std::string root = QFile::encodeName(volume).toStdString();
    const QString pipe =
        ml::formatPersistentID(addRawTrack(root, "Pipe", ":iPod_Control:Music:F00:PIPE.mp3"));
    const QString link =
        ml::formatPersistentID(addRawTrack(root, "Link", ":iPod_Control:Music:F00:LINK.mp3"));
    const QString book =
        ml::formatPersistentID(addRawTrack(root, "Home", ":iPod_Control:Books:Home.epub"));
    // The database manager re-reads the file to see the three raw tracks.
    DeviceDBManager::defaultDeviceDBManager().reload();

    const QString target = folderNamed(QStringLiteral("Out"));
    auto out = runner.run({item(fromDevice(pipe, QStringLiteral("Pipe")), toFolder(target)),
                           item(fromDevice(link, QStringLiteral("Link")), toFolder(target)),
                           item(fromDevice(book, QStringLiteral("Home")), toFolder(target)),
                           item(fromDevice(song, QStringLiteral("Fine")), toFolder(target))});
    EXPECT_EQ(outcomes(out),
              (QStringList{QStringLiteral("copyFailed"), QStringLiteral("copyFailed"),
                           QStringLiteral("copyFailed"), QStringLiteral("ok")}));
    // Bounded by out.size(), so a short result cannot be indexed past its end.
    for (size_t i = 0; i < 3 && i < out.size(); ++i)
        EXPECT_FALSE(out[i].text(kFailureReason).isEmpty());
    // Only the regular file arrived; nothing from the pipe or either link.
    EXPECT_EQ(everything(target), QStringList{QStringLiteral("Fine.mp3")});

    // Into the library, copied first or handed over as a path.
    const QString lib = IM_iTunes_GetiTunesLibraryPlaylistID();
    const QVariantMap toLibrary{{QStringLiteral("type"), QStringLiteral("iTunes")},
                                {QStringLiteral("categoryID"), lib}};
    // The library may hold what earlier tests of this process added: nothing joins it.
    const auto libraryTracks = [&] {
        QStringList locations;
        if (const auto list = shared().playlist(shared().libraryID(), lib))
            for (const auto& track : list.value->fileTracks)
                locations.append(track.location);
        return locations;
    };
    // Snapshots taken before, so only changes made by these runs are checked.
    const QStringList copiesBefore = everything(libraryCopyFolder());
    const auto tracksBefore = libraryTracks();
    // Both settings are tried, so both library routes refuse the bad files.
    for (const bool handOver : {false, true}) {
        mgr.setIsiTunesCopyFiles(handOver);
        out = runner.run({item(fromDevice(pipe, QStringLiteral("Pipe")), toLibrary),
                          item(fromDevice(link, QStringLiteral("Link")), toLibrary)});
        EXPECT_EQ(outcomes(out), QStringList(2, QStringLiteral("copyFailed"))) << handOver;
    }
    // Neither a copy nor a library entry was added for any of them.
    EXPECT_EQ(everything(libraryCopyFolder()), copiesBefore);
    EXPECT_EQ(libraryTracks(), tracksBefore);
}

// Runs one test again in a child process of its own mount namespace, where it may mount a
// small file system; false when this machine allows none.
bool runInMountNamespace(const char* test, const char* marker) {
    // A trial run of unshare -rm (new user namespace mapped to root, plus a mount namespace). When
    // it fails, the machine offers none and the caller skips.
    if (!foundation::runProcess(QStringLiteral("unshare"),
                                {QStringLiteral("-rm"), QStringLiteral("true")})
             .succeeded())
        return false;
    // The marker tells the child to run the test body. It is unset again afterwards.
    qputenv(marker, "1");
    const foundation::ProcessResult child = foundation::runProcess(
        QStringLiteral("unshare"), {QStringLiteral("-rm"), QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    qunsetenv(marker);
    EXPECT_TRUE(child.succeeded())
        << child.standardOutput.toStdString() << child.standardError.toStdString();
    // True even when the child failed. Its failure is already recorded by the EXPECT above.
    return true;
}

// The device volume moved onto a file system of its own, with room for `room` bytes more.
void shrinkVolume(const QString& volume, qint64 room) {
    // The volume's content is kept in a temporary copy while the new file system is mounted over
    // it.
    TempFolder saved;
    const QString copy = saved.file(QStringLiteral("v"));
    ASSERT_TRUE(foundation::copyItem(volume, copy));
    // The space the volume already uses, so the room asked for comes on top of it.
    const qint64 used = qint64(volumes::bytesUnder(volume));
    // Size in KiB with 64 KiB slack. For example, used 200000 and room 1507328 give 1707328 / 1024
    // = 1667, plus 64, which is "size=1731k".
    const QByteArray size = "size=" + QByteArray::number((used + room) / 1024 + 64) + "k";
    // The tmpfs hides whatever was at the path; only the mount namespace of the child sees it.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, size.data()), 0);
    // Each top-level entry is copied back onto the new, small file system.
    for (const QString& name : foundation::contentsOfDirectory(copy))
        ASSERT_TRUE(
            foundation::copyItem(copy + QLatin1Char('/') + name, volume + QLatin1Char('/') + name));
}

// 100 songs of 16 KB onto a device with room for about 92: those that fit beside the database
// arrive and are listed, each of the others fails by name for want of space.
TEST_F(Routes, AFillingDeviceKeepsWhatFitsAndNamesEachFileLeftOut) {
    if (!qEnvironmentVariableIsSet("VELMORA_SMALL_VOLUME_CHILD")) {
        if (!runInMountNamespace("Routes.AFillingDeviceKeepsWhatFitsAndNamesEachFileLeftOut",
                                 "VELMORA_SMALL_VOLUME_CHILD"))
            GTEST_SKIP() << "no mount namespace on this machine";
        // The parent only launches the child; the body below runs in the child alone.
        return;
    }
    QVariantList items;
    QStringList names;
    for (int i = 0; i < 100; ++i) {
        // Three zero-padded digits make song000 to song099 sort in number order, which the check
        // against names.mid relies on.
        names.append(QStringLiteral("song%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        const QString path = media.file(names.last());
        ASSERT_TRUE(makeMp3(QFile::encodeName(path).toStdString(), tagged("S"), 35));
        // Each song at most 16 KB, so the room for 92 × 16384 = 1507328 bytes fits about 92 of
        // them.
        ASSERT_LE(QFileInfo(path).size(), 16384);
        items.append(item(mac(path), toDevice()));
    }
    shrinkVolume(volume, 92 * 16384);
    const auto out = runner.run(items);

    QStringList sent, left;
    for (const Posted& p : out) {
        // Any notification other than a transfer failure counts as one file sent.
        if (p.name != QLatin1String(kTransferFailedNotification)) {
            sent.append(QString());
            continue;
        }
        EXPECT_EQ(p.text(kTransferError), QStringLiteral("copyFailed"));
        // Each failure is a copy failure whose reason is the standard no-space reason.
        EXPECT_EQ(p.text(kFailureReason), foundation::reason::make(foundation::reason::kNoSpace));
        left.append(p.text(kFailedFile));
    }
    // Every one of the 100 items is accounted for, sent or left.
    ASSERT_EQ(sent.size() + left.size(), 100);
    // At least 70 fit, so a run that gives up early on space does not pass.
    EXPECT_GE(sent.size(), 70);
    // The files left out are the last ones, each named once.
    EXPECT_EQ(left, names.mid(sent.size()));

    // The database on the volume lists exactly the files that arrived, for both readers.
    ml::MediaLibrary::Options options;
    // A separate library on the same home and volumes reads the device from disk, not from the
    // shared service's memory.
    options.home = sharedEnvironment->home.path();
    options.volumesFolder = sharedEnvironment->volumes.path();
    ml::MediaLibrary fresh(options);
    fresh.launch();
    // Polled every 20 ms until the new library reports it is running.
    while (!fresh.isRunning())
        QThread::msleep(20);
    // The device ID in upper case is used as the source ID for this library.
    const QString source = id.toUpper();
    const auto library = fresh.libraryPlaylists(source);
    ASSERT_TRUE(library && !library.value->isEmpty());
    const auto listed = fresh.playlist(source, library.value->first().persistentID);
    ASSERT_TRUE(listed);
    // The database is also read by this program's own parser. Read returns a count above zero on
    // success.
    CiPodDBControl ours;
    ASSERT_GT(ours.Read(QFile::encodeName(volume + QStringLiteral("/iPod_Control/iTunes"))), 0);
    QStringList locations;
    for (const ml::TrackInfo& t : listed.value->fileTracks) {
        locations.append(QDir(volume).relativeFilePath(t.location));
        // For each track, the parser's location for the same ID, placed after the volume path,
        // must equal the library's location.
        EXPECT_EQ(volume.toStdString() +
                      ours.GetLocationByID(*ml::parsePersistentID(t.persistentID)),
                  t.location.toStdString());
    }
    locations.sort();
    // Exactly as many listed tracks as files reported sent.
    EXPECT_EQ(locations.size(), sent.size());
    // The .mp3 files actually on the volume, made relative to the volume like the locations.
    QStringList music =
        everything(volume + QStringLiteral("/iPod_Control/Music")).filter(QStringLiteral(".mp3"));
    for (QString& m : music)
        m.prepend(QStringLiteral("iPod_Control/Music/"));
    // The sorted files on disk and the listed locations match one for one, so no file arrived
    // unlisted and no listing points at a missing file.
    EXPECT_EQ(music, locations);
}

} // namespace
} // namespace velmora::testing
