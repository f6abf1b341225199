/*
 * Turns the kit text into a KitDescription line by line: the comment is cut off, the rest split
 * into words, and the first word picks the branch that checks and stores the arguments. Placements
 * pile up in file order, while a repeated single-path statement replaces the earlier value. The
 * first bad line ends the parse with its number in the error.
 */
#include "kit_description.h"

#include "code_page.h"

#include <sstream>

namespace {

// Splits at whitespace with no quoting, so a path holding a space comes out as two words.
std::vector<std::string> Words(const std::string& line)
{
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

bool ParseVolume(const std::string& text, int8_t& volume)
{
  // At most three digits reach stoi, so it can't throw. "007" passes as 7; "128" fails the range
  // below, which also keeps n within int8_t.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int n = std::stoi(text);
  if (n < 1 || n > 127)
    return false;
  volume = static_cast<int8_t>(n);
  return true;
}

}  // namespace

bool ParseKitDescription(const std::string& text, KitDescription& kit, std::string& error)
{
  kit = KitDescription();
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);)
  {
    ++number;
    // Cut before splitting, so a '#' inside a path starts a comment too.
    const size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    const std::vector<std::string> w = Words(line);
    if (w.empty())
      continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::string& verb = w[0];
    if (verb == "compress" || verb == "append" || verb == "crc")
    {
      if (w.size() != 1)
      {
        error = where + "'" + verb + "' takes no arguments";
        return false;
      }
      (verb == "compress" ? kit.compress : verb == "append" ? kit.append : kit.crc) = true;
    }
    else if (verb == "setup" || verb == "data" || verb == "directx")
    {
      if (w.size() != 2)
      {
        error = where + "'" + verb + "' takes one path";
        return false;
      }
      (verb == "setup" ? kit.setupExe : verb == "data" ? kit.dataFolder : kit.directXFolder) = w[1];
    }
    else if (verb == "codepage")
    {
      if (w.size() != 2 || !ParseCodePage(w[1], kit.codePage))
      {
        error = where + "'codepage' needs a code page number (1252, 1251, ...)";
        return false;
      }
    }
    else if (verb == "loose" || verb == "resource" || verb == "volume")
    {
      KitPlacement placement;
      size_t first = 1;
      if (verb == "resource")
        placement.volume = 0;
      if (verb == "volume")
      {
        if (w.size() < 2 || !ParseVolume(w[1], placement.volume))
        {
          error = where + "'volume' needs a number from 1 to 127";
          return false;
        }
        // Paths follow the number: in "volume 2 a b" they start at index 2.
        first = 2;
      }
      if (w.size() <= first)
      {
        error = where + "'" + verb + "' names no files";
        return false;
      }
      placement.paths.assign(w.begin() + first, w.end());
      kit.placements.push_back(placement);
    }
    else
    {
      error = where + "unknown statement '" + verb + "'";
      return false;
    }
  }
  return true;
}
