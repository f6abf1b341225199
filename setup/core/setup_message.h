// The installer's one message box. Every message the user sees goes through ShowSetupMessage;
// the box itself sits behind one seam so that tests and automation can record and answer it.
#pragma once

#include <functional>
#include <string>

// Message-box style bits and button ids (the platform's values, usable from portable code).
namespace SetupBox {
constexpr unsigned kOk = 0x0;
constexpr unsigned kYesNo = 0x4;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kDefButton2 = 0x100;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
}  // namespace SetupBox

// One message as the user would see it: "%0" already replaced, caption = application title,
// owned by the setup owner window (the wizard while it is up, see setup_owner_window.h).
struct SetupMessage {
  std::wstring caption;
  std::wstring text;
  unsigned flags;
  void* owner = nullptr;
};

// The seam: answers a message with a button id. Empty = the real message box.
using SetupMessageHandler = std::function<int(const SetupMessage&)>;

// Installs a handler (an empty one restores the real message box); returns the previous one.
SetupMessageHandler SetSetupMessageHandler(SetupMessageHandler handler);

// Replaces every "%0" of `text` by the product name and shows it with the application title as
// caption and `flags` as style, owned by the setup owner window (the wizard is disabled behind
// it). Returns the id of the pressed button.
int ShowSetupMessage(const std::wstring& text, unsigned flags);

// The caption of every message is the application title, which the setup configuration holds
// (the localized "SETUP_STR_APP_NAME", "%0" replaced once the script names the product).
// The application points the message box at it; null means an empty caption.
void SetSetupAppTitleSource(const std::wstring* title);
const std::wstring& SetupAppTitle();

// The platform's message box itself, past the seam (setup_message_win32.cpp / _posix.cpp).
int ShowPlatformMessageBox(const SetupMessage& message);

// The answer a box gets without a user: its default button (Yes for Yes/No, No with kDefButton2).
int DefaultSetupMessageAnswer(unsigned flags);
