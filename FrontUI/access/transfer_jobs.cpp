#include "FrontUI/access/category_db.h"
#include "FrontUI/access/device_db.h"
