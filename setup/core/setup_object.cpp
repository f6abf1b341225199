/*
 * Keeps the process-wide volume-label switch, on by default, beside the configuration's
 * constructor and destructor.
 */
#include "setup_object.h"

namespace {
bool g_testVolumeLabel = true;
}  // namespace

CSetupObject::CSetupObject() = default;
CSetupObject::~CSetupObject() = default;

bool TestVolumeLabel() { return g_testVolumeLabel; }
void SetTestVolumeLabel(bool on) { g_testVolumeLabel = on; }
