// The conversion run: one call converts a SolidWorks material file into the materials library and
// reports every step to the two sinks. It keeps no state between calls and raises nothing.
#pragma once

#include "ProgressReporter.h"
#include "StatusLog.h"
#include "platform/Env.h"
#include "platform/ON_wString.h"

// sourcePath is used exactly as given (no trimming, no emptiness check). The outcome is what was
// written to log and the last position set: 100 after "Done.", 0 after any failure. An exception
// out of the import stage is reported as an unreadable source file. Every file operation goes
// through env.
void RunConversion(const ON_wString& sourcePath, StatusLog& log, ProgressReporter& progress,
                   platform::Env& env = platform::Env::Default()) noexcept;
