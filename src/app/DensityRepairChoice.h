// The window's part in densities, toolkit-free so that both windows take the same decisions: the
// lines after a conversion that added rows denser than any element, and the repair its menu offers
// (counted, confirmed, run). Every line of these texts fits the log box without sideways scrolling.
#pragma once

#include "platform/ON_wString.h"

class ProgressReporter;
class StatusLog;
struct ConversionSummary;
namespace platform {
class Env;
}

namespace window {

// Longest line of ours in the log: about what the box shows at the default font.
constexpr int kLogLineWidth = 60;

// Where the window offers its own commands: the context menu (a right click on the background) on
// Linux, the system menu on Windows.
enum class MenuPlace { ContextMenu, SystemMenu };

// The menu entry of the repair (UTF-8, "&" before its mnemonic).
extern const char kRepairEntry[];

// Lines to append after a conversion: empty unless it ended with "Done." (position 100) and added
// rows denser than any element, which the repair of the menu at menuPlace divides by 1000.
ON_wString DenseRowsLines(const ConversionSummary& summary, int lastPosition, MenuPlace menuPlace);

// What the window asks of its view for the repair.
class RepairPrompt {
 public:
  virtual ~RepairPrompt() = default;
  // Shows question with a yes and a no answer; true for yes.
  virtual bool Confirm(const ON_wString& question) = 0;
};

// The question before a repair of rows rows (more than 0).
ON_wString RepairQuestion(int rows);

// The repair entry: counts the rows to repair (reading only), and when there are any, asks and on
// yes repairs them, the log and bar following as for a conversion. When there are none, or the
// count fails, the log says so and nothing is asked. libraryPath empty: the usual library. No env:
// the host's.
void OfferDensityRepair(RepairPrompt& prompt, StatusLog& log, ProgressReporter& progress,
                        const ON_wString& libraryPath = ON_wString());
void OfferDensityRepair(RepairPrompt& prompt, StatusLog& log, ProgressReporter& progress, const ON_wString& libraryPath,
                        platform::Env& env);

}  // namespace window
