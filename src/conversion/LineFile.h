// Streaming line input and buffered output on file descriptors, for the library and scratch files.
// Lines end at a line feed; a carriage return directly before it is not part of the line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Owns one file descriptor; closes it on destruction.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes the present descriptor (if any) and takes fd.
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; false when close reports an error (a late write error on some file systems).
  bool Close();

 private:
  int fd_ = -1;
};

// Reads lines through a large buffer. A line that spans a buffer refill is gathered in a reused
// string, so reading allocates nothing per line.
class LineSource {
 public:
  explicit LineSource(int fd);

  // The next line, without its line feed and without a carriage return directly before it. The view
  // stays valid until the next call. A last line without a line feed is still a line; a final line
  // feed adds no empty line. False at the end of the file or on a read error (see Failed).
  bool Next(std::string_view& line);
  // A read failed (for instance the descriptor names a directory).
  bool Failed() const { return failed_; }

 private:
  bool Refill();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string spill_;
  bool eof_ = false;
  bool failed_ = false;
};

// Writes lines, each followed by CR LF, through a large buffer.
class LineSink {
 public:
  explicit LineSink(int fd);

  void WriteLine(std::string_view line);
  // Writes out what is buffered. False when any write so far failed.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  void WriteOut(const char* data, std::size_t size);

  int fd_;
  std::string buffer_;
  bool failed_ = false;
};
