// Internal: the few platform services the string loader needs.
#pragma once

#include <string>

// The user's default language identifier (English where there is no such notion).
unsigned UserDefaultLangId();

// Shows the wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  [[maybe_unused]] void* previous_;  // the cursor to restore (Windows)
};
