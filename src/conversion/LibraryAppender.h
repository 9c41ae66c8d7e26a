// The materials library opened for appending rows, one write per row.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Status.h"

class KV_MaterialProperties;
namespace platform {
class AppendFile;
class Env;
}  // namespace platform

class LibraryAppender {
 public:
  // Opens libraryPath for appending, creating the file when missing. A failure to open is no error
  // here: the appender is then simply not open. The host first removes the part of a row that an
  // appender killed in the middle of a write left, when it can prove the part is that row's.
  explicit LibraryAppender(const char* libraryPath);  // through the host's Env
  explicit LibraryAppender(const char* libraryPath, platform::Env& env);
  ~LibraryAppender();
  LibraryAppender(const LibraryAppender&) = delete;
  LibraryAppender& operator=(const LibraryAppender&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  // True once a row could not be written whole; no later row is written then.
  bool Failed() const { return failed_; }
  // Why it is not open, or why the row that failed could not be written; success otherwise.
  platform::Status Failure() const;

  // Appends one row (line end included) whole, so each row reaches the file as soon as it is
  // appended. True when the whole row is in the file. A row that cannot be written whole is cut
  // back and marks the appender failed, so the library never holds part of a row. False without
  // writing when not open or failed.
  bool AppendRow(const KV_MaterialProperties& record);
  // The bytes the last successful AppendRow wrote (a line end before the row included).
  std::string_view LastWritten() const { return row_; }
  // The last row itself, its CR LF included, without a line end written before it.
  std::string_view LastRow() const { return std::string_view(row_).substr(rowStart_); }

 private:
  std::unique_ptr<platform::AppendFile> file_;
  platform::Status openFailure_;
  bool failed_ = false;
  // The library's last line has no line end yet: the first row starts with CR LF.
  bool endLastLine_ = false;
  std::string row_;
  std::size_t rowStart_ = 0;
};
