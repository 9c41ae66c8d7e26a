// Line reader for ANSI, UTF-8 and UTF-16 text files, over its own large read buffer.
#include "TextLineReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

// SSE2, which every x86-64 processor has, checks and narrows sixteen units a step; plain C++
// elsewhere (and always under VELTRANA_ISO_CXX_ONLY).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VELTRANA_ISO_CXX_ONLY)
#include <emmintrin.h>
#define VELTRANA_NARROW_WITH_SSE2 1
#endif

#include "platform/CodePage.h"
#include "platform/ON_Endian.h"
#include "platform/Utf8.h"

namespace {

// A line of a file without a mark, read as UTF-8 when its bytes are well-formed UTF-8: hand-kept
// and exported files very often are, whatever the system's code page, and a code page's reading
// of them is garbage. A line in a legacy code page is almost never well-formed UTF-8 when it holds
// a byte above 0x7F (German names in Windows-1252 are not). A line of ASCII alone reads the same in
// every ANSI code page Windows has, so it takes this way too. Returns the units written (room for
// n), 0 when the bytes are not UTF-8.
std::size_t Utf8LineToWide(const unsigned char* bytes, std::size_t n, char16_t* out) {
  std::size_t produced = 0;
  for (std::size_t i = 0; i < n;) {
    if (bytes[i] < 0x80) {
      out[produced++] = bytes[i++];
      continue;
    }
    char32_t cp;
    const std::size_t length = platform::DecodeUtf8(bytes + i, n - i, cp);
    if (!length) return 0;
    produced += platform::EncodeUtf16(cp, out + produced);  // four bytes give at most two units
    i += length;
  }
  return produced;
}

}  // namespace

TextLineReader::TextLineReader(platform::Env& env) : env_(env), hostByteOrder_(ON::Endian()) {
  // The code page's answer per byte never changes, so ask once instead of once per byte.
  for (int b = 0; b < 256; ++b) {
    char16_t unit;
    singleByte_[b] = platform::AnsiByteToWide(static_cast<unsigned char>(b), unit) ? unit : static_cast<char16_t>(b);
  }
  Reset();
}

TextLineReader::~TextLineReader() { Close(); }

void TextLineReader::Reset() {
  file_.reset();
  fileByteOrder_ = hostByteOrder_;
  ready_ = 0;
  encoding_ = TextEncoding::None;
  bufferStart_ = 0;
  bufferPos_ = 0;
  bufferLen_ = 0;
}

void TextLineReader::Close() { Reset(); }

bool TextLineReader::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  // The host refuses a folder, as Windows does.
  std::unique_ptr<platform::SequentialFile> file = env_.OpenSequential(path);
  if (!file) return false;
  if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  file_ = std::move(file);
  return true;
}

bool TextLineReader::Ensure(std::size_t n) {
  if (bufferLen_ - bufferPos_ >= n) return true;
  if (!file_) return false;
  const std::size_t remaining = bufferLen_ - bufferPos_;
  if (bufferPos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + bufferPos_, remaining);
    bufferStart_ += bufferPos_;
    bufferPos_ = 0;
    bufferLen_ = remaining;
  }
  while (bufferLen_ < n) {
    // A read error ends the text just as the end of the file does.
    const std::ptrdiff_t got =
        file_->Read(reinterpret_cast<char*>(buffer_.get()) + bufferLen_, kBufferSize - bufferLen_);
    if (got <= 0) return false;
    bufferLen_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool TextLineReader::StepBack(std::uint64_t count) {
  if (!file_) return false;
  const std::uint64_t position = bufferStart_ + bufferPos_;
  if (count > position) return false;  // before the first byte: the position cannot be set
  const std::uint64_t target = position - count;
  if (target >= bufferStart_) {
    bufferPos_ = static_cast<std::size_t>(target - bufferStart_);
    return true;
  }
  if (!file_->SeekTo(target)) return false;
  bufferStart_ = target;
  bufferPos_ = 0;
  bufferLen_ = 0;
  return true;
}

bool TextLineReader::DetectEncoding() {
  if (!file_) {
    Reset();
    return false;
  }
  if (ready_ == 1 || !Ensure(3)) {
    Close();
    return false;
  }
  const unsigned char* b = buffer_.get() + bufferPos_;
  bufferPos_ += 3;
  std::uint64_t back = 0;
  if (b[0] == 0xFF && b[1] == 0xFE) {
    encoding_ = TextEncoding::Utf16;
    fileByteOrder_ = 0;
    back = 1;
  } else if (b[0] == 0xFE && b[1] == 0xFF) {
    encoding_ = TextEncoding::Utf16;
    fileByteOrder_ = 1;
    back = 1;
  } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    encoding_ = TextEncoding::Utf8;
  } else {
    encoding_ = TextEncoding::Ansi;
    back = 3;
  }
  if (back && !StepBack(back)) {
    Close();
    return false;
  }
  ready_ = 1;
  return true;
}

