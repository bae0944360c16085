#include "FrontUI/access/album_stub.h"
