#pragma once

// The service's file writes, through one seam: the tests replace it to make a copy or a
// database write fail part-way. Every write that a user could lose goes to a temporary file
// beside its target and is renamed into place.

#include "platform/medialibrary/types.h"

#include <QByteArray>
#include <QString>

namespace velmora::medialibrary {

class FileIo {
public:
    virtual ~FileIo() = default;

    // Copies src to dst, which must not exist yet. The copy is not synced: the caller makes it
    // durable (syncFile) before anything lists it.
    virtual Status copyFile(const QString& src, const QString& dst);
    // Replaces (or creates) path with data; a failure leaves the previous file whole.
    virtual Status writeAtomically(const QString& path, const QByteArray& data);
    // Moves a finished temporary file over its target.
    virtual Status replace(const QString& from, const QString& to);
    // Removes a file; a link goes itself, never what it points to.
    virtual Status remove(const QString& path);
};

// True when path, with every link resolved, lies strictly inside folder.
bool isInsideFolder(const QString& path, const QString& folder);
// The same for many paths of one folder, resolved once by the caller (canonicalFilePath).
bool isInsideCanonicalFolder(const QString& path, const QString& canonicalFolder);

} // namespace velmora::medialibrary
