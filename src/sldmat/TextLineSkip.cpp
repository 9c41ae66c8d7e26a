// Passing over the lines that cannot start what a caller looks for, decided on the raw text
// without decoding it.
#include <bit>
#include <cstring>

#include "TextLineEnds.h"
#include "TextLineReader.h"
#include "platform/TextSteps.h"

using platform::IsLeadingSeparator;
using platform::TextUnitAt;
using platform::TextUnits;

namespace {

// opaqueCarriageReturn: a UTF-8 line drops its carriage returns. Bytes above 0x7F are opaque in
// byte lines only (a UTF-16 unit stands as stored).
template <TextUnits kUnits>
bool MayPassOverUnits(const unsigned char* p, std::size_t units, const LineStartWords& starts,
                      bool opaqueCarriageReturn) {
  const auto unit = [p](std::size_t i) { return TextUnitAt<kUnits>(p, i); };
  const auto opaque = [&](unsigned u) {
    return kUnits == TextUnits::Byte && (u >= 0x80 || (u == '\r' && opaqueCarriageReturn));
  };
  std::size_t first = 0;
  while (first < units && IsLeadingSeparator(unit(first))) ++first;
  if (first == units) return true;
  const unsigned lead = unit(first);
  if (opaque(lead)) return false;
  if (lead >= 0x80 || !starts.startsWord[lead]) return true;
  // Only the words that begin with this letter can be the line's.
  for (unsigned candidates = starts.wordsFrom[lead]; candidates != 0; candidates &= candidates - 1) {
    std::size_t w = 0;
    while (!((candidates >> w) & 1u)) ++w;
    const char* word = starts.words[w];
    std::size_t k = 0;
    for (; word[k] && first + k < units; ++k) {
      const unsigned u = unit(first + k);
      if (u == static_cast<unsigned char>(word[k])) continue;
      if (opaque(u)) return false;
      break;
    }
    if (!word[k]) return false;
  }
  return true;
}

}  // namespace

bool TextLineReader::MayPassOver(const unsigned char* line, std::size_t size, const LineStartWords& starts) const {
  // A UTF-16 unit stands as stored; a byte above 0x7F may decode to anything, and a carriage return
  // vanishes from a UTF-8 line, so either may hide a word.
  if (encoding_ != TextEncoding::Utf16)
    return MayPassOverUnits<TextUnits::Byte>(line, size, starts, encoding_ == TextEncoding::Utf8);
  // Indentation four spaces at a time: most of a line's test is its leading spaces otherwise.
  std::size_t units = size / 2;
  const std::uint64_t fourSpaces = platform::FourUtf16Spaces(fileByteOrder_ != 0);
  for (; units >= 4 && platform::TextWord(line) == fourSpaces; line += 8, units -= 4) {
  }
  if (fileByteOrder_ == 0) return MayPassOverUnits<TextUnits::Utf16Le>(line, units, starts, false);
  return MayPassOverUnits<TextUnits::Utf16Be>(line, units, starts, false);
}

namespace {

// Just behind the first line feed at or after unit from, in units; 0 when none is buffered.
template <TextUnits kUnits>
std::size_t LineEnd(const unsigned char* p, std::size_t units, std::size_t from) {
  if constexpr (kUnits == TextUnits::Byte)
    return ByteLineEnd(p, units, from);
  else
    return Utf16LineEnd(p, units, from, kUnits == TextUnits::Utf16Le ? 0 : 1);
}

// The buffered lines from p (units of them buffered) that may be passed over, decided as
// MayPassOver decides, in one walk over each line: its start is looked at, and only a line that
// starts with no word is searched for its end. Returns the units they take; needMore tells that the
// walk stopped because the buffer ends inside the line ahead, not at a line that stays.
template <TextUnits kUnits>
std::size_t PassOverBufferedLines(const unsigned char* p, std::size_t units, const LineStartWords& starts,
                                  bool opaqueCarriageReturn, bool& needMore) {
  const auto opaque = [&](unsigned u) {
    return kUnits == TextUnits::Byte && (u >= 0x80 || (u == '\r' && opaqueCarriageReturn));
  };
  needMore = false;
  std::size_t line = 0;
  for (;;) {
    // Most of a line's start is its indentation: passed over many units a step.
    const std::size_t i = line + platform::LeadingSeparators<kUnits>(p, line, units);
    if (i == units) break;
    const unsigned lead = TextUnitAt<kUnits>(p, i);
    if (opaque(lead)) return line;
    if (lead < 0x80 && starts.startsWord[lead]) {
      for (unsigned candidates = starts.wordsFrom[lead]; candidates != 0; candidates &= candidates - 1) {
        const char* word = starts.words[std::countr_zero(candidates)];
        // The first letter is the lead; a line feed differs from every letter, so a word is
        // decided before its line ends.
        std::size_t k = 1;
        for (; word[k]; ++k) {
          if (i + k == units) {
            needMore = true;
            return line;
          }
          const unsigned u = TextUnitAt<kUnits>(p, i + k);
          if (u == static_cast<unsigned char>(word[k])) continue;
          if (opaque(u)) return line;
          break;
        }
        if (!word[k]) return line;
      }
    }
    const std::size_t end = LineEnd<kUnits>(p, units, i);
    if (end == 0) break;
    line = end;
  }
  needMore = true;
  return line;
}

}  // namespace

void TextLineReader::SkipOtherLines(const LineStartWords& starts) {
  if (ready_ != 1 || encoding_ == TextEncoding::None) return;
  for (;;) {
    const unsigned char* const p = data_ + bufferPos_;
    const std::size_t avail = bufferLen_ - bufferPos_;
    bool needMore = false;
    if (encoding_ != TextEncoding::Utf16) {
      bufferPos_ += PassOverBufferedLines<TextUnits::Byte>(p, avail, starts, encoding_ == TextEncoding::Utf8, needMore);
    } else if (fileByteOrder_ == 0) {
      bufferPos_ += 2 * PassOverBufferedLines<TextUnits::Utf16Le>(p, avail / 2, starts, false, needMore);
    } else {
      bufferPos_ += 2 * PassOverBufferedLines<TextUnits::Utf16Be>(p, avail / 2, starts, false, needMore);
    }
    if (!needMore || !PassOverLineAhead(starts)) return;
  }
}

bool TextLineReader::PassOverLineAhead(const LineStartWords& starts) {
  const bool wide = encoding_ == TextEncoding::Utf16;
  const std::size_t lfByte = fileByteOrder_ == 0 ? 0 : 1;
  for (;;) {
    const unsigned char* const p = data_ + bufferPos_;
    const std::size_t avail = bufferLen_ - bufferPos_;
    // Just behind the line feed; 0 while none is buffered.
    const std::size_t end = wide ? 2 * Utf16LineEnd(p, avail / 2, 0, lfByte) : ByteLineEnd(p, avail, 0);
    if (end == 0) {
      // The line goes on past the buffered bytes: fetch more, unless the buffer is full of it.
      if (avail >= kBufferSize || !Ensure(avail + 1)) return false;
      continue;
    }
    if (!MayPassOver(p, end, starts)) return false;
    bufferPos_ += end;
    return true;
  }
}
