// Adds the media files of a folder to a device through the service, over and over, flushing
// every few adds, until it is killed: the test kills it at random moments. "library" in place
// of the device volume adds to the library instead.
//   adder <home> <volumes folder> <device volume> <media folder>

#include "platform/medialibrary/media_library.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

namespace ml = velmora::medialibrary;

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    ml::MediaLibrary::Options options{QString::fromLocal8Bit(argv[1]),
                                      QString::fromLocal8Bit(argv[2]), std::chrono::milliseconds(0),
                                      nullptr};
    options.commitQuiet = std::chrono::milliseconds(15);
    options.commitLatest = std::chrono::milliseconds(60);
    ml::MediaLibrary service(options);
    service.launch();
    const QString volume = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    QString device;
    for (const ml::SourceInfo& s : service.sources())
        if (s.volumePath == volume)
            device = s.persistentID;
    if (QString::fromLocal8Bit(argv[3]) == QLatin1String("library"))
        device = service.libraryID();
    const QFileInfoList files = QDir(QString::fromLocal8Bit(argv[4])).entryInfoList(QDir::Files);
    if (device.isEmpty() || files.isEmpty())
        return 3;
    // Tells the test that the kills may begin.
    std::puts("adding");
    std::fflush(stdout);
    for (int n = 1;; ++n) {
        if (!service.addFile(device, {}, files[n % files.size()].absoluteFilePath()))
            return 4;
        if (n % 7 == 0 && !service.flush(device))
            return 5;
    }
}
