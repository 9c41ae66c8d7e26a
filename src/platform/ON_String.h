// Narrow (byte) string, zero-terminated; the stand-in for the toolkit's narrow string.
#pragma once

#include <cstddef>
#include <string>

class ON_wString;

class ON_String {
 public:
  ON_String() = default;
  ON_String(const ON_String&) = default;
  ON_String(ON_String&&) noexcept = default;
  ON_String& operator=(const ON_String&) = default;
  ON_String& operator=(ON_String&&) noexcept = default;
  ~ON_String() = default;

  // Narrow form of wide text: UTF-8; an unpaired surrogate becomes U+FFFD.
  explicit ON_String(const ON_wString& w);
  ON_String& operator=(const ON_wString& w);
  ON_String& operator=(const char16_t* w);
  // The narrow form of a counted run of units (may contain zero units), reusing this string's storage.
  void AssignWide(const char16_t* w, std::size_t n);

  // The same bytes up to the first zero byte; null gives an empty string.
  ON_String(const char* s) { *this = s; }
  ON_String& operator=(const char* s) {
    bytes_.assign(s ? s : "");
    return *this;
  }

  ON_String& operator+=(char c) {
    bytes_.push_back(c);
    return *this;
  }

  operator const char*() const { return bytes_.c_str(); }
  char* Array() { return bytes_.data(); }
  const char* Array() const { return bytes_.c_str(); }
  bool IsEmpty() const { return bytes_.empty(); }
  int Length() const { return static_cast<int>(bytes_.size()); }
  std::size_t size() const { return bytes_.size(); }
  void SetLength(std::size_t n) { bytes_.resize(n); }

  const std::string& str() const { return bytes_; }
  std::string& str() { return bytes_; }

  friend bool operator==(const ON_String& a, const ON_String& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
};
