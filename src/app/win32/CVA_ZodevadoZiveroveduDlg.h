// The native main dialog (template 102): path box with its file chooser, "Begin conversion!",
// status log and progress bar. It only binds the conversion run's two sinks to its controls.
#pragma once

#include <string>

#include "app/win32/Dialog.h"

class CVA_ZodevadoZiveroveduDlg : public win32::Dialog {
 public:
  // Loads the application icon (resource 128) of instance.
  explicit CVA_ZodevadoZiveroveduDlg(HINSTANCE instance);

  // The filter of the open-file dialog: four pairs of description and pattern, each part ended by
  // a null character, the list by a second one.
  static const wchar_t* SourceFileFilter();

  // Shows the open-file dialog over owner; returns the chosen file's full path, or an empty
  // string when the user cancels.
  static std::wstring ChooseSourceFile(HWND owner);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int notification, HWND control) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  // Looks the four controls up again (the framework's data-exchange step).
  void DoDataExchange();
  void OnSysCommand(WPARAM command);
  void OnPaint();
  void OnChangePath();
  void OnBrowse();
  void OnBeginConversion();

  HICON m_hIcon;
  HWND pathBox_ = nullptr;
  HWND statusLog_ = nullptr;
  HWND progressBar_ = nullptr;
  HWND beginButton_ = nullptr;
};
