// The window's density texts and the repair entry's order: count, ask, repair.
#include "app/DensityRepairChoice.h"

#include <string>

#include "app/ControlIds.h"
#include "app/WindowTexts.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "platform/Env.h"

namespace window {

const char kRepairEntry[] = TEXT_REPAIR_ENTRY;

namespace {

ON_wString Wide(const std::string& utf8) {
  ON_wString text;
  text = utf8.c_str();
  return text;
}

std::string Rows(int rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

// Swallows what the counting pass would say: only its count matters.
class SilentLog final : public StatusLog {
 public:
  void SetText(const ON_wString&) override {}
  void Append(const ON_wString&) override {}
};

class SilentProgress final : public ProgressReporter {
 public:
  void SetPosition(int position) override { last = position; }
  int last = -1;
};

}  // namespace

ON_wString DenseRowsLines(const ConversionSummary& summary, int lastPosition, MenuPlace menuPlace) {
  if (summary.denseRows <= 0 || lastPosition != 100) return ON_wString();
  const char* where =
      menuPlace == MenuPlace::ContextMenu ? "in this window's right-click menu" : "in this window's system menu";
  return Wide("\r\nWarning: " + Rows(summary.denseRows) + (summary.denseRows == 1 ? " has" : " have") +
              " a density above\r\n30,000 kg/m3, denser than any element. \"" + WithoutMnemonic(kRepairEntry) +
              "\"\r\n" + where + " divides them by 1000.");
}

ON_wString RepairQuestion(int rows) {
  // Lines short enough that no message box wraps them on its own, which could part "kg/" from "m3".
  return Wide(Rows(rows) + " of the library " + (rows == 1 ? "has" : "have") +
              " a density\nabove 30,000 kg/m3, denser than any element.\n"
              "Earlier versions stored such densities\n1000 times too large. Divide " +
              (rows == 1 ? "it" : "them") + " by 1000?");
}

void OfferDensityRepair(RepairPrompt& prompt, StatusLog& log, ProgressReporter& progress,
                        const ON_wString& libraryPath) {
  OfferDensityRepair(prompt, log, progress, libraryPath, platform::Env::Default());
}

void OfferDensityRepair(RepairPrompt& prompt, StatusLog& log, ProgressReporter& progress, const ON_wString& libraryPath,
                        platform::Env& env) {
  RepairOptions options;
  options.libraryPath = libraryPath;
  options.dryRun = true;
  SilentLog silent;
  SilentProgress counted;
  const RepairSummary count = RunDensityRepair(silent, counted, options, env);
  if (counted.last != 100) {
    // Counted again where the user sees it, so the log says why (no library, unreadable); nothing
    // is written without the question.
    RunDensityRepair(log, progress, options, env);
    return;
  }
  if (count.repairedRows == 0) {
    log.SetText(Wide("No row of the library has a density above 30,000 kg/m3:\r\nnothing to repair."));
    progress.SetPosition(0);
    return;
  }
  if (!prompt.Confirm(RepairQuestion(count.repairedRows))) return;
  options.dryRun = false;
  RunDensityRepair(log, progress, options, env);
}

}  // namespace window
