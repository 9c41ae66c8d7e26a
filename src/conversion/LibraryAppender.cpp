// Appending rows to the materials library.
#include "LibraryAppender.h"

#include "LibraryRow.h"
#include "platform/Env.h"

LibraryAppender::LibraryAppender(const char* libraryPath) : LibraryAppender(libraryPath, platform::Env::Default()) {}

LibraryAppender::~LibraryAppender() = default;

LibraryAppender::LibraryAppender(const char* libraryPath, platform::Env& env) {
  if (libraryPath == nullptr || *libraryPath == '\0') {
    openFailure_ = platform::Status(platform::Status::Code::NotFound, std::string(), "no library");
    return;
  }
  openFailure_ = env.OpenForAppend(libraryPath, file_);
  // A hand-written last line without its line end is ended before the first row, never joined.
  if (file_) endLastLine_ = file_->EndsInsideLine();
}

platform::Status LibraryAppender::Failure() const {
  if (!file_) return openFailure_;
  return failed_ ? file_->Failure() : platform::Status();
}

bool LibraryAppender::AppendRow(const KV_MaterialProperties& record) {
  if (!file_ || failed_) return false;
  row_.clear();
  if (endLastLine_) row_.append("\r\n");
  rowStart_ = row_.size();
  AppendLibraryRow(row_, record);
  if (!file_->AppendWhole(row_)) {
    failed_ = true;
    return false;
  }
  endLastLine_ = false;
  return true;
}
