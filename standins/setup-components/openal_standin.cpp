// Stand-in of the OpenAL installer. Settings:
//   STANDIN_OPENAL_EXIT  exit code (default 0)
//   STANDIN_OPENAL_LOG   record file: "<own path>|<command line arguments>"
#include <windows.h>

#include <string>

#include "standin_record.h"

int main(int argc, char** argv) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
  StandinRecord("STANDIN_OPENAL_LOG", std::string(self) + "|" + arguments);
  return static_cast<int>(StandinNumber("STANDIN_OPENAL_EXIT", 0));
}
