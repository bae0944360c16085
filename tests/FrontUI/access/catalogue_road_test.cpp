#include "catalogue_fixture.h"
