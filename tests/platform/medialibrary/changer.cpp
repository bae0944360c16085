// Deletes and renames tracks of a device through the service in batches, over and over, until
// it is killed: the test kills it at random moments. Before each batch it notes what the batch
// changes, after it whether the batch reached the device, each note made durable at once.
//   changer <home> <volumes folder> <device volume> <journal>
// Journal lines: "B <n> D <id>" (a delete), "B <n> E <id> <name>" (a rename), then "W <n>"
// (written) or "F <n>" (reported as not written).

#include "platform/medialibrary/media_library.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace ml = velmora::medialibrary;

namespace {

void note(std::FILE* journal, const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), journal);
    std::fflush(journal);
    ::fsync(::fileno(journal));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    ml::MediaLibrary::Options options{QString::fromLocal8Bit(argv[1]),
                                      QString::fromLocal8Bit(argv[2]), std::chrono::milliseconds(0),
                                      nullptr};
    ml::MediaLibrary service(options);
    service.launch();
    const QString volume = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    QString device;
    for (const ml::SourceInfo& s : service.sources())
        if (s.volumePath == volume)
            device = s.persistentID;
    std::FILE* journal = std::fopen(argv[4], "a");
    if (device.isEmpty() || !journal)
        return 3;
    const auto libraries = service.libraryPlaylists(device);
    if (!libraries || libraries.value->isEmpty())
        return 4;
    const QString library = libraries.value->first().persistentID;
    const auto listed = service.playlist(device, library);
    if (!listed)
        return 5;
    QStringList pool;
    for (const ml::TrackInfo& t : listed.value->fileTracks)
        pool.append(t.persistentID);
    std::mt19937 random(std::random_device{}());
    std::puts("changing");
    std::fflush(stdout);
    for (int n = 1; pool.size() > 4; ++n) {
        const bool deletes = random() % 3 == 0;
        const int count = 1 + int(random() % 3);
        QStringList chosen;
        while (chosen.size() < count) {
            const QString id = pool[int(random() % pool.size())];
            if (!chosen.contains(id))
                chosen.append(id);
        }
        for (const QString& id : chosen)
            note(journal, deletes ? QStringLiteral("B %1 D %2").arg(n).arg(id)
                                  : QStringLiteral("B %1 E %2 R%1-%2").arg(n).arg(id));
        ml::MediaLibrary::WriteBatch batch;
        bool taken = true;
        for (const QString& id : chosen) {
            if (deletes) {
                taken = service.removeTrack(device, library, id) && taken;
                pool.removeAll(id);
            } else {
                ml::TrackFields edit;
                edit.name = QStringLiteral("R%1-%2").arg(n).arg(id);
                taken = service.modifyTrack(device, id, edit) && taken;
            }
        }
        const bool written = bool(batch.finish()) && taken;
        note(journal, QStringLiteral("%1 %2").arg(written ? "W" : "F").arg(n));
    }
    return 0;
}
