/*
 * Shows the message in a Windows box and returns the pressed button's id.
 */
#include <windows.h>

#include "setup_message.h"

int ShowPlatformMessageBox(const SetupMessage& message) {
  return MessageBoxW(static_cast<HWND>(message.owner), message.text.c_str(), message.caption.c_str(), message.flags);
}