bool TextLineReader::ReadLine(ON_wString& line) {
  line.SetLength(0);
  if (ready_ != 1) return false;
  bool read = false;
  switch (encoding_) {
    case TextEncoding::Ansi:
      read = ReadAnsiLine(line);
      break;
    case TextEncoding::Utf8:
      read = ReadUtf8Line(line);
      break;
    case TextEncoding::Utf16:
      read = ReadUtf16Line(line);
      break;
    case TextEncoding::None:
      return false;
  }
  if (read && fileByteOrder_ != hostByteOrder_ && line.Length() > 0)
    ON_BinaryArchive::ToggleByteOrder(line.size(), 2, line.Array(), line.Array());
  return read;
}

bool TextLineReader::ReadAnsiLine(ON_wString& line) {
  if (!Ensure(1)) return false;
  narrow_.clear();
  while (Ensure(1)) {
    const unsigned char* p = buffer_.get() + bufferPos_;
    const std::size_t avail = bufferLen_ - bufferPos_;
    const void* lf = std::memchr(p, '\n', avail);
    const std::size_t n = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : avail;
    narrow_.append(reinterpret_cast<const char*>(p), n);
    bufferPos_ += n;
    if (lf) break;
  }
  // The whole line in one conversion, into as many units as there are bytes: as UTF-8 where it is
  // that, else through the code page.
  const std::size_t n = narrow_.size();
  line.SetLength(n);
  std::size_t produced = Utf8LineToWide(reinterpret_cast<const unsigned char*>(narrow_.data()), n, line.Array());
  if (!produced) produced = platform::AnsiToWide(narrow_.data(), n, line.Array(), n);
  if (produced) {
    const char16_t* units = line.Array();
    line.SetLength(static_cast<std::size_t>(std::find(units, units + produced, u'\0') - units));
  } else {
    line.AssignNarrow(narrow_.data(), std::strlen(narrow_.c_str()));
  }
  return true;
}

