#include "FrontUI/access/player_registry.h"
