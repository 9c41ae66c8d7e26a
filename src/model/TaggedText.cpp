// The tagged text form: frame, tag search, and locale-independent number lines.
#include "model/TaggedText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <string_view>
#include <system_error>

#include "model/KV_MaterialProperties.h"
#include "model/KV_String.h"
#include "model/KV_Units.h"
#include "platform/Numbers.h"

int nestingDepth = 0;

namespace {

using Traits = std::char_traits<char>;

void WriteText(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteSpaces(std::ostream& out, int depth) {
  static constexpr char kSpaces[] = "                                                                ";
  constexpr long long kChunk = sizeof kSpaces - 1;
  // Computed wide: a depth near INT_MAX must not overflow; a negative one indents nothing.
  for (long long left = 2LL * depth; left > 0; left -= kChunk) {
    out.write(kSpaces, static_cast<std::streamsize>(left < kChunk ? left : kChunk));
  }
}

void EndLine(std::ostream& out) {
  out.put('\n');
  out.flush();
}

void WriteInteger(std::ostream& out, long long value) {
  // to_chars, not operator<<: a caller's stream imbued with a grouping locale would write "1.000".
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.write(buf, res.ptr - buf);
}

// Restores the nesting depth also when a body leaves by an exception (out of memory).
class DepthLevel {
 public:
  DepthLevel() : saved_(nestingDepth) { ++nestingDepth; }
  ~DepthLevel() { nestingDepth = saved_; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  int saved_;
};

// isspace of the classic locale, spelled out so that no locale is consulted.
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Does what operator>>'s sentry does before a number: checks the stream, skips white space. Null,
// with the state set as extraction sets it, when there is no number to read.
std::streambuf* BeginNumber(std::istream& in) {
  const std::istream::sentry ok(in, true);  // true: white space is skipped below, without the locale
  if (!ok) return nullptr;                  // the sentry has set failbit
  std::streambuf* buf = in.rdbuf();
  int c = buf->sgetc();
  while (!Traits::eq_int_type(c, Traits::eof()) && IsSpace(c)) c = buf->snextc();
  if (Traits::eq_int_type(c, Traits::eof())) {
    in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return nullptr;
  }
  return buf;
}

// An optional sign and decimal digits, as num_get scans an integer. The magnitude saturates, so a
// digit string of any length needs no memory.
struct IntegerToken {
  bool negative = false;
  bool anyDigit = false;
  bool tooLarge = false;  // magnitude above limit
  unsigned long long magnitude = 0;
};

IntegerToken ScanInteger(std::istream& in, std::streambuf* buf, unsigned long long limit) {
  IntegerToken t;
  int c = buf->sgetc();
  if (c == '-' || c == '+') {
    t.negative = c == '-';
    c = buf->snextc();
  }
  while (!Traits::eq_int_type(c, Traits::eof()) && IsDigit(c)) {
    t.anyDigit = true;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (!t.tooLarge) {
      if (t.magnitude > (limit - digit) / 10) {
        t.tooLarge = true;
      } else {
        t.magnitude = t.magnitude * 10 + digit;
      }
    }
    c = buf->snextc();
  }
  if (Traits::eq_int_type(c, Traits::eof())) in.setstate(std::ios_base::eofbit);
  return t;
}

}  // namespace

const char* ClassName(const KV_Base& object) {
  // Most-derived first.
  if (dynamic_cast<const KV_MaterialProperties*>(&object)) return "KV_MaterialProperties";
  if (dynamic_cast<const KV_Units*>(&object)) return "KV_Units";
  if (dynamic_cast<const KV_String*>(&object)) return "KV_String";
  return "KV_Base";
}

int WriteTagged(std::ostream& out, KV_Base& object) {
  const int depth = nestingDepth;
  const std::string_view name = ClassName(object);

  WriteSpaces(out, depth);
  WriteText(out, "<");
  WriteText(out, name);
  WriteText(out, ">");
  EndLine(out);

  // The version line has exactly one space, whatever the depth.
  WriteText(out, " ");
  WriteInteger(out, object.version);
  EndLine(out);

  int result;
  {
    const DepthLevel level;
    result = object.WriteBody(out);
  }

  WriteSpaces(out, depth);
  WriteText(out, "</");
  WriteText(out, name);
  WriteText(out, ">");
  EndLine(out);
  return result;
}

std::string FindTag(std::istream& in) {
  std::string line;
  for (int i = 0; i < 5; ++i) {
    if (StreamFailed(in)) return std::string();
    std::getline(in, line);
    const std::size_t open = line.find('<');
    const std::size_t close = line.find('>');
    if (open == std::string::npos && close == std::string::npos) continue;
    if (open == std::string::npos || close == std::string::npos) return std::string();
    if (close >= open) return line.substr(open, close - open + 1);
    // '>' before '<': empty when they touch, else the rest of the line from '<'.
    if (close + 1 == open) return std::string();
    return line.substr(open);
  }
  return std::string();
}

std::string TagName(const std::string& tag) {
  if (tag.size() < 2) return std::string();
  return tag.substr(1, tag.size() - 2);
}

void WriteIndent(std::ostream& out) { WriteSpaces(out, nestingDepth); }

void WriteIntegerLine(std::ostream& out, long long value) {
  WriteIndent(out);
  WriteInteger(out, value);
  EndLine(out);
}

void WriteDoubleLine(std::ostream& out, double value) {
  // The library rows' formatter with the stream's float field and precision (a fresh stream: six
  // significant digits, exponent of at least three digits); never the stream's locale.
  char buf[platform::kFormattedDoubleCapacity];
  const std::size_t n = platform::FormatDouble(value, platform::StreamDoubleFormat(out), buf);
  WriteIndent(out);
  out.write(buf, static_cast<std::streamsize>(n));
  EndLine(out);
}

void ExtractNumber(std::istream& in, unsigned int& value) {
  std::streambuf* buf = BeginNumber(in);
  if (!buf) return;
  const IntegerToken t = ScanInteger(in, buf, UINT_MAX);
  if (!t.anyDigit) {
    value = 0;
    in.setstate(std::ios_base::failbit);
  } else if (t.tooLarge) {
    value = UINT_MAX;
    in.setstate(std::ios_base::failbit);
  } else {
    // Like the standard library's extraction into an unsigned type: "-1" is the largest value.
    const auto magnitude = static_cast<unsigned int>(t.magnitude);
    value = t.negative ? 0U - magnitude : magnitude;
  }
}

void ExtractNumber(std::istream& in, int& value) {
  std::streambuf* buf = BeginNumber(in);
  if (!buf) return;
  // The limit of the sign read: INT_MIN's magnitude is one more than INT_MAX.
  const unsigned long long maxMagnitude = static_cast<unsigned long long>(INT_MAX) + 1;
  IntegerToken t = ScanInteger(in, buf, maxMagnitude);
  if (!t.negative && t.magnitude > static_cast<unsigned long long>(INT_MAX)) t.tooLarge = true;
  if (!t.anyDigit) {
    value = 0;
    in.setstate(std::ios_base::failbit);
  } else if (t.tooLarge) {
    value = t.negative ? INT_MIN : INT_MAX;
    in.setstate(std::ios_base::failbit);
  } else {
    value = t.negative ? static_cast<int>(-static_cast<long long>(t.magnitude)) : static_cast<int>(t.magnitude);
  }
}

void ExtractNumber(std::istream& in, double& value) {
  std::streambuf* buf = BeginNumber(in);
  if (!buf) return;

  // Collect the characters num_get would take: sign, digits with one '.', then 'e' or 'E' (only
  // after a digit) with an optional sign and digits. Leading zeros collapse into one, so a long run
  // of them costs no memory.
  std::string token;
  int c = buf->sgetc();
  if (c == '-' || c == '+') {
    if (c == '-') token += '-';  // from_chars takes no '+'
    c = buf->snextc();
  }
  bool mantissa = false, point = false, exponent = false;
  while (!Traits::eq_int_type(c, Traits::eof()) && c == '0') {
    if (!mantissa) token += '0';
    mantissa = true;
    c = buf->snextc();
  }
  while (!Traits::eq_int_type(c, Traits::eof())) {
    if (c == '.' && !point && !exponent) {
      token += '.';
      point = true;
    } else if (IsDigit(c)) {
      token += static_cast<char>(c);
      mantissa = true;
    } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
      token += 'e';
      exponent = true;
      c = buf->snextc();
      if (Traits::eq_int_type(c, Traits::eof())) break;
      if (c != '+' && c != '-') continue;
      token += static_cast<char>(c);
    } else {
      break;
    }
    c = buf->snextc();
  }
  if (Traits::eq_int_type(c, Traits::eof())) in.setstate(std::ios_base::eofbit);

  const char* first = token.data();
  const char* last = first + token.size();
  double parsed = 0.0;
  const auto res = std::from_chars(first, last, parsed, std::chars_format::general);
  if (res.ec == std::errc() && res.ptr == last) {
    value = parsed;
  } else if (res.ec == std::errc::result_out_of_range && res.ptr == last) {
    // Overflow fails with the largest value; underflow is accepted, as strtod gives it.
    parsed = platform::ParseDouble(token.c_str());
    if (std::isinf(parsed)) {
      value = parsed < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
      in.setstate(std::ios_base::failbit);
    } else {
      value = parsed;
    }
  } else {
    // Not a number, or one cut short ("1e", "-", "."): nothing usable.
    value = 0.0;
    in.setstate(std::ios_base::failbit);
  }
}

bool StreamFailed(const std::istream& in) { return !in.good(); }
