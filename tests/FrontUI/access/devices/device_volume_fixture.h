#pragma once
// Device volumes in a temporary volumes folder (VELMORA_VOLUMES): built aside, then moved in
// whole, the way a mount makes a volume appear at once.

#include "fixtures/photo_db.h"
#include "fixtures/track_db.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

namespace velmora::testing {

struct DeviceVolumeContent {
    fixtures::TrackDbContent trackDb;
    // "iTunes_Control" for the newer devices (compressed database), else "iPod_Control".
    bool newer = false;
    // Raw bytes of the database instead of one made from trackDb.
    std::optional<QByteArray> rawDatabase;
    std::optional<QByteArray> serialFile;
    std::optional<QByteArray> infoIni;
    // Written with an empty thumbnail folder beside it when given.
    std::optional<fixtures::PhotoDbContent> photoDb;
    // Called with the volume's folder before it is placed, for entries bytes cannot describe
    // (pipes, links, sparse files).
    std::function<void(const QString& volume)> prepare;
};

class VolumesFolder {
public:
    VolumesFolder() : env_("VELMORA_VOLUMES", root_.file("Volumes")) {
        QDir().mkpath(root_.file("Volumes"));
        QDir().mkpath(root_.file("staging"));
    }

    QString path() const { return root_.file("Volumes"); }
    QString volume(const QString& name) const { return path() + u'/' + name; }

    static void write(const QString& path, const QByteArray& bytes) { writeFile(path, bytes); }

    // Builds the device volume and places it in the volumes folder; answers its path.
    QString mount(const QString& name, const DeviceVolumeContent& content) const {
        const QString staged = root_.file("staging/") + name;
        QByteArray database;
        if (content.rawDatabase) {
            database = *content.rawDatabase;
        } else {
            std::vector<uint8_t> bytes = fixtures::make_track_db(content.trackDb);
            if (content.newer) {
                bytes = fixtures::compress_track_db(bytes);
            }
            database = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size()));
        }
        write(staged + (content.newer ? "/iTunes_Control/iTunes/iTunesCDB"
                                      : "/iPod_Control/iTunes/iTunesDB"),
              database);
        if (content.serialFile) {
            write(staged + "/serial_number.txt", *content.serialFile);
        }
        if (content.infoIni) {
            write(staged + "/info.ini", *content.infoIni);
        }
        if (content.photoDb) {
            const std::vector<uint8_t> photos = fixtures::photo_database(*content.photoDb);
            write(staged + "/Photos/Photo Database",
                  QByteArray(reinterpret_cast<const char*>(photos.data()),
                             static_cast<qsizetype>(photos.size())));
            QDir().mkpath(staged + "/Photos/Thumbs");
        }
        if (content.prepare) {
            content.prepare(staged);
        }
        if (!QDir().rename(staged, volume(name))) {
            qFatal("cannot place %s", qPrintable(name));
        }
        return volume(name);
    }

    // Takes the volume away, as an unmount does.
    bool unmount(const QString& name) const { return QDir(volume(name)).removeRecursively(); }

private:
    TempFolder root_;
    ScopedEnv env_;
};

inline DeviceVolumeContent deviceWithId(quint64 libraryId, const std::string& name = "Player") {
    DeviceVolumeContent content;
    content.trackDb.library_id = libraryId;
    content.trackDb.device_name = name;
    return content;
}

} // namespace velmora::testing
