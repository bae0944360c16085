/*
 * Decides whether a media file is copy-protected. isDRMFile first filters by existence and MPEG-4
 * extension, then asks the media library for protected sample entries. Only when that finds none
 * does it fall back to the byte-marker test of IsDMCBBCMP4File, and a marker hit counts only if
 * isReadableMediaFile also accepts the file.
 */
#include "FrontUI/access/protected_files.h"

#include "platform/foundation/files.h"
#include "platform/foundation/paths.h"
#include "platform/media/media_info.h"
#include "platform/medialibrary/media_file.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace velmora::access {

bool isDRMFile(const QString& path) {
    if (!foundation::fileExists(path))
        return false;
    static const QStringList mpeg4 = {QStringLiteral("m4a"), QStringLiteral("m4b"),
                                      QStringLiteral("m4p"), QStringLiteral("mp4"),
                                      QStringLiteral("m4v")};
    // The extension is lower-cased before the comparison, so "Song.M4A" passes this step.
    if (!mpeg4.contains(foundation::pathExtension(path).toLower()))
        return false;
    if (medialibrary::hasProtectedSampleEntry(path))
        return true;
    if (!IsDMCBBCMP4File(path.toUtf8().constData()))
        return false;
    // Bytes no media reader can make sense of say nothing about protection.
    return isReadableMediaFile(path);
}

bool isReadableMediaFile(const QString& path) {
    return media::isCompleteMediaFile(path.toStdString());
}

bool IsDMCBBCMP4File(const char* utf8Path) {
    if (!utf8Path)
        return false;
    const char* dot = std::strrchr(utf8Path, '.');
    // The comparison is case-sensitive, so a lower-case ".mp4" name answers no here even though
    // isDRMFile accepted its extension.
    if (!dot || std::strncmp(dot + 1, "MP4", 3) != 0)
        return false;
    const int fd = foundation::openRegularFile(QString::fromUtf8(utf8Path));
    if (fd < 0)
        return false;
    constexpr off_t kOffset = 100;
    constexpr int kLength = 900;
    QByteArray block(kLength, '\0');
    ssize_t got = 0;
    // pread may return fewer bytes than asked, so the loop keeps reading at the advancing offset.
    // It retries on EINTR and stops on end of file or any other error.
    while (got < kLength) {
        const ssize_t n = ::pread(fd, block.data() + got, size_t(kLength - got), kOffset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // A file shorter than 1000 bytes ends the loop with fewer than 900 bytes and answers no.
    if (got != kLength)
        return false;
    // Any "ps" after any "key" is a "ps" after the first one.
    const qsizetype key = block.indexOf("key");
    // The "ps" search starts just past "key", so overlapping text does not count: in "keyps" the
    // "ps" sits at key+3 and matches, while "keps" has no "key" at all.
    return key >= 0 && block.indexOf("ps", key + 3) >= 0;
}

} // namespace velmora::access
