// Builds without a screen (host tests, fuzz targets): every box takes its default answer.
#include "setup_message.h"

int ShowPlatformMessageBox(const SetupMessage& message) { return DefaultSetupMessageAnswer(message.flags); }
