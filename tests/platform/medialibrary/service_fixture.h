#pragma once
// A service on a temporary home folder and a temporary volumes folder, with helpers to make
// devices and media files there.

#include "device_fixture.h"
#include "platform/medialibrary/media_library.h"
#include "support/scoped_env.h"
#include "support/velmora_bin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::testing {

namespace ml = velmora::medialibrary;

// A function a test sets while the service's threads (the timed writer, the safety copy of the
// database) may be calling it: set and taken under a lock, called outside it.
template <class Signature> class Hook {
public:
    template <class F> Hook& operator=(F&& f) {
        std::function<Signature> next(std::forward<F>(f));
        std::lock_guard lock(mutex_);
        function_.swap(next);
        return *this;
    }
    std::function<Signature> get() const {
        std::lock_guard lock(mutex_);
        return function_;
    }

private:
    mutable std::mutex mutex_;
    std::function<Signature> function_;
};

// Fails after a given number of bytes of a copy, leaving the part it wrote, as a copy that
// dies half-way does; or refuses to rename a finished database into place.
// The switches are atomic: the service's timed writer calls in from its own thread.
class FailingIo : public ml::FileIo {
public:
    std::atomic<qint64> copyLimit{-1};
    std::atomic<bool> failReplace{false};
    std::atomic<int> copies{0};
    // The copy fails leaving its hidden part beside dst, as a device pulled out between the
    // copy and its rename does: the part could not be removed while the device was away.
    std::atomic<bool> leavePart{false};

    // A copy of a file whose name holds `held` writes its hidden part, says so through begun,
    // and waits for release (10 s at most) before it renames the part into place, as a long
    // copy does. One such copy per test.
    QString held;
    std::promise<void> begun;
    std::shared_future<void> release;

    ml::Status copyFile(const QString& src, const QString& dst) override {
        ++copies;
        if (leavePart) {
            writePart(src, dst);
            return ml::Status::failure(QStringLiteral("device gone"));
        }
        if (!held.isEmpty() && src.contains(held)) {
            const QString part = writePart(src, dst);
            begun.set_value();
            release.wait_for(std::chrono::seconds(10));
            if (!QFile::rename(part, dst))
                return ml::Status::failure(QStringLiteral("the copy's part is gone"));
            return {};
        }
        if (copyLimit < 0)
            return FileIo::copyFile(src, dst);
        QFile in(src), out(dst);
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(in.read(copyLimit));
        return ml::Status::failure(QStringLiteral("device full"));
    }
    static QString writePart(const QString& src, const QString& dst) {
        const QFileInfo target(dst);
        const QString path = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".Ab12Cd");
        QFile part(path);
        if (part.open(QIODevice::WriteOnly))
            part.write(contentsOf(src));
        return path;
    }
    static QByteArray contentsOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Called as each finished file is about to be moved into place; the second with its target,
    // from whichever thread moves it.
    Hook<void()> beforeReplace;
    Hook<void(const QString& to)> beforeReplaceOf;

    // Called before each file of a deleted track is removed, from the thread that writes.
    Hook<void(const QString& path)> beforeRemove;

    ml::Status remove(const QString& path) override {
        if (const auto hook = beforeRemove.get())
            hook(path);
        return FileIo::remove(path);
    }

    ml::Status replace(const QString& from, const QString& to) override {
        if (const auto hook = beforeReplace.get())
            hook();
        if (const auto hook = beforeReplaceOf.get())
            hook(to);
        if (failReplace)
            return ml::Status::failure(QStringLiteral("rename refused"));
        return FileIo::replace(from, to);
    }
};

// Runs devlatch with the test's volumes folder and home; answers its exit status.
inline int devlatch(const QString& home, const QString& volumes, const QStringList& args) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("VELMORA_VOLUMES"), volumes);
    tool.setProcessEnvironment(env);
    tool.start(QString::fromStdString((velmoraBin("devlatch") / "devlatch").string()), args);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit)
        return -1000;
    return tool.exitCode();
}

class ServiceTest : public ::testing::Test {
protected:
    TempFolder home, volumes, media;
    std::shared_ptr<FailingIo> io = std::make_shared<FailingIo>();
    std::unique_ptr<ml::MediaLibrary> service;
    // When a device's staged adds are written; start() takes them.
    std::chrono::milliseconds commitQuiet{2000};
    std::chrono::milliseconds commitLatest{std::chrono::minutes(5)};

    void SetUp() override { start(); }

