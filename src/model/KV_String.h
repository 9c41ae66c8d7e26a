// The library's serialisable string: both a KV_Base and a standard narrow string.
#pragma once

#include <string>

#include "KV_Base.h"

class KV_String : public KV_Base, public std::string {
 public:
  KV_String() = default;
  KV_String(const KV_String&) = default;
  KV_String& operator=(const KV_String&) = default;
  ~KV_String() override;

  // Assigning text keeps the version.
  KV_String& operator=(const std::string& text) {
    std::string::operator=(text);
    return *this;
  }
  KV_String& operator=(const char* text) {
    std::string::operator=(text);
    return *this;
  }

  int WriteBody(std::ostream& out) override;
  int ReadBody(std::istream& in) override;
};
