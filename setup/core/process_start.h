// Every process Setup.exe and Uninstall.exe start goes through this module: the program is always
// named by its full path as the application name (Windows never searches for it or tries a shorter
// path at a blank), and the command line begins with that path in quotes.
//
// Whose token the process gets:
//   ProcessAccount::Own           this process's own (the administrator's when elevated):
//                                 prerequisite installers, the uninstaller's second stage
//   ProcessAccount::SignedInUser  never the administrator's: final actions and the run-after list.
//       Not elevated: this process's own token is the user's already.
//       Elevated: the token of the desktop shell's process (the signed-in user as the shell
//       runs programs); without a desktop shell (a deployment tool, a session without one), or
//       when a start with the shell's token fails, this process's token restricted as Windows restricts an administrator's for the shell
//       (Administrators for deny only, no privileges, medium integrity). Never elevated.
// Documents are opened by the desktop shell itself (OpenWithShell).
#pragma once

#include <string>

enum class ProcessAccount { Own, SignedInUser };

// How a process was started (tests check which way was taken).
enum class StartRoute { NotStarted, OwnToken, ShellToken, RestrictedToken, Shell };

struct ProcessStart {
  std::wstring program;    // full path of the program; a bare name ("cmd.exe") is looked for in
                           // the system folders only (System32, then Windows), never elsewhere
  std::wstring arguments;  // after the quoted program, as given (may be empty)
  std::wstring folder;     // current folder of the new process; empty: this one's
  unsigned long creationFlags = 0;
  bool inheritHandles = false;
  ProcessAccount account = ProcessAccount::Own;
};

// "<program>" <arguments> (no blank after the quote when there are no arguments).
std::wstring QuotedCommandLine(const std::wstring& program, const std::wstring& arguments);

#ifdef _WIN32
// A started process; closes its handle when it goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool Started() const { return handle_ != nullptr; }
  StartRoute Route() const { return route_; }
  unsigned long Error() const { return error_; }  // GetLastError of the failed start
  bool Running() const;
  // Waits for the end; the exit code (0 when never started).
  unsigned long WaitForExit();

 private:
  friend ChildProcess StartProcess(const ProcessStart& start);
  void* handle_ = nullptr;
  StartRoute route_ = StartRoute::NotStarted;
  unsigned long error_ = 0;
};

ChildProcess StartProcess(const ProcessStart& start);

// Opens a file (or starts a program) through the desktop shell as the signed-in user, verb
// "open", shown normally. Elevated and without a desktop shell to ask, nothing is opened.
StartRoute OpenWithShell(const std::wstring& file, const std::wstring& arguments, const std::wstring& folder);
#endif
