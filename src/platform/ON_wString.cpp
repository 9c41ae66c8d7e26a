// Wide string: narrow text decoded as UTF-8 with a Windows-1252 fallback for stray bytes.
#include "ON_wString.h"

#include <cstring>

#include "Utf8.h"

namespace {

// Windows-1252 for 0x80..0x9F; the five bytes it leaves undefined keep their own value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

ON_wString& ON_wString::operator=(const char16_t* s) {
  if (s)
    units_.assign(s);
  else
    units_.clear();
  return *this;
}

ON_wString& ON_wString::operator=(const char* s) {
  AssignNarrow(s, s ? std::strlen(s) : 0);
  return *this;
}

void ON_wString::AssignNarrow(const char* s, std::size_t n) {
  units_.clear();
  if (!s) return;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      units_.push_back(b);
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = platform::DecodeUtf8(p + i, n - i, cp);
    if (len) {
      char16_t pair[2];
      units_.append(pair, platform::EncodeUtf16(cp, pair));
      i += len;
    } else {
      // Not part of well-formed UTF-8: most likely a legacy Western byte.
      units_.push_back(b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
      ++i;
    }
  }
}
