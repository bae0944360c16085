#include "FrontUI/access/my_alert.h"
