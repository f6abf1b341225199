/*
 * Reads one stored final-action line by fixed character positions and cuts a target into program
 * and arguments. Each position is tested against the line's length first, so a short line leaves
 * the remaining fields at their defaults instead of failing.
 */
#include "final_action.h"

namespace {
constexpr size_t kKindAt = 0;
constexpr size_t kTickAt = 2;
constexpr size_t kBaseAt = 4;
constexpr size_t kTargetAt = 6;
}  // namespace

FinalAction ParseFinalAction(const std::wstring& line) {
  FinalAction action;
  if (line.size() > kKindAt) {
    switch (line[kKindAt]) {
      case L'E': case L'e': action.kind = FinalActionKind::Execute; break;
      case L'O': case L'o': action.kind = FinalActionKind::Open; break;
      case L'W': case L'w': action.kind = FinalActionKind::RunAndWait; break;
      default: break;
    }
  }
  // Any character other than '+' here, or a line of two characters or fewer, means not ticked.
  action.tickedByDefault = line.size() > kTickAt && line[kTickAt] == L'+';
  if (line.size() > kBaseAt) {
    switch (line[kBaseAt]) {
      case L'D': case L'd': action.base = FinalActionBase::InstallFolder; break;
      case L'S': case L's': action.base = FinalActionBase::SourceFolder; break;
      case L'A': case L'a': action.base = FinalActionBase::Absolute; break;
      default: break;
    }
  }
  if (line.size() > kTargetAt) {
    // For "E + D setup.exe -q|Run it" the bar is at 18, so the target is the 12 characters from 6,
    // "setup.exe -q", and the label starts at 19.
    const size_t bar = line.find(L'|', kTargetAt);
    action.offered = bar != std::wstring::npos;
    action.target = line.substr(kTargetAt, bar == std::wstring::npos ? std::wstring::npos : bar - kTargetAt);
    if (action.offered) action.label = line.substr(bar + 1);
  }
  return action;
}

void SplitProgramAndArguments(const std::wstring& target, std::wstring& program, std::wstring& arguments,
                              bool& hasArguments) {
  // Only the first blank is dropped: "a.exe  -q" gives the arguments " -q". A blank at the very
  // end still sets hasArguments, with empty arguments.
  const size_t blank = target.find(L' ');
  hasArguments = blank != std::wstring::npos;
  program = hasArguments ? target.substr(0, blank) : target;
  arguments = hasArguments ? target.substr(blank + 1) : std::wstring();
}
