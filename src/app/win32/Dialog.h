// A modal dialog made from a template, over DialogBoxParamW: the small part of a window framework
// that the native window needs (a handler per message, OK and Cancel ending the dialog).
#pragma once

#include <windows.h>

namespace win32 {

class Dialog {
 public:
  // templateId names a DIALOG/DIALOGEX resource of instance.
  Dialog(HINSTANCE instance, int templateId) : instance_(instance), templateId_(templateId) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the dialog, runs its modal loop and returns the id that ended it (IDOK, IDCANCEL), or
  // -1 when the dialog could not be created. The owner is disabled meanwhile.
  INT_PTR DoModal(HWND owner);

  // The dialog's window while it exists, else null.
  HWND hwnd() const { return hwnd_; }
  HINSTANCE instance() const { return instance_; }

 protected:
  // The controls exist. Return true to let the dialog manager focus the first tab stop.
  virtual bool OnInitDialog() { return true; }
  // WM_COMMAND. Return true when handled. The default ends the dialog on OK and Cancel (Enter,
  // Escape and the system menu's Close arrive as those).
  virtual bool OnCommand(int id, int notification, HWND control);
  // Any other message. Return true when handled, with result the message's answer; false hands
  // it to the dialog manager's default handling.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

  void EndDialog(INT_PTR result) { ::EndDialog(hwnd_, result); }
  HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HINSTANCE instance_;
  int templateId_;
  HWND hwnd_ = nullptr;
};

}  // namespace win32
