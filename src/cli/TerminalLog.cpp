// The log and the bar on the terminal.
#include "TerminalLog.h"

#include "conversion/LockWait.h"
#include "platform/Console.h"
#include "platform/ON_String.h"

TerminalProgress::TerminalProgress() : enabled_(platform::StandardErrorIsTerminal()) {}

void TerminalProgress::Draw() {
  if (!enabled_ || position_ < 0) return;
  constexpr int kWidth = 40;
  const int filled = position_ * kWidth / 100;
  std::string bar =
      "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " + std::to_string(position_) + "%";
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
  visible_ = true;
}

void TerminalProgress::Hide() {
  if (!visible_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

void StdoutLog::EndRun() {
  if (pendingCarriageReturn_) held_.push_back('\r');
  pendingCarriageReturn_ = false;
  held_.push_back('\n');
  Emit(held_.size());
}

void StdoutLog::Write(const ON_wString& text) {
  const ON_String narrow(text);
  for (char c : narrow.str()) {
    if (pendingCarriageReturn_) {
      pendingCarriageReturn_ = false;
      if (c == '\n') {
        held_.push_back('\n');
        continue;
      }
      held_.push_back('\r');
    }
    if (c == '\r') {
      pendingCarriageReturn_ = true;
      continue;
    }
    held_.push_back(c);
  }
  if (!bar_.Enabled()) {
    Emit(held_.size());
  } else {
    const std::size_t lastFeed = held_.rfind('\n');
    if (lastFeed != std::string::npos) Emit(lastFeed + 1);
  }
}

void StdoutLog::Emit(std::size_t count) {
  if (count == 0) return;
  bar_.Hide();
  std::fwrite(held_.data(), 1, count, out_);
  std::fflush(out_);
  held_.erase(0, count);
  bar_.Draw();
}

void SayWhenWaitingForTheLock(TerminalProgress& progress) {
  SetLibraryLockWaitNotifier([&progress] {
    progress.Hide();
    std::fputs("Waiting for another conversion of this library to finish...\n", stderr);
    progress.Draw();
  });
}