    void start() {
        service.reset();
        ml::MediaLibrary::Options options{home.path(), volumes.path(), std::chrono::milliseconds(0),
                                          io};
        options.commitQuiet = commitQuiet;
        options.commitLatest = commitLatest;
        service = std::make_unique<ml::MediaLibrary>(options);
        service->launch();
    }

    QString mp3(const QString& name, const Mp3Tags& tags = {}) {
        const QString path = media.file(name);
        EXPECT_TRUE(makeMp3(QFile::encodeName(path).toStdString(), tags));
        return path;
    }

    // A new device volume; its source ID as the service reports it.
    QString device(const QString& name, const char* model = kVideoModel, bool manual = true) {
        const QString volume = volumes.file(name);
        QDir().mkpath(volume);
        EXPECT_TRUE(
            makeDeviceVolume(QFile::encodeName(volume).toStdString(), name.toStdString(), model));
        if (manual)
            setManual(volume);
        for (const ml::SourceInfo& s : service->sources())
            if (s.volumePath == QFileInfo(volume).absoluteFilePath())
                return s.persistentID;
        ADD_FAILURE() << "no source for " << name.toStdString();
        return {};
    }

    // Turns manual management on by the byte devlatch tests, creating the files first.
    static void setManual(const QString& volume,
                          const QString& control = QStringLiteral("iPod_Control")) {
        const QString folder = volume + QLatin1Char('/') + control + QStringLiteral("/iTunes");
        QFile plist(folder + QStringLiteral("/iTunesPrefs.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write("<plist><dict><key>iPodPrefs</key><data>\n\tAAAAAAAAAAAAAAAAAAAAAAAA\n</data></"
                    "dict></plist>\n");
    }

    QString volumeOf(const QString& sourceID) {
        for (const ml::SourceInfo& s : service->sources())
            if (s.persistentID == sourceID)
                return s.volumePath;
        return {};
    }

    // Every file in the device's music folders.
    static QStringList musicFiles(const QString& volume) {
        QStringList out;
        for (const QFileInfo& dir : QDir(volume + QStringLiteral("/iPod_Control/Music"))
                                        .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& f :
                 QDir(dir.absoluteFilePath()).entryList(QDir::Files | QDir::Hidden))
                out.append(dir.absoluteFilePath() + QLatin1Char('/') + f);
        return out;
    }

    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ml::PlaylistInfo playlistOfKind(const QString& source, const QString& kind) {
        auto lists = kind == ml::kLibraryPlaylistKind ? service->libraryPlaylists(source)
                                                      : service->userPlaylists(source);
        for (const ml::PlaylistInfo& p : lists.value.value_or(QList<ml::PlaylistInfo>()))
            if (p.specialKind == kind) {
                auto full = service->playlist(source, p.persistentID);
                return full ? *full.value : p;
            }
        ADD_FAILURE() << "no playlist of kind " << kind.toStdString();
        return {};
    }

    // A track looked up in one list by its ID must answer exactly what listing that list
    // answers, for every list of the source and every track it holds (IDs in either case).
    void expectLookupsMatchListings(const QString& source) {
        QList<ml::PlaylistInfo> lists = *service->libraryPlaylists(source).value;
        lists += *service->userPlaylists(source).value;
        const QList<ml::TrackInfo> all =
            playlistOfKind(source, ml::kLibraryPlaylistKind).fileTracks;
        ASSERT_FALSE(all.isEmpty());
        int held = 0;
        for (const ml::PlaylistInfo& list : lists) {
            const auto listed = service->playlist(source, list.persistentID);
            ASSERT_TRUE(listed);
            for (const ml::TrackInfo& track : all) {
                const auto it = std::find_if(
                    listed.value->fileTracks.begin(), listed.value->fileTracks.end(),
                    [&](const ml::TrackInfo& t) { return t.persistentID == track.persistentID; });
                const auto one = service->playlistTrack(source, list.persistentID.toLower(),
                                                        track.persistentID.toLower());
                ASSERT_EQ(bool(one), it != listed.value->fileTracks.end())
                    << list.name.toStdString() << " / " << track.name.toStdString();
                if (one) {
                    ++held;
                    EXPECT_EQ(one.value->location, it->location);
                    EXPECT_EQ(one.value->name, it->name);
                    EXPECT_EQ(one.value->kind, it->kind);
                }
            }
        }
        EXPECT_GE(held, all.size()); // the library list holds them all
        EXPECT_FALSE(service->playlistTrack(source, lists.front().persistentID,
                                            QStringLiteral("00000000000000AB")));
        EXPECT_FALSE(service->playlistTrack(source, QStringLiteral("00000000000000AB"),
                                            all.front().persistentID));
    }
};

} // namespace velmora::testing