bool TextLineReader::ReadUtf8Line(ON_wString& line) {
  if (!Ensure(1)) return false;
  std::u16string& s = line.str();
  for (;;) {
    if (!Ensure(1)) break;
    const unsigned char* const start = buffer_.get() + bufferPos_;
    const unsigned char* const bufferEnd = buffer_.get() + bufferLen_;
    // A 0x0A byte is never a continuation byte, so the line's bytes end at the first one; each
    // byte gives at most one unit, which bounds what this pass appends.
    const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(bufferEnd - start));
    const unsigned char* const end = lf ? static_cast<const unsigned char*>(lf) + 1 : bufferEnd;
    const unsigned char* p = start;
    const std::size_t base = s.size();
    s.resize(base + static_cast<std::size_t>(end - p));
    char16_t* const out = s.data() + base;
    char16_t* o = out;
    bool lineEnded = false;
    bool needMore = false;
    while (p < end) {
      const unsigned char b = *p;
      if (b < 0x80) {
        ++p;
        if (b == '\r') continue;  // carriage returns are dropped wherever they stand
        *o++ = b;
        if (b == '\n') {
          lineEnded = true;
          break;
        }
        continue;
      }
      std::size_t length;
      if ((b & 0xF8) == 0xF0)
        length = 4;
      else if ((b & 0xF0) == 0xE0)
        length = 3;
      else if ((b & 0xE0) == 0xC0)
        length = 2;
      else
        length = 1;
      if (length == 1) {
        *o++ = singleByte_[b];
        ++p;
        continue;
      }
      if (static_cast<std::size_t>(bufferEnd - p) < length) {
        needMore = true;  // the sequence runs past the buffer: refill below, then decode
        break;
      }
      bool continued = true;
      for (std::size_t k = 1; k < length; ++k) continued = continued && (p[k] & 0xC0) == 0x80;
      if (!continued) {
        // Only the lead byte is used up; the bytes after it are read again as lead bytes.
        *o++ = singleByte_[b];
        ++p;
        continue;
      }
      if (length == 4)
        *o++ = static_cast<char16_t>(((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
      else if (length == 3)
        *o++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      else
        *o++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
      p += length;
    }
    s.resize(base + static_cast<std::size_t>(o - out));
    bufferPos_ += static_cast<std::size_t>(p - start);
    if (lineEnded) break;
    if (!needMore) continue;
    const unsigned char b = buffer_[bufferPos_];
    const std::size_t length = (b & 0xF8) == 0xF0 ? 4 : (b & 0xF0) == 0xE0 ? 3 : 2;
    if (!Ensure(length)) {
      // Cut short by the end of the file: the lead byte stands alone, the bytes after it are lost.
      bufferPos_ = bufferLen_;
      s.push_back(singleByte_[b]);
      break;
    }
    // The whole sequence is buffered now; the next pass decodes it.
  }
  return true;
}

bool TextLineReader::ReadUtf16Line(ON_wString& line) {
  if (!Ensure(2)) return false;
  std::u16string& s = line.str();
  // The line feed as stored: 0A 00 in a little-endian file, 00 0A in a big-endian one.
  const std::size_t lfByte = fileByteOrder_ == 0 ? 0 : 1;
  // An odd byte left at the end of the file is not a unit and is ignored.
  while (Ensure(2)) {
    const unsigned char* const p = buffer_.get() + bufferPos_;
    const std::size_t even = (bufferLen_ - bufferPos_) & ~static_cast<std::size_t>(1);
    std::size_t take = even;
    bool lineEnded = false;
    for (std::size_t from = 0; from < even;) {
      const void* hit = std::memchr(p + from, 0x0A, even - from);
      if (!hit) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
      if (at % 2 == lfByte && p[at ^ 1] == 0) {
        take = at - lfByte + 2;
        lineEnded = true;
        break;
      }
      from = at + 1;
    }
    const std::size_t base = s.size();
    s.resize(base + take / 2);
    std::memcpy(s.data() + base, p, take);
    bufferPos_ += take;
    if (lineEnded) break;
  }
  return true;
}

namespace {

constexpr bool IsLeadingSeparator(unsigned unit) { return unit == ' ' || unit == '\t' || unit == '<' || unit == '>'; }

}  // namespace

namespace {

// The line's units from its first byte: the stored UTF-16 units in the file's byte order, or bytes.
struct ByteUnits {
  const unsigned char* p;
  unsigned operator[](std::size_t i) const { return p[i]; }
};
struct Utf16LeUnits {
  const unsigned char* p;
  unsigned operator[](std::size_t i) const { return p[2 * i] | (p[2 * i + 1] << 8); }
};
struct Utf16BeUnits {
  const unsigned char* p;
  unsigned operator[](std::size_t i) const { return (p[2 * i] << 8) | p[2 * i + 1]; }
};

// opaqueCarriageReturn: a UTF-8 line drops its carriage returns. Bytes above 0x7F are opaque in
// byte lines only (a UTF-16 unit stands as stored).
template <class Units>
bool MayPassOverUnits(Units unit, std::size_t units, const LineStartWords& starts, bool bytes,
                      bool opaqueCarriageReturn) {
  const auto opaque = [&](unsigned u) { return bytes && (u >= 0x80 || (u == '\r' && opaqueCarriageReturn)); };
  std::size_t first = 0;
  while (first < units && IsLeadingSeparator(unit[first])) ++first;
  if (first == units) return true;
  const unsigned lead = unit[first];
  if (opaque(lead)) return false;
  if (lead >= 0x80 || !starts.startsWord[lead]) return true;
  // Only the words that begin with this letter can be the line's.
  for (unsigned candidates = starts.wordsFrom[lead]; candidates != 0; candidates &= candidates - 1) {
    std::size_t w = 0;
    while (!((candidates >> w) & 1u)) ++w;
    const char* word = starts.words[w];
    std::size_t k = 0;
    for (; word[k] && first + k < units; ++k) {
      const unsigned u = unit[first + k];
      if (u == static_cast<unsigned char>(word[k])) continue;
      if (opaque(u)) return false;
      break;
    }
    if (!word[k]) return false;
  }
  return true;
}

}  // namespace

namespace {

// Four spaces as stored in a UTF-16 file of either byte order, as the host reads those eight bytes
// into one word.
std::uint64_t FourSpaces(bool bigEndian) {
  const unsigned char le[8] = {0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0};
  const unsigned char be[8] = {0, 0x20, 0, 0x20, 0, 0x20, 0, 0x20};
  std::uint64_t v;
  std::memcpy(&v, bigEndian ? be : le, 8);
  return v;
}
const std::uint64_t kFourSpaces[2] = {FourSpaces(false), FourSpaces(true)};

}  // namespace

bool TextLineReader::MayPassOver(const unsigned char* line, std::size_t size, const LineStartWords& starts) const {
  // A UTF-16 unit stands as stored; a byte above 0x7F may decode to anything, and a carriage return
  // vanishes from a UTF-8 line, so either may hide a word.
  if (encoding_ != TextEncoding::Utf16)
    return MayPassOverUnits(ByteUnits{line}, size, starts, true, encoding_ == TextEncoding::Utf8);
  // Indentation four spaces at a time: most of a line's test is its leading spaces otherwise.
  std::size_t units = size / 2;
  const std::uint64_t fourSpaces = kFourSpaces[fileByteOrder_ == 0 ? 0 : 1];
  for (std::uint64_t eight; units >= 4; line += 8, units -= 4) {
    std::memcpy(&eight, line, 8);
    if (eight != fourSpaces) break;
  }
  if (fileByteOrder_ == 0) return MayPassOverUnits(Utf16LeUnits{line}, units, starts, false, false);
  return MayPassOverUnits(Utf16BeUnits{line}, units, starts, false, false);
}

namespace {

// Just behind the first line feed at or after unit from, in units; 0 when none is buffered. A
// UTF-16 line feed is the unit 0x000A at a unit's place, stored in the file's byte order.
std::size_t ByteLineEnd(const unsigned char* p, std::size_t units, std::size_t from) {
  const void* lf = std::memchr(p + from, '\n', units - from);
  return lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : 0;
}
std::size_t Utf16LineEnd(const unsigned char* p, std::size_t units, std::size_t from, std::size_t lfByte) {
  const std::size_t bytes = units * 2;
  for (std::size_t b = from * 2; b < bytes;) {
    const void* hit = std::memchr(p + b, 0x0A, bytes - b);
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if (at % 2 == lfByte && p[at ^ 1] == 0) return (at - lfByte + 2) / 2;
    b = at + 1;
  }
  return 0;
}

// How the buffered text is read unit by unit while lines are passed over.
struct ByteLines {
  static constexpr bool kBytes = true;
  static unsigned At(const unsigned char* p, std::size_t i) { return p[i]; }
  static std::size_t End(const unsigned char* p, std::size_t units, std::size_t from) {
    return ByteLineEnd(p, units, from);
  }
};
struct Utf16LeLines {
  static constexpr bool kBytes = false;
  static constexpr bool kBigEndian = false;
  static unsigned At(const unsigned char* p, std::size_t i) { return p[2 * i] | (p[2 * i + 1] << 8); }
  static std::size_t End(const unsigned char* p, std::size_t units, std::size_t from) {
    return Utf16LineEnd(p, units, from, 0);
  }
};
struct Utf16BeLines {
  static constexpr bool kBytes = false;
  static constexpr bool kBigEndian = true;
  static unsigned At(const unsigned char* p, std::size_t i) { return (p[2 * i] << 8) | p[2 * i + 1]; }
  static std::size_t End(const unsigned char* p, std::size_t units, std::size_t from) {
    return Utf16LineEnd(p, units, from, 1);
  }
};

#ifdef VELTRANA_NARROW_WITH_SSE2
// How many of the units from unit i on are leading separators, counted sixteen bytes a step while
// that many are buffered; the caller counts on from there one unit at a time.
template <class Lines>
std::size_t LeadingSeparatorUnits(const unsigned char* p, std::size_t i, std::size_t units) {
  constexpr std::size_t kUnitsPerStep = Lines::kBytes ? 16 : 8;
  const auto same = [](__m128i x, char c) {
    return Lines::kBytes ? _mm_cmpeq_epi8(x, _mm_set1_epi8(c)) : _mm_cmpeq_epi16(x, _mm_set1_epi16(c));
  };
  std::size_t counted = 0;
  for (; i + counted + kUnitsPerStep <= units; counted += kUnitsPerStep) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (Lines::kBytes ? 1 : 2) * (i + counted)));
    if constexpr (!Lines::kBytes) {
      if constexpr (Lines::kBigEndian) x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    }
    const __m128i separator =
        _mm_or_si128(_mm_or_si128(same(x, ' '), same(x, '\t')), _mm_or_si128(same(x, '<'), same(x, '>')));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(separator)) & 0xFFFFu;
    if (other != 0) return counted + static_cast<std::size_t>(std::countr_zero(other)) / (Lines::kBytes ? 1 : 2);
  }
  return counted;
}
#endif

