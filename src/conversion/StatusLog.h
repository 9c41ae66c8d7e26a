// The status log a conversion run writes to. Texts are wide and carry their own CR LF breaks;
// neither operation adds a break of its own.
#pragma once

#include "platform/ON_wString.h"

class StatusLog {
 public:
  virtual ~StatusLog() = default;
  // Replaces the whole content with text.
  virtual void SetText(const ON_wString& text) = 0;
  // Adds text at the end of the present content, with nothing in between.
  virtual void Append(const ON_wString& text) = 0;
};
