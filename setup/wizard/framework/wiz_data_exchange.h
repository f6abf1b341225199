// Dialog data exchange: one pass over the controls of a dialog or page, either filling them from
// their members (save = false) or reading them back into the members with validation
// (save = true). A failed validation focuses the control and marks the whole pass failed.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

class CWizDataExchange {
 public:
  CWizDataExchange(HWND dialog, bool save) : dialog_(dialog), save_(save) {}

  bool Saving() const { return save_; }
  bool Failed() const { return failed_; }

  // A check box and a 0/1 value.
  void Check(int id, int32_t& value);
  void Check(int id, bool& value);
  // A group of automatic radio buttons starting at firstId (the group's first control):
  // the index of the checked one, -1 when none.
  void Radio(int firstId, int32_t& index);
  // A text control. maxChars > 0 limits the edit while filling and refuses longer texts while
  // saving with the standard "Please enter no more than %1 characters." message.
  void Text(int id, std::wstring& value, size_t maxChars = 0);

 private:
  void Fail(HWND control);

  HWND dialog_;
  bool save_;
  bool failed_ = false;
};
#endif
