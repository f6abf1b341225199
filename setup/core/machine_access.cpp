/*
 * Holds the one process-wide override of the write-access test; swapping it returns the old one
 * for restoring later.
 */
#include "machine_access.h"

MachineAccessOverride& MachineAccessOverrideSlot() {
    static MachineAccessOverride check;
    return check;
}

MachineAccessOverride SetMachineAccessOverride(MachineAccessOverride check) {
    MachineAccessOverride previous = std::move(MachineAccessOverrideSlot());
    MachineAccessOverrideSlot() = std::move(check);
    return previous;
}
