#pragma once

// The ID a plugged device volume goes by, decided here for every layer that names a device: the
// ID its database holds, unless that is 0 (every GNUpod player) or another plugged volume goes
// by it already (two volumes restored from one image); then an ID made from the volume's name
// and the database's ID, the same at every plug of that volume. Nothing is written to the
// device, so a device with an ID of its own keeps it and the records kept under it stay valid.

#include <QString>

namespace velmora::medialibrary {

// Safe from any thread; the same volume asked again answers the same while it stays plugged.
quint64 deviceSourceID(const QString& volume, quint64 databaseID);

} // namespace velmora::medialibrary
