// Byte-order services: the host's order and in-place swapping of fixed-size elements.
#pragma once

#include <cstddef>

namespace ON {
// 0 for a little-endian host, 1 for a big-endian one.
int Endian();
}  // namespace ON

class ON_BinaryArchive {
 public:
  // Reverses the bytes of each of count elements of size bytes; source and destination may be the
  // same buffer (the line reader swaps a line's units in place).
  static void ToggleByteOrder(std::size_t count, std::size_t size, const void* source, void* destination);
};
