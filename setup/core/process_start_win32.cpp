// The one place that starts processes (see process_start.h).
#include "process_start.h"

#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include <utility>

namespace {

// Owns one kernel handle and closes it at the end of its scope. Copying is deleted so that no
// handle is closed twice. Only null counts as empty, which suits calls such as OpenProcess that
// report failure with null, not those that return INVALID_HANDLE_VALUE.
class Handle {
 public:
  Handle() = default;
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Hands out the bare slot without closing what it holds, so fill each Handle once only.
  HANDLE* Out() { return &h_; }
  HANDLE Get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// Holds one COM reference and releases it at the end of its scope. Out() and OutVoid() do not
// release an earlier pointer, so each object is filled once.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** Out() { return &p_; }
  void** OutVoid() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The creation flags a start with another user's token takes (others make it fail).
constexpr DWORD kFlagsWithToken = CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP |
                                  CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS |
                                  IDLE_PRIORITY_CLASS | HIGH_PRIORITY_CLASS | BELOW_NORMAL_PRIORITY_CLASS |
                                  ABOVE_NORMAL_PRIORITY_CLASS;

// Whether this process runs elevated. A failed query also answers true, so that callers take the
// route that drops rights instead of passing on a token they know nothing about.
bool ProcessIsElevated() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out())) return true;  // assume the worst
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) return true;
  return elevation.TokenIsElevated != 0;
}

// A primary token of the desktop shell's process, or false when there is no shell window.
bool ShellUserToken(Handle& token) {
  // The shell runs as the user at the desktop, who can be someone other than the account this
  // process was elevated to.
  const HWND shell = GetShellWindow();
  DWORD processId = 0;
  if (!shell || !GetWindowThreadProcessId(shell, &processId) || processId == 0) return false;
  Handle process;
  *process.Out() = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  Handle shellToken;
  if (!process.Get() || !OpenProcessToken(process.Get(), TOKEN_DUPLICATE, shellToken.Out())) return false;
  // The shell's token was opened for duplication only; it is this copy that carries the rights a
  // process start needs. It must be a primary token, as an impersonation token cannot start a
  // process.
  return DuplicateTokenEx(shellToken.Get(),
                          TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT |
                              TOKEN_ADJUST_SESSIONID,
                          nullptr, SecurityImpersonation, TokenPrimary, token.Out()) != FALSE;
}

// This process's token as Windows filters an administrator's for the shell: Administrators for
// deny only, every privilege but the bypass-traverse one removed, medium integrity.
bool RestrictedOwnToken(Handle& token) {
  // The restricted token's handle gets the same access rights as this one, so TOKEN_ADJUST_DEFAULT
  // is asked for here already: setting the integrity level below fails without it.
  Handle own;
  if (!OpenProcessToken(GetCurrentProcess(),
                        TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, own.Out()))
    return false;
  // LUA_TOKEN does not lower the integrity level, hence the separate label step that follows.
  if (!CreateRestrictedToken(own.Get(), LUA_TOKEN, 0, nullptr, 0, nullptr, 0, nullptr, token.Out())) return false;
  SID_IDENTIFIER_AUTHORITY labels = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID medium = nullptr;
  if (!AllocateAndInitializeSid(&labels, 1, SECURITY_MANDATORY_MEDIUM_RID, 0, 0, 0, 0, 0, 0, 0, &medium))
    return false;
  TOKEN_MANDATORY_LABEL label = {};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = medium;
  // The length covers the structure plus the SID it points to. The SID may be freed only after
  // this call.
  const BOOL set = SetTokenInformation(token.Get(), TokenIntegrityLevel, &label, sizeof label + GetLengthSid(medium));
  FreeSid(medium);
  return set != FALSE;
}

// Turns a bare name into a full path, looking in the system folder first and then in the Windows
// folder, not in the current folder or PATH. For example "notepad" has no separator, gets ".exe"
// added and is found as system32\notepad.exe. A name with a slash, backslash or colon, or one that
// is not found, comes back unchanged.
std::wstring ResolveProgram(const std::wstring& program) {
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  wchar_t system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  const UINT windowsLength = GetWindowsDirectoryW(windows, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH || windowsLength == 0 || windowsLength >= MAX_PATH)
    return program;
  const std::wstring folders = std::wstring(system) + L";" + windows;
  wchar_t found[MAX_PATH * 2] = {};
  const DWORD length = SearchPathW(folders.c_str(), program.c_str(), L".exe", MAX_PATH * 2, found, nullptr);
  // When the buffer is too small SearchPathW returns the size it needs, so a length at or above
  // the limit means that nothing usable was written.
  return (length > 0 && length < MAX_PATH * 2) ? std::wstring(found) : program;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

// Swaps the handles, so the one held before ends up in `other` and is closed by that object's
// destructor. Route and error are merely copied.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  std::swap(handle_, other.handle_);
  route_ = other.route_;
  error_ = other.error_;
  return *this;
}

// Closing the handle does not end the process; a child may outlive this object.
ChildProcess::~ChildProcess() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool ChildProcess::Running() const {
  DWORD code = 0;
  return handle_ && GetExitCodeProcess(static_cast<HANDLE>(handle_), &code) && code == STILL_ACTIVE;
}

// Blocks without a time limit. Returns 0 for a child that was not started, so 0 alone does not
// prove a successful run. The handle stays open, so a repeated call gives the same code.
unsigned long ChildProcess::WaitForExit() {
  if (!handle_) return 0;
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
  return code;
}

