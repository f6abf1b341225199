/*
 * Wraps the firewall's COM objects so that a program can be looked up, authorized and removed by
 * its path. The add and remove functions hand a lambda to WithProfile, which sets up COM, fetches
 * the current profile, runs the lambda and turns its HRESULT into a bool and a log line.
 * Interfaces and strings sit in small scope holders, so an early return releases them. The two
 * functions that return an HRESULT do not initialise COM themselves.
 */
#include "windows_firewall.h"

#include <netfw.h>
#include <oleauto.h>

#include <string>

#include "AppFrame.h"

namespace {

// The firewall's coclasses (the headers declare only the interfaces).
constexpr CLSID kClsidNetFwMgr = {0x304ce942, 0x6e39, 0x40d8, {0x94, 0x3a, 0xb9, 0x13, 0xc4, 0x0c, 0x9c, 0xd4}};
constexpr CLSID kClsidNetFwAuthorizedApplication = {
    0xec9846b3, 0x2762, 0x4a6b, {0xa2, 0x14, 0x6a, 0xcb, 0x60, 0x34, 0x62, 0xd2}};

// Releases a COM interface at the end of its scope.
template <class T>
class ComRef {
public:
  ComRef() = default;
  // Two holders of one pointer would release the same reference twice, so copying is disabled.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  // Hands out the raw slot without releasing what it holds, so it must be called on an empty
  // holder; an occupied one would lose its reference.
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // Passes the reference to the caller: the slot is cleared so that the destructor does not
  // release it as well.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

private:
  T* p_ = nullptr;
};

// A BSTR freed at the end of its scope; null when the text is empty or memory ran out.
class Bstr {
public:
  explicit Bstr(const wchar_t* text) : b_(text && *text ? SysAllocString(text) : nullptr) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // SysFreeString accepts null, so an empty holder needs no test.
  ~Bstr() { SysFreeString(b_); }
  BSTR get() const { return b_; }

private:
  BSTR b_;
};

// The path as 8-bit text for the diagnostic log (the log's lines are ANSI).
std::string LogText(const wchar_t* text) {
  // The length -1 makes the count include the terminating zero: "abc" gives 4, and the final
  // resize cuts the string back to 3.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 0 means the conversion failed and 1 means the text was empty; both give an empty string.
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size) - 1);
  return out;
}

// COM for the calling thread around one firewall call. A thread already in another apartment
// (RPC_E_CHANGED_MODE) can still use the objects; only a successful initialisation is undone.
class ComScope {
public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {
    if (!usable()) LogF("CoInitializeEx failed: 0x%08lx\n", static_cast<unsigned long>(hr_));
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    // S_FALSE (COM was already initialised here in the same mode) is a success too and needs its
    // own CoUninitialize. RPC_E_CHANGED_MODE took no reference, so undoing it would drop one that
    // belongs to someone else.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
  HRESULT hr_;
};

// The profile's list of authorized programs; a profile that hands back no list is an error too.
HRESULT AuthorizedApplications(INetFwProfile* profile, INetFwAuthorizedApplications** apps) {
  const HRESULT hr = profile->get_AuthorizedApplications(apps);
  if (FAILED(hr)) return hr;
  return *apps ? S_OK : E_POINTER;
}

// Shared by add and remove: COM, the profile, and the final diagnostic line.
template <class Action>
bool WithProfile(const char* operation, Action action) {
  // Must be declared before the profile: locals are destroyed in reverse order, so the interface
  // is released while COM is still initialised.
  ComScope com;
  if (!com.usable()) return false;
  ComRef<INetFwProfile> profile;
  HRESULT hr = WindowsFirewallInitialize(profile.out());
  if (FAILED(hr)) {
    LogF("WindowsFirewallInitialize failed: 0x%08lx\n", static_cast<unsigned long>(hr));
  } else {
    hr = action(profile.get());
  }
  // Names the operation as a whole; the step that failed may already have logged its own line.
  if (FAILED(hr)) LogF("%s failed: 0x%08lx\n", operation, static_cast<unsigned long>(hr));
  return SUCCEEDED(hr);
}

}  // namespace

