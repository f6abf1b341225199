// Built with setup/core/message_automation.cpp compiled as a release build compiles it (without
// KIT_TEST_HOOKS): the variables an unprivileged program can set for the elevated Setup.exe or
// Uninstall.exe neither redirect the messages nor answer them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "message_automation.h"
#include "setup_message.h"

namespace {

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

TEST(MessageHooksOff, EnvironmentVariablesAreIgnored) {
  const std::filesystem::path transcript =
      std::filesystem::temp_directory_path() / ("hooks-off-" + std::to_string(std::random_device()()) + ".txt");
  SetVariable(kMessageLogVariable, transcript.string());
  SetVariable(kMessageAnswersVariable, "no,no");

  EXPECT_FALSE(InstallMessageAutomationFromEnvironment());
  EXPECT_FALSE(SetSetupMessageHandler(nullptr)) << "a handler was installed from the environment";
  EXPECT_FALSE(std::filesystem::exists(transcript));
}

}  // namespace
