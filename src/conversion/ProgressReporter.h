// How far a conversion has come: the one operation through which stages move the progress bar.
#pragma once

class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  // position is 0 to 100; the caller establishes that range before the run.
  virtual void SetPosition(int position) = 0;
};
