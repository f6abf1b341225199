// One final action of the script ('E', 'O' or 'W' line), read by position from the stored line:
//   0 kind, 2 '+' when ticked by default, 4 base folder letter, 6.. target up to the first '|',
//   after the '|' the label of its check box.
#pragma once

#include <string>

enum class FinalActionKind { Execute, Open, RunAndWait, Other };
enum class FinalActionBase { InstallFolder, SourceFolder, Absolute, None };

struct FinalAction {
  FinalActionKind kind = FinalActionKind::Other;
  FinalActionBase base = FinalActionBase::None;
  bool tickedByDefault = false;
  bool offered = false;   // longer than 6 characters with a '|' at or after position 6
  std::wstring target;    // position 6 up to the first '|' at or after it (or the end)
  std::wstring label;     // after that '|'
};

FinalAction ParseFinalAction(const std::wstring& line);

// "%L" resolution for a relative target: the language-suffix form when that file exists, else the
// form without "%L" when that one exists, else the language-suffix form anyway.
template <class FileExists>
std::wstring ResolveLanguageTarget(const std::wstring& fullTarget, const std::wstring& suffix,
                                   FileExists&& fileExists);

// Splits an 'E' target at its first blank into program and arguments (no blank: no arguments).
void SplitProgramAndArguments(const std::wstring& target, std::wstring& program, std::wstring& arguments,
                              bool& hasArguments);

#include "final_action_inl.h"
