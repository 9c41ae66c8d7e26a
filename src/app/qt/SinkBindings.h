// The conversion run's two sinks bound to the main dialog's controls: the status log to the
// multi-line log box, the progress reporter to the progress bar.
#pragma once

#include "conversion/ProgressReporter.h"
#include "conversion/StatusLog.h"

class QPlainTextEdit;
class QProgressBar;

// Writes the run's texts into a log box. The box must outlive the binding.
// The run's texts break lines with CR LF; the box breaks them with '\n'. Every CR is dropped and
// every LF becomes a break, so a CR LF pair split across two appends still gives one break.
class StatusLogBinding final : public StatusLog {
 public:
  explicit StatusLogBinding(QPlainTextEdit& box) : box_(box) {}

  void SetText(const ON_wString& text) override;
  // Adds text right after the present content, then scrolls so the last line is in view.
  void Append(const ON_wString& text) override;

 private:
  QPlainTextEdit& box_;
};

// Moves a progress bar. The bar must outlive the binding and have the range 0 to 100.
class ProgressBinding final : public ProgressReporter {
 public:
  explicit ProgressBinding(QProgressBar& bar) : bar_(bar) {}

  // Positions outside the bar's range are clamped into it, as the native progress bar does.
  void SetPosition(int position) override;

 private:
  QProgressBar& bar_;
};
