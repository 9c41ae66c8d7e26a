// Reads a text file one line at a time as wide text, in its own encoding: UTF-16 with a mark
// (either byte order), UTF-8 with a mark, or without a mark line by line: UTF-8 where a line's
// bytes are well-formed UTF-8, the system's ANSI code page otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ON_wString.h"

namespace platform {
class Env;
class SequentialFile;
}  // namespace platform

enum class TextEncoding : int { None = 0, Ansi = 1, Utf8 = 2, Utf16 = 3 };

// The ASCII words a caller looks for as the first word of a line (see SkipOtherLines), with the
// table of their first letters that lets most lines go after one look.
struct LineStartWords {
  template <std::size_t N>
  constexpr explicit LineStartWords(const char* const (&list)[N]) : LineStartWords(list, N) {
    static_assert(N <= 16, "one bit per word in wordsFrom");
  }
  template <std::size_t N>
  constexpr explicit LineStartWords(const std::array<const char*, N>& list) : LineStartWords(list.data(), N) {
    static_assert(N <= 16, "one bit per word in wordsFrom");
  }

  const char* const* words;
  std::size_t count;
  bool startsWord[128] = {};
  // For each first letter, the words (one bit each, by their place in words) that begin with it:
  // a line is compared only with those.
  std::uint16_t wordsFrom[128] = {};

 private:
  constexpr LineStartWords(const char* const* list, std::size_t n) : words(list), count(n) {
    for (std::size_t w = 0; w < n; ++w) {
      const unsigned lead = static_cast<unsigned char>(list[w][0]) & 0x7F;
      startsWord[lead] = true;
      wordsFrom[lead] = static_cast<std::uint16_t>(wordsFrom[lead] | (1u << w));
    }
  }
};

class TextLineReader {
 public:
  // Bytes fetched from the file per read call where it is read rather than viewed in place (see
  // platform::SequentialFile::View); lines and step-backs may cross its boundaries. A line longer
  // than this is never passed over unread.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Reads through the host's own Env.
  TextLineReader();
  explicit TextLineReader(platform::Env& env);
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  // Closes any open file and resets; false for a null or empty path or a file that cannot be opened
  // (a folder counts as one that cannot be opened).
  bool Open(const char* path);
  // Chooses the encoding from the first bytes; on false the file is closed.
  bool DetectEncoding();
  // Empties line, then reads the next line into it (line feed kept). False at end of file or when
  // the reader is not ready. The line's storage is reused, so a caller that passes the same string
  // each time allocates only while lines keep getting longer.
  bool ReadLine(ON_wString& line);
  void Close();
  // Passes over the lines ahead whose first word, after leading spaces, tabs, '<' and '>', cannot
  // begin with any of words, without decoding them; stops before the first line that may (or at the
  // end of the file, or before a line longer than the buffer). Decided on the raw text: a line whose
  // start could decode to something else (a byte above 0x7F, or in a UTF-8 file a carriage return,
  // which its lines drop) is never passed over. The lines passed over are those ReadLine would have
  // returned, which a caller looking only for those words would have ignored.
  void SkipOtherLines(const LineStartWords& starts);
  // Reads the next line as ReadLine would, as bytes, when that line is ASCII alone (no unit above
  // 0x7F, no zero unit) and already buffered whole: text then holds exactly the narrow form of the
  // line ReadLine would give, less the spaces and tabs it starts with. Otherwise false, and nothing
  // is read: ReadLine reads that line.
  bool ReadAsciiLine(std::string& text);
  // Moves the read position back by count bytes; true only with a file and a successful move.
  bool StepBack(std::uint64_t count);

  TextEncoding Encoding() const { return encoding_; }

 private:
  void Reset();
  // True when at least n unread bytes are in the buffer, reading more from the file if needed.
  bool Ensure(std::size_t n);
  // Views the file from offset on (at least n bytes where it has them). Where the file has no
  // further view, goes on reading it from offset instead (viewed_ false); false when that fails too.
  bool ViewFrom(std::uint64_t offset, std::size_t n);
  bool ReadAnsiLine(ON_wString& line);
  bool ReadUtf8Line(ON_wString& line);
  bool ReadUtf16Line(ON_wString& line);
  // Whether a raw line (line feed included) is one SkipOtherLines may pass over.
  bool MayPassOver(const unsigned char* line, std::size_t size, const LineStartWords& starts) const;
  // Passes over the line ahead when SkipOtherLines may, reading more of the file for it as needed;
  // false when it stays (or at the end of the file).
  bool PassOverLineAhead(const LineStartWords& starts);

  platform::Env& env_;
  std::unique_ptr<platform::SequentialFile> file_;
  int hostByteOrder_ = 0;
  int fileByteOrder_ = 0;
  int ready_ = 0;
  TextEncoding encoding_ = TextEncoding::None;

  // data_[0] is the file's byte at bufferStart_; bytes before bufferPos_ are consumed. data_ is the
  // file's own view of its bytes where the host has one (viewed_), else buffer_, filled by reads.
  const unsigned char* data_ = nullptr;
  bool viewed_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
  std::string narrow_;          // an ANSI line's bytes, reused from line to line
  char16_t singleByte_[256]{};  // the single-byte conversion of every byte value
};
