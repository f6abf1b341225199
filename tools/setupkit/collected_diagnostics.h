#pragma once
// Collects the stream library's diagnostic lines while a command runs, so that they are
// shown only when they explain a failure.
#include <ostream>
#include <string>
#include <vector>

#include "AppFrame.h"

class CollectedDiagnostics : public AppFrameFunctions
{
public:
  CollectedDiagnostics() : m_previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~CollectedDiagnostics() override { CurrentAppFrameFunctions = m_previous; }
  CollectedDiagnostics(const CollectedDiagnostics&) = delete;
  CollectedDiagnostics& operator=(const CollectedDiagnostics&) = delete;

  const std::vector<std::string>& Lines() const { return m_lines; }
  // Writes the lines (each indented) to `to` and forgets them.
  void Flush(std::ostream& to)
  {
    for (const std::string& line : m_lines)
      to << "  " << line;
    m_lines.clear();
  }

protected:
  void WriteLine(const char* line) override { m_lines.emplace_back(line); }

private:
  AppFrameFunctions* m_previous;
  std::vector<std::string> m_lines;
};
