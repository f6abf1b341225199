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

// Splits a 'W' target (base folder included) into program and arguments: the longest leading part,
// cut at a blank at or after `fixedLength` (the base folder), that names an existing file; when
// none does, the cut at the first such blank. The program is never looked for at a shorter path,
// so a file planted beside a folder with a blank in its name is never taken.
template <class FileExists>
void SplitRunTarget(const std::wstring& target, size_t fixedLength, FileExists&& fileExists, std::wstring& program,
                    std::wstring& arguments);

#include "final_action_inl.h"
