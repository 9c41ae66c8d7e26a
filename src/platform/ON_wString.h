// Wide string of 16-bit code units, zero-terminated; the stand-in for the toolkit's wide string.
#pragma once

#include <cstddef>
#include <string>

class ON_String;

class ON_wString {
 public:
  ON_wString() = default;
  ON_wString(const ON_wString&) = default;
  ON_wString(ON_wString&&) noexcept = default;
  ON_wString& operator=(const ON_wString&) = default;
  ON_wString& operator=(ON_wString&&) noexcept = default;
  ~ON_wString() = default;

  // A copy of the units up to the first zero unit; null gives an empty string.
  ON_wString(const char16_t* s) { *this = s; }
  ON_wString& operator=(const char16_t* s);

  // Narrow text to wide: UTF-8 decoded; every byte that is not part of a valid UTF-8 sequence
  // is mapped through Windows-1252 (the five bytes undefined there keep their own value).
  // Plain ASCII passes unchanged. Null gives an empty string.
  ON_wString& operator=(const char* s);
  // The same conversion for a counted run of bytes (may contain zero bytes).
  void AssignNarrow(const char* s, std::size_t n);

  ON_wString& operator+=(char16_t unit) {
    units_.push_back(unit);
    return *this;
  }

  // Length becomes n units: longer pads with zero units, shorter cuts.
  void SetLength(std::size_t n) { units_.resize(n); }
  int Length() const { return static_cast<int>(units_.size()); }
  std::size_t size() const { return units_.size(); }
  bool IsEmpty() const { return units_.empty(); }

  char16_t* Array() { return units_.data(); }
  const char16_t* Array() const { return units_.c_str(); }
  operator const char16_t*() const { return units_.c_str(); }

  void Reserve(std::size_t n) { units_.reserve(n); }
  void Append(const char16_t* s, std::size_t n) { units_.append(s, n); }
  void Append(const ON_wString& s) { units_.append(s.units_); }

  const std::u16string& str() const { return units_; }
  std::u16string& str() { return units_; }

  friend bool operator==(const ON_wString& a, const ON_wString& b) { return a.units_ == b.units_; }

 private:
  std::u16string units_;
};
