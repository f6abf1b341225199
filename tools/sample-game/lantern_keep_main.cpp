// Lantern Keep, the sample game of the distribution kit: it shows the installed data it finds
// next to itself and the saved game it was opened with (the kit registers ".lksave" for it).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// The folder of this program, with its trailing separator, taken from the command line's
// first argument (the shell always passes the full path for shortcuts and file types).
std::string ProgramFolder(const char* argv0)
{
  const std::string path = argv0 ? argv0 : "";
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void PrintFile(const std::string& path, const char* what)
{
  std::ifstream in(path);
  if (!in)
  {
    std::cout << "  " << what << ": " << path << " is missing\n";
    return;
  }
  std::cout << "  " << what << " (" << path << "):\n";
  std::string line;
  while (std::getline(in, line))
    std::cout << "    " << line << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string folder = ProgramFolder(argc > 0 ? argv[0] : nullptr);
  std::cout << "Lantern Keep 1.0 - the sample game of the distribution kit\n";
  PrintFile(folder + "data\\levels.txt", "levels");
  if (argc > 1)
    PrintFile(argv[1], "saved game");
  else
    std::cout << "  no saved game given; start a new one\n";
  return 0;
}
