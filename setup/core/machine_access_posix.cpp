#include "machine_access.h"

// Portable builds install nothing; only an override can say no.
bool CanInstallForMachine() {
    const MachineAccessOverride& check = MachineAccessOverrideSlot();
    return check ? check() : true;
}
