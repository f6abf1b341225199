// setupkit: builds and inspects the installer's banks and checksum lists.
#include "commands.h"

#include <iostream>

int main(int argc, char** argv)
{
  CommandArgs args(argv + 1, argv + argc);
  return RunSetupkit(args, std::cout, std::cerr);
}
