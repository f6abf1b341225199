// The product name for programs that do not link the setup configuration (which defines the same
// pair, linked first). Kept alone in this file so that only an otherwise unresolved reference
// pulls it in.
#include "setup_strings.h"

namespace {
std::wstring& ProductNameStorage() {
  static std::wstring name;
  return name;
}
}  // namespace

const std::wstring& SetupProductName() { return ProductNameStorage(); }
void SetSetupProductName(const std::wstring& name) { ProductNameStorage() = name; }
