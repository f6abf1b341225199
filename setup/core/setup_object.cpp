#include "setup_object.h"

namespace {
std::wstring& ProductNameStorage() {
    static std::wstring name;
    return name;
}
bool g_testVolumeLabel = true;
}  // namespace

CSetupObject::CSetupObject() = default;
CSetupObject::~CSetupObject() = default;

const std::wstring& SetupProductName() { return ProductNameStorage(); }
void SetSetupProductName(const std::wstring& name) { ProductNameStorage() = name; }
bool TestVolumeLabel() { return g_testVolumeLabel; }
void SetTestVolumeLabel(bool on) { g_testVolumeLabel = on; }
