#include "platform/medialibrary/file_io.h"

#include "platform/foundation/files.h"
#include "platform/foundation/reason.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace velmora::medialibrary {

Status FileIo::copyFile(const QString& src, const QString& dst) {
    // The cause, not the paths: the copy's name is the volume's own, the user's file is named
    // where the failure is shown.
    if (!foundation::copyFileUnsynced(src, dst))
        return Status::failure(foundation::reason::ofErrno(errno));
    return {};
}

Status FileIo::writeAtomically(const QString& path, const QByteArray& data) {
    if (!foundation::writeFileAtomically(path, data))
        return Status::failure(QStringLiteral("cannot write \"%1\"").arg(path));
    return {};
}

Status FileIo::replace(const QString& from, const QString& to) {
    // The cause, not the temporary file: what the user could free or fix.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Status::failure(foundation::reason::ofErrno(errno));
    return {};
}

Status FileIo::remove(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Status::failure(QStringLiteral("cannot remove \"%1\": %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

bool isInsideFolder(const QString& path, const QString& folder) {
    return isInsideCanonicalFolder(path, QFileInfo(folder).canonicalFilePath());
}

bool isInsideCanonicalFolder(const QString& path, const QString& root) {
    const QString file = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || file.isEmpty())
        return false;
    return file.startsWith(root + QLatin1Char('/'));
}

} // namespace velmora::medialibrary
