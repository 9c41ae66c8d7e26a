// What the window's logic writes to a view's log, found by running the logic against a view that
// shows nothing. A view's test compares the log its window shows with it instead of spelling the
// whole log, so a line the logic adds changes only the logic and its test.
#pragma once

#include <functional>
#include <string>

#include "app/MainDialogLogic.h"
#include "conversion/ProgressReporter.h"
#include "conversion/StatusLog.h"

namespace apptest {

// Keeps the log as told; answers yes to every question; shows and pumps nothing.
class HeadlessView final : public MainDialogView {
 public:
  explicit HeadlessView(const ON_wString& path) : path_(path) {}

  ON_wString PathBoxText() override { return path_; }
  void SetPathBoxText(const ON_wString& text) override { path_ = text; }
  void EnableBeginConversion(bool) override {}
  void SetProgressRange(int, int) override {}
  StatusLog& Log() override { return log_; }
  ProgressReporter& Progress() override { return progress_; }
  ON_wString ChooseSourceFile() override { return {}; }
  void ShowAboutBox() override {}
  bool Confirm(const ON_wString&) override { return true; }
  void ProcessPendingEvents() override {}
  void EnableDetails(bool) override {}
  void ShowDetails(ImportDetails& details, bool preview) override {
    if (onShowDetails) onShowDetails(details, preview);
  }
  void ShowMessage(const ON_wString&) override {}

  // What "Details..." does with the rows (LogicDetails.h); nothing when empty.
  std::function<void(ImportDetails&, bool)> onShowDetails;

  // The log's text, line breaks as the logic writes them (CR LF).
  const std::u16string& LogText() const { return log_.text; }

 private:
  struct TextLog final : StatusLog {
    void SetText(const ON_wString& t) override { text = t.str(); }
    void Append(const ON_wString& t) override { text += t.str(); }
    std::u16string text;
  };
  struct NoProgress final : ProgressReporter {
    void SetPosition(int) override {}
  };

  ON_wString path_;
  TextLog log_;
  NoProgress progress_;
};

// The log after the dialog starts with path in its path box and the user does what act does. The
// conversions and repairs run for real on the library: the caller puts back what the view's run
// must start from.
inline std::u16string LogicLog(const ON_wString& path, const std::function<void(MainDialogLogic&)>& act) {
  HeadlessView view(path);
  MainDialogLogic logic(view);
  logic.OnInitDialog();
  act(logic);
  return view.LogText();
}

// The log after one press of "Begin conversion!" with path in the path box.
inline std::u16string LogicLogOfConversion(const ON_wString& path) {
  return LogicLog(path, [](MainDialogLogic& logic) { logic.OnBeginConversion(); });
}

}  // namespace apptest