// The buffered lines from p (units of them buffered) that may be passed over, decided as
// MayPassOver decides, in one walk over each line: its start is looked at, and only a line that
// starts with no word is searched for its end. Returns the units they take; needMore tells that the
// walk stopped because the buffer ends inside the line ahead, not at a line that stays.
template <class Lines>
std::size_t PassOverBufferedLines(const unsigned char* p, std::size_t units, const LineStartWords& starts,
                                  bool opaqueCarriageReturn, bool& needMore) {
  const auto opaque = [&](unsigned u) { return Lines::kBytes && (u >= 0x80 || (u == '\r' && opaqueCarriageReturn)); };
  needMore = false;
  std::size_t line = 0;
  for (;;) {
    std::size_t i = line;
    // Most of a line's start is its indentation: passed over many units a step.
#ifdef VELTRANA_NARROW_WITH_SSE2
    i += LeadingSeparatorUnits<Lines>(p, i, units);
#else
    if constexpr (!Lines::kBytes) {
      for (std::uint64_t eight; i + 4 <= units; i += 4) {
        std::memcpy(&eight, p + 2 * i, 8);
        if (eight != kFourSpaces[Lines::kBigEndian]) break;
      }
    }
#endif
    while (i < units && IsLeadingSeparator(Lines::At(p, i))) ++i;
    if (i == units) break;
    const unsigned lead = Lines::At(p, i);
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
          const unsigned u = Lines::At(p, i + k);
          if (u == static_cast<unsigned char>(word[k])) continue;
          if (opaque(u)) return line;
          break;
        }
        if (!word[k]) return line;
      }
    }
    const std::size_t end = Lines::End(p, units, i);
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
    const unsigned char* const p = buffer_.get() + bufferPos_;
    const std::size_t avail = bufferLen_ - bufferPos_;
    bool needMore = false;
    if (encoding_ != TextEncoding::Utf16) {
      bufferPos_ += PassOverBufferedLines<ByteLines>(p, avail, starts, encoding_ == TextEncoding::Utf8, needMore);
    } else if (fileByteOrder_ == 0) {
      bufferPos_ += 2 * PassOverBufferedLines<Utf16LeLines>(p, avail / 2, starts, false, needMore);
    } else {
      bufferPos_ += 2 * PassOverBufferedLines<Utf16BeLines>(p, avail / 2, starts, false, needMore);
    }
    if (!needMore || !PassOverLineAhead(starts)) return;
  }
}

