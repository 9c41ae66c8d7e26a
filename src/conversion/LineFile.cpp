// Line input and output on host files.
#include "LineFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kSinkBufferSize = 256 * 1024;

std::string_view WithoutCarriageReturn(const char* data, std::size_t size) {
  if (size > 0 && data[size - 1] == '\r') --size;
  return std::string_view(data, size);
}

}  // namespace

LineSource::LineSource(platform::SequentialFile& file, std::size_t bufferSize)
    : file_(file), capacity_(std::max<std::size_t>(bufferSize, 1)) {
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
  const std::ptrdiff_t got = file_.Read(buffer_.get() + end_, capacity_ - end_);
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
      // The last line feed is near the end of the run, so a search from the back is short.
      const std::size_t feed = std::string_view(start + searched_, available - searched_).rfind('\n');
      if (feed != std::string_view::npos) {
        const std::size_t length = searched_ + feed + 1;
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

LineSink::LineSink(platform::OutputFile& file) : file_(file) { buffer_.reserve(kSinkBufferSize); }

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
  if (failed_ || size == 0) return;
  if (!file_.Append(std::string_view(data, size))) {
    failed_ = true;
    return;
  }
  written_ += size;
}

bool CopyAsCrLfLines(platform::SequentialFile& in, platform::OutputFile& out, std::size_t bufferSize) {
  bufferSize = std::max<std::size_t>(bufferSize, 1);
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  LineSink sink(out);
  // The byte before the current buffer; an empty file is taken as ending in a line feed, so it
  // stays empty.
  char last = '\n';
  for (;;) {
    const std::ptrdiff_t got = in.Read(buffer.get(), bufferSize);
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
  }
  // A last line without a line feed still gets its CR LF.
  if (last != '\n') sink.Write("\r\n");
  return sink.Flush();
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, platform::Env& env) {
  std::unique_ptr<platform::WritableFile> created;
  switch (env.CreateNewFile(path, created)) {
    case platform::Env::CreateResult::Created:
      if (created->Append(bytes) && created->Sync() && created->Close()) return true;
      created.reset();
      env.RemoveFile(path);
      return false;
    case platform::Env::CreateResult::Exists:
      break;
    case platform::Env::CreateResult::Failed:
      return false;
  }
  // Never rewrite a file in place where it can be avoided: a failure halfway would lose it.
  const std::unique_ptr<platform::Replacement> replacement = env.BeginReplace(path);
  return replacement && replacement->Append(bytes) && replacement->Commit();
}
