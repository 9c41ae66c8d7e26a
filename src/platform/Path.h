// File names between their bytes and wide text. A name is a run of bytes that need not be UTF-8;
// its wide form must give back the very same bytes, or a name that is not UTF-8 would open
// another file or none. Only for paths: text (lines read, log texts) keeps the string classes'
// own conversions.
#pragma once

#include <cstddef>

#include "ON_String.h"
#include "ON_wString.h"

namespace platform {

// Wide form of a name's bytes: each well-formed UTF-8 sequence becomes its code point; every other
// byte b (0x80 to 0xFF: a stray continuation byte, a sequence cut short, an overlong form, an
// encoded surrogate) becomes the lone unit U+DC00 + b. ASCII passes unchanged.
ON_wString WidePath(const char* bytes, std::size_t n);
ON_wString WidePath(const char* bytes);  // up to the first zero byte; null gives an empty string
ON_wString WidePath(const ON_String& bytes);

// The bytes of a wide name: a lone unit U+DC80 to U+DCFF becomes the byte again, everything else
// UTF-8 (any other unpaired surrogate U+FFFD). NarrowPath(WidePath(b)) == b for all bytes b.
ON_String NarrowPath(const char16_t* units, std::size_t n);
ON_String NarrowPath(const ON_wString& path);

}  // namespace platform
