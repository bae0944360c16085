/*
 * Packs a book folder into an EPUB archive with libzip. The "mimetype" entry goes first and
 * stored, taken from the folder's own file or from a constant. The other regular files follow
 * deflated, in sorted relative-path order. The archive is then closed and reopened read-only with
 * consistency checks to confirm its entry count and first entry; on any failure the archive file
 * is removed.
 */
#include "FrontUI/transfer/book_packer.h"

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace velmora::transfer {

namespace {

// Written as the mimetype when the folder has no regular file of that name.
const QByteArray kMimeType = "application/epub+zip";

// The files below the folder, relative and sorted; links and what they point at are left out.
QStringList bookFiles(const QString& folder) {
    QStringList out;
    QDirIterator it(
        folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isFile() && !info.isSymLink())
            out.append(root.relativeFilePath(info.filePath()));
    }
    out.sort();
    // Only the top-level "mimetype" is dropped, because it was already added first; a nested
    // "sub/mimetype" stays in the list.
    out.removeAll(QStringLiteral("mimetype"));
    return out;
}

bool addFile(zip_t* zip, const QString& path, const QString& name, zip_int32_t method) {
    // Start 0 and length -1 take the whole file; libzip reads it when the archive is closed.
    zip_source_t* source = zip_source_file(zip, QFile::encodeName(path).constData(), 0, -1);
    if (!source)
        return false;
    const zip_int64_t index =
        zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // A source that could not be added still belongs to the caller and is freed here; once added,
    // the archive owns it.
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    // Compression is set on the index zip_file_add returned.
    return zip_set_file_compression(zip, zip_uint64_t(index), method, 0) == 0;
}

// The archive opens cleanly, holds the expected entries and starts with a stored "mimetype".
bool checked(const QString& archive, zip_int64_t entries) {
    int error = 0;
    zip_t* zip =
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return false;
    zip_stat_t first;
    zip_stat_init(&first);
    // Example: a folder with three files besides mimetype gives 4 expected entries, and entry 0
    // must be "mimetype" with no compression.
    const bool ok = zip_get_num_entries(zip, 0) == entries &&
                    zip_stat_index(zip, 0, 0, &first) == 0 &&
                    QByteArray(first.name) == "mimetype" && first.comp_method == ZIP_CM_STORE;
    zip_discard(zip);
    return ok;
}

} // namespace

bool packBookFolder(const QString& folder, const QString& archive) {
    // Refuses a missing folder or an archive that already exists; ZIP_EXCL below refuses it again
    // at open.
    if (!foundation::isDirectory(folder) || foundation::fileExists(archive))
        return false;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip)
        return false;
    const QString mimePath = folder + QStringLiteral("/mimetype");
    bool ok = true;
    if (QFileInfo(mimePath).isFile() && !QFileInfo(mimePath).isSymLink()) {
        ok = addFile(zip, mimePath, QStringLiteral("mimetype"), ZIP_CM_STORE);
    } else {
        zip_source_t* source =
            zip_source_buffer(zip, kMimeType.constData(), zip_uint64_t(kMimeType.size()), 0);
        const zip_int64_t index = source ? zip_file_add(zip, "mimetype", source, 0) : -1;
        if (index < 0 && source)
            zip_source_free(source);
        // An index of 0 confirms that mimetype became the first entry.
        ok = index == 0 && zip_set_file_compression(zip, 0, ZIP_CM_STORE, 0) == 0;
    }
    const QStringList files = bookFiles(folder);
    for (const QString& name : files)
        ok = ok && addFile(zip, folder + QLatin1Char('/') + name, name, ZIP_CM_DEFLATE);
    // zip_close writes to a temporary file and renames it, so a failure leaves nothing behind.
    if (!ok || zip_close(zip) != 0) {
        // The error text is read from the handle before zip_discard frees it.
        foundation::logMessage(QStringLiteral("cannot pack the book %1: %2")
                                   .arg(folder, QString::fromUtf8(zip_strerror(zip))));
        zip_discard(zip);
        QFile::remove(archive);
        return false;
    }
    // The expected count is the listed files plus the mimetype entry.
    if (!checked(archive, files.size() + 1)) {
        QFile::remove(archive);
        return false;
    }
    return true;
}

} // namespace velmora::transfer