HRESULT WindowsFirewallInitialize(INetFwProfile** profile) {
  // Past this test the output is cleared first, so the caller finds null after any later failure.
  if (!profile) return E_POINTER;
  *profile = nullptr;
  ComRef<INetFwMgr> manager;
  HRESULT hr = CoCreateInstance(kClsidNetFwMgr, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwMgr),
                                reinterpret_cast<void**>(manager.out()));
  if (FAILED(hr)) return hr;
  ComRef<INetFwPolicy> policy;
  hr = manager->get_LocalPolicy(policy.out());
  if (FAILED(hr)) return hr;
  // A success code with a null pointer is turned into an error, so the next call never goes
  // through null.
  if (!policy.get()) return E_POINTER;
  // Held locally until it is known to be non-null; only then does detach pass the reference to the
  // caller.
  ComRef<INetFwProfile> current;
  hr = policy->get_CurrentProfile(current.out());
  if (FAILED(hr)) return hr;
  if (!current.get()) return E_POINTER;
  *profile = current.detach();
  return S_OK;
}

HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* profile, const wchar_t* programPath, bool* enabled) {
  if (!profile || !programPath || !enabled) return E_POINTER;
  *enabled = false;
  ComRef<INetFwAuthorizedApplications> apps;
  HRESULT hr = AuthorizedApplications(profile, apps.out());
  if (FAILED(hr)) return hr;
  Bstr image(programPath);
  // An empty path also ends here, because Bstr gives null for it.
  if (!image.get()) return E_OUTOFMEMORY;
  ComRef<INetFwAuthorizedApplication> app;
  // Any failure of Item is read as "not listed", whatever its code.
  if (FAILED(apps->Item(image.get(), app.out())) || !app.get()) return S_OK;  // not listed
  // VARIANT_BOOL uses -1 for true, so the value is compared with VARIANT_FALSE rather than with 1.
  VARIANT_BOOL on = VARIANT_FALSE;
  hr = app->get_Enabled(&on);
  if (FAILED(hr)) return hr;
  *enabled = on != VARIANT_FALSE;
  return S_OK;
}

bool WindowsFirewallAddApp(const wchar_t* programPath, const wchar_t* name) {
  if (!programPath) return false;
  // Capturing by reference works because WithProfile runs the lambda before it returns.
  return WithProfile("WindowsFirewallAddApp", [&](INetFwProfile* profile) -> HRESULT {
    bool enabled = false;
    HRESULT hr = WindowsFirewallAppIsEnabled(profile, programPath, &enabled);
    if (FAILED(hr)) {
      LogF("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", static_cast<unsigned long>(hr));
      return hr;
    }
    // A program that is listed but disabled gives false here and takes the same path as an
    // unlisted one.
    if (enabled) return S_OK;

    ComRef<INetFwAuthorizedApplications> apps;
    hr = AuthorizedApplications(profile, apps.out());
    if (FAILED(hr)) return hr;
    ComRef<INetFwAuthorizedApplication> app;
    // Creates a free-standing entry; it joins the profile's list only through Add, after its path
    // and name are set.
    hr = CoCreateInstance(kClsidNetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                          __uuidof(INetFwAuthorizedApplication), reinterpret_cast<void**>(app.out()));
    if (FAILED(hr)) return hr;
    Bstr image(programPath);
    if (!image.get()) return E_OUTOFMEMORY;
    hr = app->put_ProcessImageFileName(image.get());
    if (FAILED(hr)) {
      LogF("put_ProcessImageFileName failed: 0x%08lx\n", static_cast<unsigned long>(hr));
      return hr;
    }
    Bstr shownName(name);
    if (!shownName.get()) return E_OUTOFMEMORY;  // an empty name fails like an allocation
    hr = app->put_Name(shownName.get());
    if (FAILED(hr)) {
      LogF("put_Name failed: 0x%08lx\n", static_cast<unsigned long>(hr));
      return hr;
    }
    hr = apps->Add(app.get());
    if (FAILED(hr)) {
      LogF("Add failed: 0x%08lx\n", static_cast<unsigned long>(hr));
      return hr;
    }
    LogF("Authorized application %s is now enabled in the firewall.\n", LogText(programPath).c_str());
    return S_OK;
  });
}

bool WindowsFirewallRemoveApp(const wchar_t* programPath) {
  if (!programPath) return false;
  return WithProfile("WindowsFirewallRemoveApp", [&](INetFwProfile* profile) -> HRESULT {
    ComRef<INetFwAuthorizedApplications> apps;
    HRESULT hr = AuthorizedApplications(profile, apps.out());
    if (FAILED(hr)) return hr;
    Bstr image(programPath);
    if (!image.get()) return E_OUTOFMEMORY;
    hr = apps->Remove(image.get());
    if (FAILED(hr)) LogF("Remove failed: 0x%08lx\n", static_cast<unsigned long>(hr));
    return hr;
  });
}
