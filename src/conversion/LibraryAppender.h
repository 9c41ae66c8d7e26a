// The materials library opened for appending rows, one write per row.
#pragma once

#include <string>

class KV_MaterialProperties;

class LibraryAppender {
 public:
  // Opens libraryPath for appending, creating the file when missing. A failure to open is no error
  // here: the appender is then simply not open. Removes first the incomplete last row that an
  // appender killed in the middle of a write left (see kAppendJournal).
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

  // Extended attribute that holds the library's size before the first row while rows are being
  // appended. A process killed in the middle of one row's write can leave part of that row (the
  // kernel copies a write a page at a time and stops between pages for a fatal signal); the next
  // appender finds the attribute and cuts the incomplete line that lies past that size. Without
  // extended attributes on the file system the appender works as before, without that repair.
  static constexpr const char* kAppendJournal = "user.veltrana.append-start";

 private:
  int fd_ = -1;
  bool failed_ = false;
  // The library's last line has no line end yet: the first row starts with CR LF.
  bool endLastLine_ = false;
  // The journal attribute was tried (at the first row) and is set (until destruction).
  bool journalTried_ = false;
  bool journaled_ = false;
  std::string row_;
};
