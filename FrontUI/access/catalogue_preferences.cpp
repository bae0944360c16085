#include "FrontUI/access/catalogue_preferences.h"
