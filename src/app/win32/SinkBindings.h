// The conversion run's two sinks bound to the native main dialog's controls: the status log to
// the multi-line edit control, the progress reporter to the progress bar.
#pragma once

#include <windows.h>

#include "conversion/ProgressReporter.h"
#include "conversion/StatusLog.h"

namespace win32 {

// Writes the run's texts into a multi-line edit control, which shows CR LF as a line break as the
// texts carry it. The control must outlive the binding.
class StatusLogBinding final : public StatusLog {
 public:
  explicit StatusLogBinding(HWND edit) : edit_(edit) {}

  void SetText(const ON_wString& text) override;
  // Reads the whole text, adds text at its end, writes it back and scrolls the last line into view.
  void Append(const ON_wString& text) override;

 private:
  HWND edit_;
};

// Moves a progress bar (PBM_SETPOS). The bar must outlive the binding and have the range 0 to 100.
class ProgressBinding final : public ProgressReporter {
 public:
  explicit ProgressBinding(HWND bar) : bar_(bar) {}

  void SetPosition(int position) override;

 private:
  HWND bar_;
};

}  // namespace win32
