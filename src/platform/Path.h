// File names between their narrow and wide forms. On POSIX hosts a name is a run of bytes that need
// not be UTF-8: its wide form must give back the very same bytes, or a name that is not UTF-8
// would open another file or none. On Windows a name is UTF-16 that need not be well formed (NTFS
// takes a lone surrogate): its narrow form (WTF-8) must give back the very same units. Only for
// paths: text (lines read, log texts) keeps the string classes' own conversions.
#pragma once

#include <cstddef>

#include "ON_String.h"
#include "ON_wString.h"

namespace platform {

// The host's form: WideFromBytes and BytesFromWide on POSIX hosts, WideFromWtf8 and Wtf8FromWide
// on Windows.
ON_wString WidePath(const char* bytes, std::size_t n);
ON_wString WidePath(const char* bytes);  // up to the first zero byte; null gives an empty string
ON_wString WidePath(const ON_String& bytes);
ON_String NarrowPath(const char16_t* units, std::size_t n);
ON_String NarrowPath(const ON_wString& path);

// Both forms, whichever the host uses (so that each is tested everywhere).
//
// Bytes: each well-formed UTF-8 sequence becomes its code point; every other byte b (0x80 to 0xFF:
// a stray continuation byte, a sequence cut short, an overlong form, an encoded surrogate) becomes
// the lone unit U+DC00 + b. Back, a lone unit U+DC80 to U+DCFF becomes the byte again, everything
// else UTF-8 (any other unpaired surrogate U+FFFD). BytesFromWide(WideFromBytes(b)) == b for all
// bytes b.
ON_wString WideFromBytes(const char* bytes, std::size_t n);
ON_String BytesFromWide(const char16_t* units, std::size_t n);
// WTF-8: UTF-8 in which a lone surrogate takes the three bytes (ED A0 80 to ED BF BF) a code point
// there would. WideFromWtf8(Wtf8FromWide(w)) == w for all units w; a byte that is neither (no
// wide name gives one) becomes U+DC00 + b as above.
ON_wString WideFromWtf8(const char* bytes, std::size_t n);
ON_String Wtf8FromWide(const char16_t* units, std::size_t n);

}  // namespace platform
