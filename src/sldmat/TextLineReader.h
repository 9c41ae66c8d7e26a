// Reads a text file one line at a time as wide text, in its own encoding: UTF-16 with a mark
// (either byte order), UTF-8 with a mark, or the system's ANSI code page.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/ON_wString.h"

enum class TextEncoding : int { None = 0, Ansi = 1, Utf8 = 2, Utf16 = 3 };

class TextLineReader {
public:
  TextLineReader();
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  // Closes any open file and resets; false for a null or empty path or a file that cannot be opened.
  bool Open(const char* path);
  // Chooses the encoding from the first bytes; on false the file is closed.
  bool DetectEncoding();
  // Empties line, then reads the next line into it (line feed kept). False at end of file or when
  // the reader is not ready.
  bool ReadLine(ON_wString& line);
  void Close();
  // Moves the read position back by count bytes; true only with a file and a successful move.
  bool StepBack(std::uint64_t count);

  TextEncoding Encoding() const { return encoding_; }

private:
  // Implementation-defined buffering state lives in the .cpp's view of these members.
  std::FILE* file_ = nullptr;
  int hostByteOrder_ = 0;
  int fileByteOrder_ = 0;
  int ready_ = 0;
  TextEncoding encoding_ = TextEncoding::None;
};
