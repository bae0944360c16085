#include "FrontUI/access/category_db.h"

namespace velmora::access {

// placeholder until the Photos category lands
void CategoryDB::reloadPhotos2() {}

} // namespace velmora::access
