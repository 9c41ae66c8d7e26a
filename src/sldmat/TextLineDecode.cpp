// Reading one line into wide text in each of the reader's encodings, and an ASCII line as bytes.
#include <algorithm>
#include <cstring>

#include "TextLineEnds.h"
#include "TextLineReader.h"
#include "platform/CodePage.h"
#include "platform/ON_Endian.h"
#include "platform/TextSteps.h"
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
    const unsigned char* p = data_ + bufferPos_;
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
    const unsigned char* const start = data_ + bufferPos_;
    const unsigned char* const bufferEnd = data_ + bufferLen_;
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
    const unsigned char b = data_[bufferPos_];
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
    const unsigned char* const p = data_ + bufferPos_;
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

bool TextLineReader::ReadAsciiLine(std::string& text) {
  if (ready_ != 1) return false;
  const unsigned char* const p = data_ + bufferPos_;
  const std::size_t avail = bufferLen_ - bufferPos_;
  if (encoding_ == TextEncoding::Utf16) {
    const bool bigEndian = fileByteOrder_ != 0;
    const std::size_t units = Utf16LineEnd(p, avail / 2, 0, bigEndian ? 1 : 0);
    if (units == 0) return false;
    // The indentation is left out; four spaces a step, as SolidWorks indents with spaces.
    std::size_t from = 0;
    const std::uint64_t fourSpaces = platform::FourUtf16Spaces(bigEndian);
    for (; from + 4 <= units && platform::TextWord(p + 2 * from) == fourSpaces; from += 4) {
    }
    const auto unit = [&](std::size_t i) {
      return bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8);
    };
    while (from < units && (unit(from) == ' ' || unit(from) == '\t')) ++from;
    text.resize(units - from);
    const unsigned char* const kept = p + 2 * from;
    const unsigned other = bigEndian
                               ? platform::NarrowUtf16<platform::TextUnits::Utf16Be>(kept, units - from, text.data())
                               : platform::NarrowUtf16<platform::TextUnits::Utf16Le>(kept, units - from, text.data());
    if (other != 0) return false;
    bufferPos_ += 2 * units;
    return true;
  }
  if (encoding_ == TextEncoding::None) return false;
  const std::size_t n = ByteLineEnd(p, avail, 0);
  if (n == 0) return false;
  std::size_t from = 0;
  while (p[from] == ' ' || p[from] == '\t') ++from;  // the line feed ends it
  if (platform::NotAsciiBytes(p + from, n - from) != 0) return false;
  text.assign(reinterpret_cast<const char*>(p + from), n - from);
  // A UTF-8 line drops its carriage returns wherever they stand; a line without a mark keeps them.
  if (encoding_ == TextEncoding::Utf8 && std::memchr(p, '\r', n))
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  bufferPos_ += n;
  return true;
}
