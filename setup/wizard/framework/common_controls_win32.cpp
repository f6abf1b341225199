/*
 * Fills one table of comctl32 calls on the first request and returns the same pointer from then
 * on. The initialiser of the local static runs once even with several threads, and it also keeps a
 * failure: a null result is not tried again.
 */
#include "common_controls.h"

#include "system_library.h"

namespace {

// F comes from the field, so nothing checks that the name and the field's signature belong
// together.
template <typename F>
bool Resolve(HMODULE module, const char* name, F& call) {
  call = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return call != nullptr;
}

}  // namespace

const CommonControls* LoadCommonControls() {
  static const CommonControls* const loaded = []() -> const CommonControls* {
    HMODULE module = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A Windows without the limited search takes the system folder's copy by its full path.
    if (!module) module = LoadSystemLibrary(L"comctl32.dll");
    if (!module) return nullptr;
    static CommonControls calls;
    // Stops at the first missing name; a partly filled table is not handed out.
    const bool complete = Resolve(module, "InitCommonControlsEx", calls.initCommonControlsEx) &&
                          Resolve(module, "CreatePropertySheetPageW", calls.createPropertySheetPage) &&
                          Resolve(module, "DestroyPropertySheetPage", calls.destroyPropertySheetPage) &&
                          Resolve(module, "PropertySheetW", calls.propertySheet) &&
                          Resolve(module, "SetWindowSubclass", calls.setWindowSubclass) &&
                          Resolve(module, "RemoveWindowSubclass", calls.removeWindowSubclass) &&
                          Resolve(module, "DefSubclassProc", calls.defSubclassProc);
    return complete ? &calls : nullptr;
  }();
  return loaded;
}
