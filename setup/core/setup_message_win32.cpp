#include <windows.h>

#include "setup_message.h"

int ShowPlatformMessageBox(const SetupMessage& message) {
  return MessageBoxW(nullptr, message.text.c_str(), message.caption.c_str(), message.flags);
}
