// Appending rows to the materials library.
#include "LibraryAppender.h"

#include "LibraryRow.h"

LibraryAppender::LibraryAppender(const char* libraryPath, platform::Env& env) {
  if (libraryPath == nullptr || *libraryPath == '\0') return;
  file_ = env.OpenForAppend(libraryPath);
  // A hand-written last line without its line end is ended before the first row, never joined.
  if (file_) endLastLine_ = file_->EndsInsideLine();
}

bool LibraryAppender::AppendRow(const KV_MaterialProperties& record) {
  if (!file_ || failed_) return false;
  row_.clear();
  if (endLastLine_) row_.append("\r\n");
  AppendLibraryRow(row_, record);
  if (!file_->AppendWhole(row_)) {
    failed_ = true;
    return false;
  }
  endLastLine_ = false;
  return true;
}
