#include "FrontUI/access/device_db.h"
