// Streaming line input and buffered output on host files, for the library and scratch files, and a
// small file written whole.
// Lines end at a line feed; a carriage return directly before it is not part of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Env.h"

// Reads lines through a large buffer that holds whole lines: a line that does not fit behind the
// lines already taken is moved to the front, and the buffer grows only for a line longer than it.
class LineSource {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  explicit LineSource(platform::SequentialFile& file, std::size_t bufferSize = kBufferSize);

  // The next line, without its line feed and without a carriage return directly before it. The view
  // stays valid until the next call. A last line without a line feed is still a line (a carriage
  // return at its end stays); a final line feed adds no empty line. False at the end of the file or
  // on a read error (see Failed).
  bool Next(std::string_view& line);
  // The next run of whole lines, line feeds included; only the file's last line may lack its line
  // feed. Split it with TakeLine. Valid until the next call; false as Next.
  bool NextLines(std::string_view& lines);
  // A read failed.
  bool Failed() const { return failed_; }

 private:
  // Moves the unconsumed bytes to the front and reads more behind them; false when nothing more
  // came (end of the file or a read error).
  bool Fill();

  platform::SequentialFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // Bytes from begin_ on already searched for a line feed without finding one.
  std::size_t searched_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// Cuts the first line off a run from NextLines, by the rule of LineSource::Next.
std::string_view TakeLine(std::string_view& lines);

// Writes lines, each followed by CR LF, through a large buffer.
class LineSink {
 public:
  explicit LineSink(platform::OutputFile& file);

  void WriteLine(std::string_view line);
  // Writes bytes as they are; a run at least as large as the buffer goes out without a copy.
  void Write(std::string_view bytes);
  // Writes out what is buffered. False when any write so far failed.
  bool Flush();
  bool Failed() const { return failed_; }
  // Bytes handed to the file so far (not counting what is still buffered).
  std::uint64_t Written() const { return written_; }

 private:
  void WriteOut(const char* data, std::size_t size);

  platform::OutputFile& file_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

// Copies everything from in to out with every line ending in CR LF: the result of copying the
// lines of in one by one through LineSource and LineSink, for any content. Content whose lines all
// end in CR LF already goes through unchanged, a buffer at a time. False when a read or a write
// fails.
bool CopyAsCrLfLines(platform::SequentialFile& in, platform::OutputFile& out,
                     std::size_t bufferSize = LineSource::kBufferSize);

// Puts bytes in the file at path: replaces an existing file in one step, or creates a new one and
// flushes it. False when that failed (an existing file is then untouched).
bool WriteWholeFile(const std::string& path, std::string_view bytes, platform::Env& env);
