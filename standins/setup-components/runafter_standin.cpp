// Stand-in of a program on the run-after list. Settings:
//   STANDIN_RUNAFTER_SLEEP_MS  how long it runs before ending (default 0)
//   STANDIN_RUNAFTER_LOG       record file: "<own path>|<command line as received>|<current folder>"
#include <windows.h>

#include <string>

#include "standin_record.h"

int main() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  Sleep(static_cast<DWORD>(StandinNumber("STANDIN_RUNAFTER_SLEEP_MS", 0)));
  StandinRecord("STANDIN_RUNAFTER_LOG", std::string(self) + "|" + GetCommandLineA() + "|" + folder);
  return 0;
}
