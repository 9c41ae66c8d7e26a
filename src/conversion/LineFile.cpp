// Line input and output on file descriptors.
#include "LineFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

std::string_view WithoutCarriageReturn(const char* data, std::size_t size) {
  if (size > 0 && data[size - 1] == '\r') --size;
  return std::string_view(data, size);
}

}  // namespace

FileDescriptor::~FileDescriptor() { Close(); }

bool FileDescriptor::Close() {
  if (fd_ < 0) return true;
  int result = close(fd_);
  fd_ = -1;
  return result == 0;
}

LineSource::LineSource(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

bool LineSource::Refill() {
  if (eof_ || failed_) return false;
  ssize_t got;
  do {
    got = read(fd_, buffer_.get(), kBufferSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    failed_ = true;
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

bool LineSource::Next(std::string_view& line) {
  spill_.clear();
  bool spilled = false;
  for (;;) {
    if (begin_ == end_ && !Refill()) {
      // End of the file: a gathered last line without a line feed is still a line.
      if (failed_ || !spilled) return false;
      line = std::string_view(spill_);
      return true;
    }
    const char* start = buffer_.get() + begin_;
    std::size_t available = end_ - begin_;
    const void* feed = std::memchr(start, '\n', available);
    if (feed == nullptr) {
      spill_.append(start, available);
      spilled = true;
      begin_ = end_;
      continue;
    }
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    begin_ += length + 1;
    if (!spilled) {
      line = WithoutCarriageReturn(start, length);
      return true;
    }
    // The carriage return may have come in the previous buffer, so strip it from the whole line.
    spill_.append(start, length);
    line = WithoutCarriageReturn(spill_.data(), spill_.size());
    return true;
  }
}

LineSink::LineSink(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

void LineSink::WriteLine(std::string_view line) {
  if (failed_) return;
  if (buffer_.size() + line.size() + 2 > kBufferSize) {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (line.size() + 2 > kBufferSize) {
      // A line longer than the buffer goes out directly.
      WriteOut(line.data(), line.size());
      WriteOut("\r\n", 2);
      return;
    }
  }
  buffer_.append(line);
  buffer_.append("\r\n");
}

bool LineSink::Flush() {
  if (!failed_ && !buffer_.empty()) WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return !failed_;
}

void LineSink::WriteOut(const char* data, std::size_t size) {
  while (size > 0 && !failed_) {
    ssize_t written = write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return;
    }
    if (written == 0) {
      failed_ = true;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}
