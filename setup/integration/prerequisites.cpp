/*
 * Turns what the two prerequisite installers reported into a message text for OpenAL and a merged
 * result code for DirectX, leaving it to the caller to show the one and store the other.
 */
#include "prerequisites.h"

#include <cwchar>

#include "setup_service_calls.h"

std::wstring OpenALOutcomeMessage(CSetupObject& setup, const OpenALOutcome& outcome) {
  switch (outcome.kind) {
    case OpenALOutcome::NotFound: return service_calls::Localize(setup, OpenALMessageKey::kErrorPath);
    case OpenALOutcome::NotStarted: return service_calls::Localize(setup, OpenALMessageKey::kError);
    case OpenALOutcome::Ran: break;
  }
  switch (outcome.exitCode) {
    case 0: return std::wstring();
    case 1: return service_calls::Localize(setup, OpenALMessageKey::kReboot);
    case 2: return service_calls::Localize(setup, OpenALMessageKey::kAccessDenied);
    default: break;
  }
  // Any other code, negative ones (a crashed installer) included, is a failure the user hears of.
  wchar_t text[96];
  // The fixed text is 46 characters and an int takes at most 11, so 96 leaves room.
  std::swprintf(text, sizeof text / sizeof text[0], kOpenALFailedFormat, static_cast<int>(outcome.exitCode));
  return text;
}

int32_t ResultAfterDirectXSetup(int32_t resultCode, int result) {
  if (result < 0) return kResultDirectXError;
  // A restart replaces only kResultOk: a result of 1 after an earlier error keeps that error,
  // while a negative result above overrides whatever was there.
  if (result > 0 && resultCode == kResultOk) return kResultRestart;
  return resultCode;
}