bool TextLineReader::PassOverLineAhead(const LineStartWords& starts) {
  const bool wide = encoding_ == TextEncoding::Utf16;
  const std::size_t lfByte = fileByteOrder_ == 0 ? 0 : 1;
  for (;;) {
    const unsigned char* const p = buffer_.get() + bufferPos_;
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

namespace {

// Bit 0x80 set unless every byte is ASCII other than zero: for a byte b, b | (b - 1) has it set
// exactly for zero and for 0x80 and above. Written so that the compiler can take many bytes a step.
unsigned NotAsciiBytes(const unsigned char* p, std::size_t n) {
  unsigned other = 0;
  std::size_t i = 0;
#ifdef VELTRANA_NARROW_WITH_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    other |= static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero))));
  }
#endif
  for (; i < n; ++i) other |= (p[i] | (p[i] - 1u)) & 0x80u;
  return other;
}

// Eight bytes as the host reads them into one word, and a word of the same byte in every place.
std::uint64_t Word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
constexpr std::uint64_t EveryByte(unsigned char b) { return 0x0101010101010101u * b; }
// The bytes of four units as stored, low bytes at the places that hold them in the file's order.
std::uint64_t UnitBytes(bool bigEndian, unsigned char low, unsigned char high) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; i += 2) {
    bytes[i + (bigEndian ? 1 : 0)] = low;
    bytes[i + (bigEndian ? 0 : 1)] = high;
  }
  return Word(bytes);
}

