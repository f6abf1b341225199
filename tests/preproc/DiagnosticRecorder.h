// Catches the diagnostic log for the life of the object (one entry per line, without the line feed).
#pragma once

#include "AppFrame.h"

#include <string>
#include <vector>

class DiagnosticRecorder : public AppFrameFunctions
{
public:
  DiagnosticRecorder() : _previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~DiagnosticRecorder() override { CurrentAppFrameFunctions = _previous; }
  DiagnosticRecorder(const DiagnosticRecorder&) = delete;
  DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

  std::vector<std::string> lines;

protected:
  void WriteLine(const char* line) override
  {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }

private:
  AppFrameFunctions* _previous;
};
