#include "FrontUI/access/device_db.h"

namespace velmora::access {

// placeholder until the source lands
FileStubList DeviceDB::allFileBackup() const { return {}; }

} // namespace velmora::access
