// The wizard's pages. Each holds the setup configuration and the services, and exchanges its
// controls with the configuration as the page gains and loses activation.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "framework/wiz_property_sheet.h"
#include "setup_wizard.h"

class CSetupWizardDlg;

// Base of every page: the configuration, the services and the sheet they belong to.
class CSetupWizardPage : public CWizPropertyPage {
 public:
  CSetupWizardPage(UINT templateId, CSetupObject& setup, const WizardServices& services)
      : CWizPropertyPage(templateId), setup_(setup), services_(services) {}

 protected:
  CSetupWizardDlg* Wizard() const;
  CSetupObject& setup_;
  const WizardServices& services_;
};

// Welcome page (template 141): picture and the all-users check box.
class CWizardPageAllUsers : public CSetupWizardPage {
 public:
  CWizardPageAllUsers(CSetupObject& setup, const WizardServices& services);
  ~CWizardPageAllUsers() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CWizDataExchange& dx) override;
  void OnDestroy() override;

 private:
  HBITMAP picture_ = nullptr;
};

// Information page (template 143): a localized read-only text.
class CWizardPageInfo : public CSetupWizardPage {
 public:
  CWizardPageInfo(CSetupObject& setup, const WizardServices& services);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CWizDataExchange& dx) override;

 private:
  std::wstring text_;
};

// Licence page (template 142): the licence text and agree / disagree.
class CWizardPageLicence : public CSetupWizardPage {
 public:
  CWizardPageLicence(CSetupObject& setup, const WizardServices& services);
  void OnLicenceChoice();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CWizDataExchange& dx) override;
  bool OnCommand(WORD id, WORD code) override;

 private:
  int32_t choice_ = 1;  // 0 agree, 1 disagree
  std::wstring text_;
};

// Directory page (template 106): the install folder and the space line.
class CWizardPageDir : public CSetupWizardPage {
 public:
  CWizardPageDir(CSetupObject& setup, const WizardServices& services);
  ~CWizardPageDir() override;

  void UpdateSpaceText();
  void BrowseForFolder();
  // Next: false keeps the user on the page.
  bool CheckDirectory();

  // Longest folder text the page accepts.
  static constexpr size_t kMaxFolderChars = 260;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CWizDataExchange& dx) override;
  bool OnCommand(WORD id, WORD code) override;
  void OnDestroy() override;

 private:
  std::wstring folder_;
  std::wstring spaceText_;
  HBITMAP picture_ = nullptr;
};

// DirectX page (template 108): the installed version and the install-DirectX check box.
class CWizardPageDrX : public CSetupWizardPage {
 public:
  CWizardPageDrX(CSetupObject& setup, const WizardServices& services);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CWizDataExchange& dx) override;
};

// Install page (template 110): drives the install engine from a 100 ms timer.
class CWizardPageSetup : public CSetupWizardPage {
 public:
  CWizardPageSetup(CSetupObject& setup, const WizardServices& services);

  void OnInstallTimer();
  void FinishInstallPage();

  // Set while a tick is handled, and by the sheet while the cancel question is up.
  int32_t busy = 0;

  // Sets the busy flag for its lifetime, then puts back the value it had: a question asked
  // inside a tick that waits (for a disc, on a message) leaves that tick's flag set.
  class PausedTicks {
   public:
    explicit PausedTicks(CWizardPageSetup& page) : busy_(page.busy), was_(page.busy) { busy_ = 1; }
    ~PausedTicks() { busy_ = was_; }
    PausedTicks(const PausedTicks&) = delete;
    PausedTicks& operator=(const PausedTicks&) = delete;

   private:
    int32_t& busy_;
    int32_t was_;
  };

  static constexpr UINT_PTR kInstallTimerId = 100;
  static constexpr UINT kInstallTimerMs = 100;

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  void ShowNextPicture(uint64_t copied);

  int32_t pictureIndex_ = 0;
  HBITMAP shownPicture_ = nullptr;  // the slideshow bitmap last given to control 1014
  std::wstring shownSource_;
  std::wstring shownDestination_;
  bool timerRunning_ = false;
};
#endif
