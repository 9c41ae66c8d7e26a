// Internal to the line reader's files: where a buffered line ends, in a byte file and in a UTF-16
// file. Inline, as the reader looks for one or two line ends per line.
#pragma once

#include <cstddef>
#include <cstring>

// Just behind the first line feed at or after unit from, in units; 0 when none is buffered.
inline std::size_t ByteLineEnd(const unsigned char* p, std::size_t units, std::size_t from) {
  const void* lf = std::memchr(p + from, '\n', units - from);
  return lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : 0;
}

// The same in UTF-16: a line feed is the unit 0x000A at a unit's place, stored in the file's byte
// order, so its 0x0A byte is at lfByte (0 little-endian, 1 big-endian) within the unit.
inline std::size_t Utf16LineEnd(const unsigned char* p, std::size_t units, std::size_t from, std::size_t lfByte) {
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
