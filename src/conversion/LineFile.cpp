// Line input and output on file descriptors.
#include "LineFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kSinkBufferSize = 256 * 1024;
constexpr std::uint64_t kWritebackStep = 8 << 20;

std::string_view WithoutCarriageReturn(const char* data, std::size_t size) {
  if (size > 0 && data[size - 1] == '\r') --size;
  return std::string_view(data, size);
}

// read(2), retried when a signal interrupts it; -1 on an error.
ssize_t ReadSome(int fd, char* data, std::size_t size) {
  ssize_t got;
  do {
    got = read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

FileDescriptor::~FileDescriptor() { Close(); }

bool FileDescriptor::Close() {
  if (fd_ < 0) return true;
  int result = close(fd_);
  fd_ = -1;
  return result == 0;
}

LineSource::LineSource(int fd, std::size_t bufferSize) : fd_(fd), capacity_(std::max<std::size_t>(bufferSize, 1)) {
  buffer_.reset(new char[capacity_]);
}

bool LineSource::Fill() {
  if (eof_ || failed_) return false;
  const std::size_t pending = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
    begin_ = 0;
    end_ = pending;
  }
  if (end_ == capacity_) {
    // One line fills the whole buffer: it has to be held whole, so the buffer grows.
    std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  const ssize_t got = ReadSome(fd_, buffer_.get() + end_, capacity_ - end_);
  if (got < 0) {
    failed_ = true;
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool LineSource::Next(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    if (searched_ < available) {
      const void* feed = std::memchr(start + searched_, '\n', available - searched_);
      if (feed) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
        begin_ += length + 1;
        searched_ = 0;
        line = WithoutCarriageReturn(start, length);
        return true;
      }
      searched_ = available;
    }
    if (!Fill()) {
      if (failed_ || begin_ == end_) return false;
      // The last line has no line feed, so a carriage return at its end is part of it.
      line = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = end_;
      searched_ = 0;
      return true;
    }
  }
}

bool LineSource::NextLines(std::string_view& lines) {
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    if (searched_ < available) {
      const void* feed = memrchr(start + searched_, '\n', available - searched_);
      if (feed) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
        begin_ += length;
        searched_ = 0;
        lines = std::string_view(start, length);
        return true;
      }
      searched_ = available;
    }
    if (!Fill()) {
      if (failed_ || begin_ == end_) return false;
      lines = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = end_;
      searched_ = 0;
      return true;
    }
  }
}

std::string_view TakeLine(std::string_view& lines) {
  const std::size_t feed = lines.find('\n');
  if (feed == std::string_view::npos) {
    const std::string_view last = lines;
    lines = std::string_view();
    return last;
  }
  const std::string_view line = WithoutCarriageReturn(lines.data(), feed);
  lines.remove_prefix(feed + 1);
  return line;
}

LineSink::LineSink(int fd) : fd_(fd) { buffer_.reserve(kSinkBufferSize); }

void LineSink::WriteLine(std::string_view line) {
  if (failed_) return;
  if (buffer_.size() + line.size() + 2 > kSinkBufferSize) {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (line.size() + 2 > kSinkBufferSize) {
      // A line longer than the buffer goes out directly.
      WriteOut(line.data(), line.size());
      WriteOut("\r\n", 2);
      return;
    }
  }
  buffer_.append(line);
  buffer_.append("\r\n");
}

void LineSink::Write(std::string_view bytes) {
  if (failed_) return;
  if (buffer_.size() + bytes.size() > kSinkBufferSize) {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  if (bytes.size() >= kSinkBufferSize) {
    WriteOut(bytes.data(), bytes.size());
    return;
  }
  buffer_.append(bytes);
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
    written_ += static_cast<std::uint64_t>(written);
  }
}

bool CopyAsCrLfLines(int in, int out, std::size_t bufferSize) {
  bufferSize = std::max<std::size_t>(bufferSize, 1);
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  LineSink sink(out);
  // The byte before the current buffer; an empty file is taken as ending in a line feed, so it
  // stays empty.
  char last = '\n';
  std::uint64_t writebackFrom = 0;
  for (;;) {
    const ssize_t got = ReadSome(in, buffer.get(), bufferSize);
    if (got < 0) return false;
    if (got == 0) break;
    const char* const begin = buffer.get();
    const char* const end = begin + got;
    const char* run = begin;
    for (const char* p = begin; p < end;) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!feed) break;
      p = feed + 1;
      if ((feed > begin ? feed[-1] : last) == '\r') continue;
      // A line feed alone: its line goes out with CR LF.
      sink.Write(std::string_view(run, static_cast<std::size_t>(feed - run)));
      sink.Write("\r\n");
      run = p;
    }
    sink.Write(std::string_view(run, static_cast<std::size_t>(end - run)));
    if (sink.Failed()) return false;
    last = end[-1];
    // Have the disk start on what is written while the copy goes on, so that the caller's fsync has
    // less left to wait for. Only a hint: where it does not apply (a pipe, a device) it is ignored.
    if (sink.Written() - writebackFrom >= kWritebackStep) {
      sync_file_range(out, static_cast<off_t>(writebackFrom), static_cast<off_t>(sink.Written() - writebackFrom),
                      SYNC_FILE_RANGE_WRITE);
      writebackFrom = sink.Written();
    }
  }
  // A last line without a line feed still gets its CR LF.
  if (last != '\n') sink.Write("\r\n");
  return sink.Flush();
}
