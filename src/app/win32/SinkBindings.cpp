// Status-log and progress bindings over Win32 controls.
#include "app/win32/SinkBindings.h"

#include <commctrl.h>

#include "app/win32/WindowText.h"
#include "platform/ON_wString.h"

namespace win32 {

// The run executes inside the button's handler, so no WM_PAINT is taken from the queue until it
// returns: each change is painted at once (no input is processed) so the user can follow the stages.

void StatusLogBinding::SetText(const ON_wString& text) {
  ::SetWindowTextW(edit_, reinterpret_cast<const wchar_t*>(text.Array()));
  ::UpdateWindow(edit_);
}

void StatusLogBinding::Append(const ON_wString& text) {
  std::wstring whole = WindowText(edit_);
  whole.append(reinterpret_cast<const wchar_t*>(text.Array()), static_cast<std::size_t>(text.Length()));
  ::SetWindowTextW(edit_, whole.c_str());
  // Scrolling by the whole line count brings the last line to the top, as far as the control goes.
  const LRESULT lines = ::SendMessageW(edit_, EM_GETLINECOUNT, 0, 0);
  ::SendMessageW(edit_, EM_LINESCROLL, 0, lines);
  ::UpdateWindow(edit_);
}

void ProgressBinding::SetPosition(int position) {
  ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  ::UpdateWindow(bar_);
}

}  // namespace win32
