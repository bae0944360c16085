#include "FrontUI/access/category_db.h"

namespace velmora::access {

// placeholder until the grouped views land
void CategoryDB::stopACSThread() {}

} // namespace velmora::access
