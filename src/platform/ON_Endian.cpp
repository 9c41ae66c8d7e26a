// Byte-order services: host order query and per-element byte reversal.
#include "ON_Endian.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace ON {
int Endian() { return std::endian::native == std::endian::big ? 1 : 0; }
}  // namespace ON

void ON_BinaryArchive::ToggleByteOrder(std::size_t count, std::size_t size, const void* source, void* destination) {
  if (count == 0 || size < 2 || !source || !destination) {
    if (source && destination && source != destination && count && size)
      std::copy_n(static_cast<const unsigned char*>(source), count * size, static_cast<unsigned char*>(destination));
    return;
  }
  const auto* src = static_cast<const unsigned char*>(source);
  auto* dst = static_cast<unsigned char*>(destination);
  if (size == 2) {
    // The line reader's case: keep it a tight loop over unit pairs.
    for (std::size_t i = 0; i < count; ++i, src += 2, dst += 2) {
      const unsigned char a = src[0];
      dst[0] = src[1];
      dst[1] = a;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i, src += size, dst += size) {
    // Reading into a temporary keeps the in-place case (src == dst) correct.
    unsigned char tmp[64];
    if (size <= sizeof tmp) {
      for (std::size_t k = 0; k < size; ++k) tmp[k] = src[k];
      for (std::size_t k = 0; k < size; ++k) dst[k] = tmp[size - 1 - k];
    } else {
      if (src != dst)
        for (std::size_t k = 0; k < size; ++k) dst[k] = src[k];
      for (std::size_t lo = 0, hi = size - 1; lo < hi; ++lo, --hi) std::swap(dst[lo], dst[hi]);
    }
  }
}
