#pragma once

// Packs a book kept on the device as a folder into one EPUB file, in-process.

#include <QString>

namespace velmora::transfer {

// Writes archive (which must not exist) from the folder: "mimetype" first and stored, then
// every file below the folder, deflated, by its path relative to the folder; links are not
// followed. The archive is read back before it counts as made. On failure nothing is left at
// archive and the answer is NO.
bool packBookFolder(const QString& folder, const QString& archive);

} // namespace velmora::transfer
