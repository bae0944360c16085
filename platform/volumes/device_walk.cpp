#include "platform/volumes/device_walk.h"

#include <QFile>

#include <ftw.h>
#include <sys/stat.h>
#include <utility>

namespace velmora::volumes {

namespace {

// nftw passes no context of its own: the walk under way on this thread.
struct Walk {
    const std::function<void(const QString&, qint64)>* found = nullptr;
    qsizetype skip = 0;
};
thread_local Walk* current = nullptr;

int visit(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode))
        (*current->found)(QFile::decodeName(path).mid(current->skip),
                          static_cast<qint64>(st->st_size));
    return 0;
}

} // namespace

void forEachFileUnder(const QString& folder,
                      const std::function<void(const QString&, qint64)>& found) {
    QString start = folder;
    while (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    struct stat st {};
    if (start.isEmpty() || ::lstat(QFile::encodeName(start).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return;
    Walk walk{&found, start.size() + (start.endsWith(QLatin1Char('/')) ? 0 : 1)};
    Walk* outer = std::exchange(current, &walk);
    // FTW_PHYS: a link is reported as one, never followed; FTW_MOUNT: no other file system.
    ::nftw(QFile::encodeName(start).constData(), visit, 32, FTW_PHYS | FTW_MOUNT);
    current = outer;
}

} // namespace velmora::volumes
