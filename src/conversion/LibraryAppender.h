// The materials library opened for appending rows, one write per row.
#pragma once

#include <string>

class KV_MaterialProperties;

class LibraryAppender {
 public:
  // Opens libraryPath for appending, creating the file when missing. A failure to open is no error
  // here: the appender is then simply not open.
  explicit LibraryAppender(const char* libraryPath);
  ~LibraryAppender();
  LibraryAppender(const LibraryAppender&) = delete;
  LibraryAppender& operator=(const LibraryAppender&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // True once a row could not be written whole; no later row is written then.
  bool Failed() const { return failed_; }

  // Appends one row (line end included) with a single write, so each row reaches the file as soon
  // as it is appended. True when the whole row is in the file. A short or failed write is undone
  // (the file is cut back to where the row began) and marks the appender failed, so the library
  // never holds part of a row. False without writing when not open or failed.
  bool AppendRow(const KV_MaterialProperties& record);

 private:
  int fd_ = -1;
  bool failed_ = false;
  // The library's last line has no line end yet: the first row starts with CR LF.
  bool endLastLine_ = false;
  std::string row_;
};
