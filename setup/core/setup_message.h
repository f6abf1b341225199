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

// One message as the user would see it: "%0" already replaced, caption = application title.
struct SetupMessage {
  std::wstring caption;
  std::wstring text;
  unsigned flags;
};

// The seam: answers a message with a button id. Empty = the real message box.
using SetupMessageHandler = std::function<int(const SetupMessage&)>;

// Installs a handler (an empty one restores the real message box); returns the previous one.
SetupMessageHandler SetSetupMessageHandler(SetupMessageHandler handler);

// Replaces every "%0" of `text` by the product name and shows it with the application title as
// caption and `flags` as style (no owner window). Returns the id of the pressed button.
int ShowSetupMessage(const std::wstring& text, unsigned flags);

// The application title, the caption of every message: the localized "SETUP_STR_APP_NAME".
void SetSetupAppTitle(const std::wstring& title);
const std::wstring& SetupAppTitle();
// Called when the script names the product ('A' line): every "%0" of the title becomes the name.
void ApplyProductNameToAppTitle();

// The answer a box gets without a user: its default button (Yes for Yes/No, No with kDefButton2).
int DefaultSetupMessageAnswer(unsigned flags);
