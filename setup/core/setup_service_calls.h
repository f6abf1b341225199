// Calls into CSetupServices with the neutral behaviour of an empty member. Internal to the reader.
#pragma once

#include "setup_object.h"

namespace service_calls {

inline void ExpandScriptText(CSetupObject& setup, std::wstring& text) {
    if (setup.services.expandPlaceholders) setup.services.expandPlaceholders(text);
}

inline std::wstring Localize(CSetupObject& setup, const std::wstring& key) {
    return setup.services.localize ? setup.services.localize(key) : key;
}

inline int ShowMessage(CSetupObject& setup, const std::wstring& text, unsigned flags) {
    return setup.services.showMessage ? setup.services.showMessage(text, flags) : 1 /* IDOK */;
}

inline int8_t VolumeOfEntry(CSetupObject& setup, const std::wstring& entryName) {
    if (!setup.services.volumeOfEntry) return kVolumeLooseFile;
    return setup.services.volumeOfEntry(setup, entryName);
}

}  // namespace service_calls
