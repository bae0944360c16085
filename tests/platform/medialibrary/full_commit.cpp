// Stages the media files of a folder on a device whose volume is a small file system of its
// own, fills what room is left, then commits, and prints what the commit answered. Run in a
// user and mount namespace of its own (unshare -rm): it mounts the file system itself.
//   full_commit <home> <volumes folder> <device volume> <media folder>

#include "platform/medialibrary/media_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <cstdio>

#include <sys/mount.h>

namespace ml = velmora::medialibrary;

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const QString volume = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    // The device as made, moved onto a file system of 8 MiB.
    const QString made = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/device-as-made");
    if (!QDir().rename(volume, made) || !QDir().mkpath(volume) ||
        ::mount("tmpfs", argv[3], "tmpfs", 0, "size=8m") != 0 ||
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-a"), made + QStringLiteral("/."), volume}) != 0)
        return 3;
    ml::MediaLibrary::Options options{QString::fromLocal8Bit(argv[1]),
                                      QString::fromLocal8Bit(argv[2]), std::chrono::milliseconds(0),
                                      nullptr};
    // Nothing is committed before the flush below.
    options.commitQuiet = std::chrono::hours(1);
    options.commitLatest = std::chrono::hours(1);
    ml::MediaLibrary service(options);
    service.launch();
    QString device;
    for (const ml::SourceInfo& s : service.sources())
        if (s.volumePath == volume)
            device = s.persistentID;
    if (device.isEmpty())
        return 4;
    for (const QFileInfo& file : QDir(QString::fromLocal8Bit(argv[4])).entryInfoList(QDir::Files))
        if (!service.addFile(device, {}, file.absoluteFilePath()))
            return 5;
    QFile filler(volume + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "no filler: %s\n", qPrintable(filler.errorString()));
        return 6;
    }
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    const ml::Status st = service.flush(device);
    std::printf("%s\n", st ? "committed" : qPrintable(st.error));
    return 0;
}
