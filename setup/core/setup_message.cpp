/*
 * Puts the product name into a message, then lets the installed handler answer it, or the
 * platform's box when there is none.
 */
#include "setup_message.h"

#include "setup_owner_window.h"
#include "setup_strings.h"

namespace {

SetupMessageHandler& Handler() {
  static SetupMessageHandler handler;
  return handler;
}

// Not owned: the string must outlive its use here, and later changes to it show in the next
// caption.
const std::wstring* g_titleSource = nullptr;

}  // namespace

SetupMessageHandler SetSetupMessageHandler(SetupMessageHandler handler) {
  SetupMessageHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void SetSetupAppTitleSource(const std::wstring* title) { g_titleSource = title; }

const std::wstring& SetupAppTitle() {
  static const std::wstring empty;
  return g_titleSource ? *g_titleSource : empty;
}

int ShowSetupMessage(const std::wstring& text, unsigned flags) {
  SetupMessage message{SetupAppTitle(), text, flags, SetupOwnerWindow()};
  ReplaceAll(message.text, L"%0", SetupProductName());
  if (Handler()) return Handler()(message);
  return ShowPlatformMessageBox(message);
}

int DefaultSetupMessageAnswer(unsigned flags) {
  // The low four bits select the buttons: 0x124 & 0xF is 4 (Yes/No), and its 0x100 bit makes the
  // answer kIdNo.
  if ((flags & 0xF) == SetupBox::kYesNo) {
    return (flags & SetupBox::kDefButton2) ? SetupBox::kIdNo : SetupBox::kIdYes;
  }
  return SetupBox::kIdOk;
}
