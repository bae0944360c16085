/*
 * Reads, checks, copies and writes files on a device volume. Every open for reading goes through
 * devicefile::open_checked with a size bound, and a failure's errno becomes a message naming the
 * path. Fd owns each descriptor, so every early return closes it. Writes never open the target:
 * they fill a temporary file in the same folder, sync it, let FileIo swap it in, then sync the
 * folder, and any failure removes the temporary file.
 */
#include "platform/medialibrary/volume_files.h"

#include "devicefile/devicefile.h"
#include "platform/foundation/files.h"
#include "platform/foundation/reason.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora::medialibrary {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString cannotRead(const QString& path, const char* why) {
    return QStringLiteral("cannot read \"%1\": %2").arg(path, QLatin1String(why));
}

// Owns one descriptor (-1 when none) and closes it on scope exit; copying is deleted, so no two
// owners close the same number.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Clears the field first so the destructor cannot close the number twice, and reports the
    // close result, which can carry a deferred write error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool readFully(int fd, char* out, qint64 size) {
    qint64 offset = 0;
    while (offset < size) {
        // pread at explicit offsets ignores the descriptor's position. Interrupted calls are
        // retried, while an error or an early end of file (a file that shrank after fstat) fails
        // the read.
        const ssize_t got = ::pread(fd, out + offset, static_cast<size_t>(size - offset), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        offset += got;
    }
    return true;
}

bool writeFully(int fd, const char* in, qint64 size) {
    while (size > 0) {
        // Short writes are resumed past what each call took, interrupted calls are retried, and a
        // call that writes nothing fails.
        const ssize_t put = ::write(fd, in, static_cast<size_t>(size));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        in += put;
        size -= put;
    }
    return true;
}

} // namespace

QString fileStamp(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return {};
    // The change time too: no writer can set it back, as a copy that keeps times sets the
    // modification time.
    return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}

Entry entryAt(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return Entry::missing;
    return S_ISREG(st.st_mode) ? Entry::regular : Entry::other;
}

bool removeScratchFile(const QString& path) {
    return entryAt(path) == Entry::regular && ::unlink(native(path).constData()) == 0;
}

bool folderInsideVolume(const QString& path, const QString& volume) {
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // volume or folder counts as outside.
    const QString root = QFileInfo(volume).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || folder.isEmpty())
        return false;
    // The slash keeps a sibling with a longer name out: with root /m/a, the folder /m/ab fails
    // while /m/a/b passes.
    return folder == root || folder.startsWith(root + QLatin1Char('/'));
}

Result<int> openVolumeFile(const QString& volume, const QString& path, qint64 maxSize) {
    using R = Result<int>;
    const int fd =
        devicefile::open_checked(native(volume).toStdString(), native(path).toStdString(), O_RDONLY,
                                 0, static_cast<uint64_t>(std::max<qint64>(maxSize, 0)), nullptr);
    if (fd >= 0)
        return R::of(fd);
    // errno from the failed open picks the message; any code not listed gets the general one.
    switch (errno) {
    case EACCES:
        return R::failure(cannotRead(path, "its folder lies outside the device"));
    case ELOOP:
        return R::failure(cannotRead(path, "it is a link"));
    case EINVAL:
    case EISDIR:
        return R::failure(cannotRead(path, "it is not a regular file"));
    case EFBIG:
        return R::failure(cannotRead(path, "it is far larger than such a file can be"));
    default:
        return R::failure(cannotRead(path, "cannot open it"));
    }
}

Result<QByteArray> readVolumeFile(const QString& volume, const QString& path, qint64 maxSize,
                                  qint64 head) {
    using R = Result<QByteArray>;
    const Result<int> opened = openVolumeFile(volume, path, maxSize);
    if (!opened)
        return R::failure(opened.error);
    Fd fd(*opened.value);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return R::failure(cannotRead(path, "it could not be read whole"));
    // The size comes from the opened descriptor, so it is that of the file actually read. A head
    // of 4,096 on a 100-byte file reads 100 bytes; a head of -1 reads the whole file.
    const qint64 size = head >= 0 ? std::min<qint64>(head, st.st_size) : st.st_size;
    QByteArray bytes(size, Qt::Uninitialized);
    if (!readFully(fd.get(), bytes.data(), size))
        return R::failure(cannotRead(path, "it could not be read whole"));
    return R::of(bytes);
}

Status checkVolumeFile(const QString& volume, const QString& path) {
    // The largest bound lets a media file of any size pass; the descriptor is closed at once.
    const Result<int> opened = openVolumeFile(volume, path, std::numeric_limits<qint64>::max());
    if (!opened)
        return Status::failure(opened.error);
    ::close(*opened.value);
    return {};
}

Status copyVolumeFile(const QString& volume, const QString& path, const QString& target) {
    const Result<int> opened = openVolumeFile(volume, path, std::numeric_limits<qint64>::max());
    if (!opened)
        return Status::failure(opened.error);
    Fd fd(*opened.value);
    // The cause, never the volume's path: a full or read-only disk, a name too long for it.
    if (!foundation::copyOpenFile(fd.get(), target))
        return Status::failure(foundation::reason::ofErrno(errno));
    return {};
}

Status writeVolumeFile(const QString& volume, const QString& path, const QByteArray& data,
                       FileIo& io) {
    const auto refused = [&](const char* why) {
        return Status::failure(
            QStringLiteral("cannot write \"%1\": %2").arg(path, QLatin1String(why)));
    };
    // Both checks run before anything is created; a missing target passes the second and is
    // created by the replace.
    if (!folderInsideVolume(path, volume))
        return refused("its folder lies outside the device");
    if (entryAt(path) == Entry::other)
        return refused("it is not a regular file");
    // mkstemp creates its file exclusively, so it never writes through a link.
    QByteArray temp = native(path) + ".new.XXXXXX";
    // mkostemp fills in the X's of temp itself, so afterwards temp holds the real name used by
    // unlink and decodeName.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return refused("cannot create a temporary file beside it");
    const QString tempPath = QFile::decodeName(temp);
    // The fsync puts the new bytes on disk before they replace the old file.
    if (!writeFully(fd.get(), data.constData(), data.size()) || ::fsync(fd.get()) != 0 ||
        !fd.close()) {
        ::unlink(temp.constData());
        return refused("the device took not all of it");
    }
    if (Status st = io.replace(tempPath, path); !st) {
        ::unlink(temp.constData());
        return st;
    }
    // The rename changes the folder, so the folder is synced too; a failure there is not reported.
    syncFolder(QFileInfo(path).absolutePath());
    return {};
}

bool isTemporaryOf(const QString& fileName, const QString& target) {
    // For target x.db, the names x.db.new and x.db.new.Ab3dEf match, while x.db.newer does not.
    const QString stem = target + QStringLiteral(".new");
    return fileName == stem || fileName.startsWith(stem + QLatin1Char('.'));
}

void syncFolder(const QString& folder) {
    Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

bool syncFile(const QString& path) {
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps the open from waiting on a pipe; the result
    // is true only when open, fsync and close all succeed.
    Fd fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0 && fd.close();
}

} // namespace velmora::medialibrary
