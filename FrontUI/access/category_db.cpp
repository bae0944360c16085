#include "FrontUI/access/category_db.h"
