#include "FrontUI/access/device_mgr.h"