// The units as bytes, and a result other than zero unless every unit is ASCII other than zero.
// Four units a step: a high byte other than zero or a low byte of 0x80 and above shows in the mask;
// a zero low byte, once the high bytes are set, is a zero byte of the word.
template <bool kBigEndian>
unsigned NarrowUtf16(const unsigned char* p, std::size_t units, char* out) {
  static const std::uint64_t notAscii = UnitBytes(kBigEndian, 0x80, 0xFF);
  static const std::uint64_t highSet = UnitBytes(kBigEndian, 0x00, 0xFF);
  constexpr std::size_t kLow = kBigEndian ? 1 : 0;
  std::uint64_t found = 0;
  std::size_t i = 0;
#ifdef VELTRANA_NARROW_WITH_SSE2
  {
    const __m128i zero = _mm_setzero_si128();
    const __m128i aboveAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    __m128i other = zero;
    for (; i + 16 <= units; i += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
      if constexpr (kBigEndian) {
        a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
        b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
      }
      other = _mm_or_si128(other, _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
      other = _mm_or_si128(other, _mm_and_si128(_mm_or_si128(a, b), aboveAscii));
      // Exact for units up to 0x7F, which is all that is kept.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(other, zero)) != 0xFFFF) found = 1;
  }
#endif
  for (; i + 4 <= units; i += 4) {
    const std::uint64_t w = Word(p + 2 * i);
    const std::uint64_t v = w | highSet;
    found |= (w & notAscii) | ((v - EveryByte(1)) & ~v & EveryByte(0x80));
    out[i] = static_cast<char>(p[2 * i + kLow]);
    out[i + 1] = static_cast<char>(p[2 * i + 2 + kLow]);
    out[i + 2] = static_cast<char>(p[2 * i + 4 + kLow]);
    out[i + 3] = static_cast<char>(p[2 * i + 6 + kLow]);
  }
  unsigned other = found != 0 ? 1u : 0u;
  for (; i < units; ++i) {
    const unsigned low = p[2 * i + (kBigEndian ? 1 : 0)];
    const unsigned high = p[2 * i + (kBigEndian ? 0 : 1)];
    other |= high | ((low | (low - 1u)) & 0x80u);
    out[i] = static_cast<char>(low);
  }
  return other;
}

}  // namespace

bool TextLineReader::ReadAsciiLine(std::string& text) {
  if (ready_ != 1) return false;
  const unsigned char* const p = buffer_.get() + bufferPos_;
  const std::size_t avail = bufferLen_ - bufferPos_;
  if (encoding_ == TextEncoding::Utf16) {
    const bool bigEndian = fileByteOrder_ != 0;
    const std::size_t units = Utf16LineEnd(p, avail / 2, 0, bigEndian ? 1 : 0);
    if (units == 0) return false;
    // The indentation is left out; four spaces a step, as SolidWorks indents with spaces.
    std::size_t from = 0;
    for (; from + 4 <= units && Word(p + 2 * from) == kFourSpaces[bigEndian ? 1 : 0]; from += 4) {
    }
    const auto unit = [&](std::size_t i) {
      return bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8);
    };
    while (from < units && (unit(from) == ' ' || unit(from) == '\t')) ++from;
    text.resize(units - from);
    const unsigned char* const kept = p + 2 * from;
    const unsigned other = bigEndian ? NarrowUtf16<true>(kept, units - from, text.data())
                                     : NarrowUtf16<false>(kept, units - from, text.data());
    if (other != 0) return false;
    bufferPos_ += 2 * units;
    return true;
  }
  if (encoding_ == TextEncoding::None) return false;
  const std::size_t n = ByteLineEnd(p, avail, 0);
  if (n == 0) return false;
  std::size_t from = 0;
  while (p[from] == ' ' || p[from] == '\t') ++from;  // the line feed ends it
  if (NotAsciiBytes(p + from, n - from) != 0) return false;
  text.assign(reinterpret_cast<const char*>(p + from), n - from);
  // A UTF-8 line drops its carriage returns wherever they stand; a line without a mark keeps them.
  if (encoding_ == TextEncoding::Utf8 && std::memchr(p, '\r', n))
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  bufferPos_ += n;
  return true;
}
