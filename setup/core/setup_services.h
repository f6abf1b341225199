// The real services of the script reader: placeholders and lookups from the setup strings, the
// setup's message box and the data module. The install engine adds its own (volume index, folder
// expansion, checksum list, picture loading) to the same object when it starts up.
#pragma once

#include "setup_object.h"

CSetupServices RealSetupServices();
