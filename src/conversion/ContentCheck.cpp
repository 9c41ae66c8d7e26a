// The scratch file's checksum: eight bytes at a time, a multiply and a rotate each.
#include "ContentCheck.h"

#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x87C37B91114253D5ull;

std::uint64_t Rotate(std::uint64_t v, int by) { return (v << by) | (v >> (64 - by)); }

// The final avalanche, so that every input bit reaches every output bit.
std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

void ContentChecksum::Mix(std::uint64_t word) {
  hash_ ^= Rotate(word * kMultiplier, 31) * 0x4CF5AD432745937Full;
  hash_ = Rotate(hash_, 27) * 5 + 0x52DCE729;
}

void ContentChecksum::Add(std::string_view bytes) {
  if (bytes.empty()) return;
  length_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Bytes left over from the last call come first, so the cut between calls does not matter.
  if (pendingBytes_ != 0) {
    const std::size_t take = n < 8 - pendingBytes_ ? n : 8 - pendingBytes_;
    std::memcpy(pending_ + pendingBytes_, p, take);
    pendingBytes_ += static_cast<unsigned>(take);
    p += take;
    n -= take;
    if (pendingBytes_ < 8) return;
    std::uint64_t word;
    std::memcpy(&word, pending_, 8);
    Mix(word);
    pendingBytes_ = 0;
  }
  // Words in the host's byte order, the same for whole and pending words: the sum is only ever
  // compared within one process.
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    Mix(word);
  }
  if (n != 0) std::memcpy(pending_, p, n);
  pendingBytes_ = static_cast<unsigned>(n);
}

std::uint64_t ContentChecksum::Value() const {
  std::uint64_t h = hash_;
  if (pendingBytes_ != 0) {
    unsigned char last[8] = {};
    std::memcpy(last, pending_, pendingBytes_);
    std::uint64_t word;
    std::memcpy(&word, last, 8);
    h ^= Rotate(word * kMultiplier, 31) * 0x4CF5AD432745937Full;
  }
  return Finish(h ^ length_);
}
