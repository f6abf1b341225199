// Our small application layer: an application object whose start-up override does the work and
// whose exit override yields the process exit code. Windows only.
#pragma once

#ifdef _WIN32

class CSetupWinApp {
 public:
  CSetupWinApp();
  virtual ~CSetupWinApp();
  CSetupWinApp(const CSetupWinApp&) = delete;
  CSetupWinApp& operator=(const CSetupWinApp&) = delete;

  // Start-up; returning false ends the application at once (ExitInstance still runs).
  virtual bool InitInstance() { return true; }
  // Exit work; the return value is the process exit code.
  virtual int ExitInstance();

  // Runs the application: InitInstance, then ExitInstance. There is no message loop of its own:
  // every window of the installer is modal.
  int Run();

  // Lets dialogs host ActiveX controls: OLE is initialised for this thread until ExitInstance.
  void EnableControlContainer();

  // The application name (used as caption); the pointee must outlive its use.
  const wchar_t* m_pszAppName = nullptr;

  static CSetupWinApp* Current();

 private:
  bool oleInitialized_ = false;
};

#endif
