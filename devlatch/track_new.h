#pragma once

// Include this after every standard header. TRACK_NEW is a macro of its own name rather
// than a redefinition of new, so no placement new inside a library header is touched.
#include "devlatch/mem_record.h"

#define TRACK_NEW new (__FILE__, __LINE__)