// Tries up to two routes and returns either a child that owns a process handle or one marked
// NotStarted with an error code. The route is noted before each attempt, so after a success it
// names the attempt that worked.
ChildProcess StartProcess(const ProcessStart& start) {
  ChildProcess child;
  const std::wstring program = ResolveProgram(start.program);
  std::wstring commandLine = QuotedCommandLine(program, start.arguments);  // the call may write to it
  // With null the child inherits this process's current folder.
  const wchar_t* folder = start.folder.empty() ? nullptr : start.folder.c_str();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  BOOL started = FALSE;
  // Without elevation there are no rights to drop, so the own token serves both kinds of account.
  if (start.account == ProcessAccount::Own || !ProcessIsElevated()) {
    child.route_ = StartRoute::OwnToken;
    started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, start.inheritHandles,
                             start.creationFlags, nullptr, folder, &startup, &process);
  } else {
    // The shell's token first; where that cannot be had or used (no shell window, the secondary
    // logon service stopped), the restricted own token; never the elevated one.
    if (Handle token; ShellUserToken(token)) {
      child.route_ = StartRoute::ShellToken;
      // This call has no parameter for handle inheritance, so start.inheritHandles has no effect
      // on this route. Flags outside the mask are dropped, CREATE_NO_WINDOW for one.
      started = CreateProcessWithTokenW(token.Get(), 0, program.c_str(), commandLine.data(),
                                        start.creationFlags & kFlagsWithToken, nullptr, folder, &startup, &process);
    }
    // Reached both when no shell token could be had and when the start with it failed.
    if (!started) {
      if (Handle restricted; RestrictedOwnToken(restricted)) {
        child.route_ = StartRoute::RestrictedToken;
        // A restricted form of the caller's own token needs no special privilege here, unlike a
        // foreign token.
        started = CreateProcessAsUserW(restricted.Get(), program.c_str(), commandLine.data(), nullptr, nullptr,
                                       start.inheritHandles, start.creationFlags, nullptr, folder, &startup, &process);
      }
    }
  }
  if (!started) {
    child.error_ = GetLastError();
    child.route_ = StartRoute::NotStarted;
    return child;
  }
  CloseHandle(process.hThread);
  child.handle_ = process.hProcess;
  return child;
}

namespace {

// The desktop shell's automation object (the one its own "Run" uses), or false.
bool DesktopShellDispatch(ComPtr<IShellDispatch2>& dispatch) {
  ComPtr<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                              windows.OutVoid())))
    return false;
  VARIANT desktop;
  VariantInit(&desktop);
  desktop.vt = VT_I4;
  desktop.lVal = CSIDL_DESKTOP;
  VARIANT empty;
  VariantInit(&empty);
  long window = 0;
  ComPtr<IDispatch> found;
  // FindWindowSW answers S_FALSE when there is no such window, which SUCCEEDED would let through;
  // hence the comparison with S_OK.
  if (windows->FindWindowSW(&desktop, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.Out()) != S_OK ||
      !found)
    return false;
  ComPtr<IServiceProvider> services;
  ComPtr<IShellBrowser> browser;
  ComPtr<IShellView> view;
  ComPtr<IDispatch> background;
  ComPtr<IShellFolderViewDual> folderView;
  ComPtr<IDispatch> application;
  // Each step needs the pointer the one before it filled, and && stops at the first failure. The
  // object reached at the end lives in the shell's process, so what it opens starts with the
  // shell's rights.
  return SUCCEEDED(found->QueryInterface(IID_IServiceProvider, services.OutVoid())) &&
         SUCCEEDED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.OutVoid())) &&
         SUCCEEDED(browser->QueryActiveShellView(view.Out())) &&
         SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.OutVoid())) &&
         SUCCEEDED(background->QueryInterface(IID_IShellFolderViewDual, folderView.OutVoid())) &&
         SUCCEEDED(folderView->get_Application(application.Out())) &&
         SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, dispatch.OutVoid()));
}

// The caller owns the string inside and must release it with VariantClear.
VARIANT StringVariant(const std::wstring& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

}  // namespace

// Opens a file with its registered program. When elevated it goes through the desktop shell alone:
// if that fails the result is NotStarted, with no fallback to an elevated open.
StartRoute OpenWithShell(const std::wstring& file, const std::wstring& arguments, const std::wstring& folder) {
  if (!ProcessIsElevated()) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) ? StartRoute::OwnToken : StartRoute::NotStarted;
  }
  // This fails if the thread already uses another threading model; COM still works then, but the
  // call must not be balanced by CoUninitialize. S_FALSE counts as success and must be balanced.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  StartRoute route = StartRoute::NotStarted;
  {
    // The inner block releases this pointer before CoUninitialize runs.
    ComPtr<IShellDispatch2> shell;
    if (DesktopShellDispatch(shell)) {
      BSTR target = SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
      VARIANT args = StringVariant(arguments);
      VARIANT dir = StringVariant(folder);
      VARIANT verb = StringVariant(L"open");
      VARIANT show;
      VariantInit(&show);
      show.vt = VT_I4;
      show.lVal = SW_SHOWNORMAL;
      if (SUCCEEDED(shell->ShellExecute(target, args, dir, verb, show))) route = StartRoute::Shell;
      SysFreeString(target);
      VariantClear(&args);
      VariantClear(&dir);
      VariantClear(&verb);
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return route;
}
