// The dedicated server of the sample game: reports its settings file and exits. It stands for
// the program that a studio's firewall exception names.
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  std::string settings = "server.cfg";
  if (argc > 1)
    settings = argv[1];
  std::ifstream in(settings);
  std::cout << "Lantern Keep dedicated server 1.0\n";
  if (!in)
  {
    std::cout << "  settings file " << settings << " not found, using defaults (port 27960)\n";
    return 0;
  }
  std::string line;
  while (std::getline(in, line))
    std::cout << "  " << line << "\n";
  return 0;
}
