/*
 * File operations over Qt and POSIX calls, reporting failure by return value and errno. A copied
 * file goes to a hidden name beside the target, created exclusively. It is filled by
 * copy_file_range or a read loop, optionally synced, given the source's mode and renamed into
 * place; a folder is built in a hidden temporary folder and renamed whole. Moves rename, falling
 * back to copy-and-remove across file systems. Trashing follows the freedesktop layout, choosing
 * the home trash or one at the top of the item's file system. Reads go through openRegularFile,
 * which refuses non-regular and oversized files before reading.
 */
#include "platform/foundation/files.h"

#include "platform/foundation/paths.h"

#include "devicefile/devicefile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora::foundation {

// QFileInfo::exists follows links, so a dangling link is caught only by isSymLink.
bool existsNoFollow(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Rename that refuses to replace an existing target.
bool renameNoReplace(const QString& from, const QString& to) {
    return devicefile::rename_new(native(from).toStdString(), native(to).toStdString());
}

bool place(const QString& from, const QString& to, bool overwrite) {
    if (overwrite) {
        // std::rename replaces an existing target in one step; with overwrite off, renameNoReplace
        // refuses instead.
        return std::rename(native(from).constData(), native(to).constData()) == 0;
    }
    return renameNoReplace(from, to);
}

// The kernel copies between the two descriptors when it can (as cp does), without a trip
// through our buffers; a file system that cannot gets the plain loop.
bool copyContents(QFile& source, QFile& target) {
    bool started = false;
    for (;;) {
        // Null offsets use and advance each descriptor's own file position; each call asks for up
        // to 1 GiB (1 << 30).
        const ssize_t n = ::copy_file_range(source.handle(), nullptr, target.handle(), nullptr,
                                            size_t(1) << 30, 0);
        if (n > 0) {
            started = true;
            continue;
        }
        if (n == 0) {
            // Nothing at all may also be a file whose size the kernel does not know (as in
            // /proc): the loop reads what there is.
            if (started) {
                return true;
            }
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        // These errors mean the kernel cannot copy between this pair, so the plain loop takes
        // over, but only when nothing was copied yet; a failure after bytes went across is final.
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                                 errno == EINVAL || errno == EBADF;
        if (started || !unsupported) {
            return false;
        }
        break;
    }
    // A 64 KiB buffer on the stack.
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (target.write(buffer, n) != n) {
            return false;
        }
    }
}

// A hidden name beside the target that nothing holds yet (".name.XXXXXX", as a resumed transfer
// finds an interrupted copy again), made by a plain exclusive create: an unnamed temporary file
// costs the file system about half a millisecond more per file.
int createHiddenBeside(const QString& to, QString* name) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QString folder = deletingLastPathComponent(to);
    const QString hidden = QLatin1Char('.') + lastPathComponent(to);
    // Up to 100 random names are tried; any error other than EEXIST stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString letters = QStringLiteral(".");
        for (int i = 0; i < 6; ++i) {
            letters += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        }
        // A name as long as a name may be still has room for its temporary's.
        const QString candidate = appendingPathComponent(folder, fittedName(hidden, letters));
        // O_EXCL with O_NOFOLLOW never opens an existing file or link at the name, only prompts
        // another try; 0600 holds until the source's mode is set after copying.
        const int fd = ::open(native(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool copyOpenFileTo(QFile& source, const QString& to, bool overwrite, bool sync = true) {
    // The source's mode is read first, so the copy gets its permission bits.
    struct stat st {};
    if (::fstat(source.handle(), &st) != 0) {
        return false;
    }
    QString tempName;
    const int fd = createHiddenBeside(to, &tempName);
    if (fd < 0) {
        return false;
    }
    QFile temp;
    // AutoCloseHandle hands fd to temp; when that open fails, the descriptor is closed by hand
    // instead.
    bool ok = temp.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    if (!ok) {
        ::close(fd);
    }
    // Contents, then Qt's buffer flushed, then fsync (skipped when sync is false), then the mode;
    // the first failure stops the rest. The mask keeps the permission, setuid, setgid and sticky
    // bits and drops the file-type bits.
    ok = ok && copyContents(source, temp) && temp.flush() && (!sync || ::fsync(fd) == 0) &&
         devicefile::set_mode_where_kept(fd, st.st_mode & 07777);
    temp.close();
    ok = ok && place(tempName, to, overwrite);
    if (!ok) {
        // errno is saved around the unlink, so the caller sees the cause of the failure and not
        // unlink's result.
        const int saved = errno;
        ::unlink(native(tempName).constData());
        errno = saved;
    }
    return ok;
}

bool copyFileTo(const QString& from, const QString& to, bool overwrite) {
    QFile source(from);
    return source.open(QIODevice::ReadOnly) && copyOpenFileTo(source, to, overwrite);
}

bool copyTreeInto(const QString& from, const QString& to) {
    // mkdir rather than mkpath: it fails when the target already exists, so a copy never merges
    // into a folder, and the parent must exist.
    if (!QDir().mkdir(to)) {
        return false;
    }
    const QStringList names = contentsOfDirectory(from);
    for (const QString& name : names) {
        const QString src = appendingPathComponent(from, name);
        const QString dst = appendingPathComponent(to, name);
        const QFileInfo info(src);
        // A link, even one to a folder, goes to copyFileTo rather than being walked into.
        const bool ok = info.isDir() && !info.isSymLink() ? copyTreeInto(src, dst)
                                                          : copyFileTo(src, dst, false);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool copyFolderTo(const QString& from, const QString& to, bool overwrite) {
    // The staging folder lies beside the target (".Albums.XXXXXX" for Albums), so the final rename
    // stays on one file system.
    QTemporaryDir temp(appendingPathComponent(
        deletingLastPathComponent(to), QStringLiteral(".%1.XXXXXX").arg(lastPathComponent(to))));
    if (!temp.isValid()) {
        return false;
    }
    const QString staged = appendingPathComponent(temp.path(), lastPathComponent(to));
    if (!copyTreeInto(from, staged)) {
        // Returning destroys temp, and QTemporaryDir removes the partial copy with it.
        return false;
    }
    // The old target is removed only after the whole copy is staged.
    if (overwrite && existsNoFollow(to) && !removeItem(to)) {
        return false;
    }
    // Once staged is renamed out, temp's destructor removes only the empty temporary folder.
    return renameNoReplace(staged, to);
}

} // namespace

bool fileExists(const QString& path) {
    // Links are followed: a dangling link gives false here, unlike existsNoFollow.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool isDirectory(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool isWritable(const QString& path) {
    return !path.isEmpty() && ::access(native(path).constData(), W_OK) == 0;
}

bool createDirectory(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    // mkpath also succeeds when the path is already a folder; isDirectory confirms that a folder
    // stands there at the end.
    return QDir().mkpath(path) && isDirectory(path);
}

bool copyItem(const QString& from, const QString& to, bool overwrite) {
    if (from.isEmpty() || to.isEmpty() || !existsNoFollow(from)) {
        return false;
    }
    if (!overwrite && existsNoFollow(to)) {
        return false;
    }
    // Only a target that exists can be the source under another name.
    if (existsNoFollow(to) &&
        QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()) {
        return false;
    }
    const QFileInfo info(from);
    // Only a real folder is copied as a tree; a link to a folder is copied through copyFileTo.
    if (info.isDir() && !info.isSymLink()) {
        return copyFolderTo(from, to, overwrite);
    }
    return copyFileTo(from, to, overwrite);
}

bool copyFileUnsynced(const QString& from, const QString& to) {
    // Only a regular source and a free target are accepted; the last argument turns the fsync off.
    if (from.isEmpty() || to.isEmpty() || existsNoFollow(to) || !QFileInfo(from).isFile()) {
        return false;
    }
    QFile source(from);
    return source.open(QIODevice::ReadOnly) && copyOpenFileTo(source, to, false, false);
}

bool copyOpenFile(int fd, const QString& to) {
    QFile source;
    // DontCloseHandle leaves the caller's descriptor open; copying starts at its current offset
    // and moves it onward.
    if (fd < 0 || to.isEmpty() || existsNoFollow(to) ||
        !source.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return false;
    }
    return copyOpenFileTo(source, to, false);
}

bool moveItem(const QString& from, const QString& to, bool overwrite) {
    if (from.isEmpty() || to.isEmpty() || !existsNoFollow(from)) {
        return false;
    }
    if (place(from, to, overwrite)) {
        return true;
    }
    // Only EXDEV (another file system) falls back; any other rename failure ends the move.
    if (errno != EXDEV) {
        return false;
    }
    // The source is removed only after the copy succeeded, so a failed copy leaves it where it
    // was.
    return copyItem(from, to, overwrite) && removeItem(from);
}

bool removeItem(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !existsNoFollow(path)) {
        return false;
    }
    // A link to a folder is removed as a link, never followed into.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

namespace {

dev_t deviceOf(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The highest folder above the path on the same file system.
QString mountTop(const QString& absolute) {
    const dev_t dev = deviceOf(absolute);
    QString top = absolute;
    for (;;) {
        const QString up = deletingLastPathComponent(top);
        // up equals top once "/" is reached. Example: /media/usb/a with the stick mounted at
        // /media/usb climbs to /media/usb, whose parent /media lies on another device, so
        // /media/usb is returned.
        if (up == top || deviceOf(up) != dev) {
            return top;
        }
        top = up;
    }
}

bool ensurePrivateFolder(const QString& path) {
    // An existing folder is left as it is; a newly made one gets owner-only 0700 on its last
    // component.
    if (isDirectory(path)) {
        return true;
    }
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

// Puts the item into one trash folder: the information file is claimed first (exclusive
// creation picks a free name), then the item is renamed beside it.
bool trashInto(const QString& trash, const QString& absolute, const QString& recordedPath) {
    const QString files = appendingPathComponent(trash, QStringLiteral("files"));
    const QString info = appendingPathComponent(trash, QStringLiteral("info"));
    if (!ensurePrivateFolder(files) || !ensurePrivateFolder(info)) {
        return false;
    }
    const QString base = lastPathComponent(absolute);
    // The path is percent-encoded with '/' kept; the date is local time in ISO form.
    const QByteArray record =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recordedPath, "/") +
        "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
    // Names run base, base.1, base.2 and so on, so a second "song.mp3" in the trash becomes
    // "song.mp3.1".
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? base : QStringLiteral("%1.%2").arg(base).arg(n);
        const QString infoPath = appendingPathComponent(info, name + QStringLiteral(".trashinfo"));
        // Exclusive creation claims the information name; EEXIST moves on to the next number.
        const int fd = ::open(native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        const bool written =
            ::write(fd, record.constData(), size_t(record.size())) == ssize_t(record.size());
        ::close(fd);
        // A files entry of the same name without an information file also blocks the name: the
        // rename fails with EEXIST and the next number is tried.
        if (written && renameNoReplace(absolute, appendingPathComponent(files, name))) {
            return true;
        }
        ::unlink(native(infoPath).constData());
        // Any other failure gives up after removing the claimed information file.
        if (!written || errno != EEXIST) {
            return false;
        }
    }
    return false;
}

} // namespace

bool moveToTrash(const QString& path) {
    if (path.isEmpty() || !existsNoFollow(path)) {
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, like an unset one.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    const QString homeTrash = appendingPathComponent(dataHome, QStringLiteral("Trash"));
    // The result is not checked: a home trash that cannot be made has no device, so the item goes
    // to its volume's trash instead.
    ensurePrivateFolder(homeTrash);
    if (deviceOf(homeTrash) == deviceOf(absolute)) {
        return trashInto(homeTrash, absolute, absolute);
    }
    // Another volume: its own trash at the top, paths recorded relative to that top.
    const QString top = mountTop(absolute);
    // Named by the numeric user id, e.g. ".Trash-1000".
    const QString trash = appendingPathComponent(top, QStringLiteral(".Trash-%1").arg(::getuid()));
    // Example: /media/usb/a/b under top /media/usb is recorded as "a/b".
    QString relative = absolute.mid(top.size());
    while (relative.startsWith(u'/')) {
        relative.remove(0, 1);
    }
    return trashInto(trash, absolute, relative);
}

QStringList contentsOfDirectory(const QString& path) {
    if (!isDirectory(path)) {
        return {};
    }
    // Hidden and system entries are included, "." and ".." left out, sorted by name.
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList subpathsOfDirectory(const QString& path) {
    QStringList out;
    if (!isDirectory(path)) {
        return out;
    }
    const QDir base(path);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out.append(base.relativeFilePath(it.next()));
    }
    // Sorted afterwards, since the iteration follows the file system's own order.
    out.sort();
    return out;
}

namespace {

std::optional<struct statvfs> fileSystemOf(const QString& path) {
    struct statvfs st {};
    if (path.isEmpty() || ::statvfs(native(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

} // namespace

std::optional<std::uint64_t> freeSpace(const QString& path) {
    const auto st = fileSystemOf(path);
    if (!st) {
        return std::nullopt;
    }
    // f_bavail counts the blocks open to unprivileged users, and f_frsize is the block size in
    // bytes; the product is widened to 64 bits before multiplying.
    return std::uint64_t(st->f_bavail) * st->f_frsize;
}

std::optional<std::uint64_t> totalSpace(const QString& path) {
    const auto st = fileSystemOf(path);
    if (!st) {
        return std::nullopt;
    }
    return std::uint64_t(st->f_blocks) * st->f_frsize;
}

std::optional<QByteArray> readFile(const QString& path) {
    // Capped at kConfigurationFileCap (256 MiB).
    return readConfigurationFile(path);
}

int openRegularFile(const QString& path, qint64 cap) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0) {
        refusal = errno;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = EINVAL;
    } else if (cap >= 0 && st.st_size > cap) {
        refusal = EFBIG;
    }
    if (refusal != 0) {
        ::close(fd);
        // errno is set after close, so close cannot overwrite the reason.
        errno = refusal;
        return -1;
    }
    // Reads of a regular file never block on the flag; clearing it keeps callers' reads plain.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 cap, QString* error) {
    const auto fail = [&](int code) -> std::optional<QByteArray> {
        // EINVAL and EFBIG get their own text, and any other code gets strerror's text.
        if (error) {
            *error = code == EINVAL  ? QStringLiteral("not a regular file")
                     : code == EFBIG ? QStringLiteral("file too large")
                                     : QString::fromLocal8Bit(std::strerror(code));
        }
        return std::nullopt;
    };
    const int fd = openRegularFile(path, cap);
    if (fd < 0) {
        return fail(errno);
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0) {
            break;
        }
        // The file may have grown since it was measured.
        if (cap >= 0 && data.size() + got > cap) {
            ::close(fd);
            return fail(EFBIG);
        }
        data.append(buffer, got);
    }
    ::close(fd);
    return data;
}

std::optional<QByteArray> readConfigurationFile(const QString& path, QString* error) {
    return readRegularFile(path, kConfigurationFileCap, error);
}

bool writeFileAtomically(const QString& path, const QByteArray& data) {
    // QSaveFile writes to a temporary file and commit renames it over the target; cancelWriting
    // discards the temporary.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace velmora::foundation
