// The scratch file's checksum: eight bytes at a time, a multiply and a rotate each.
#include "ContentCheck.h"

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
  length_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Bytes left over from the last call come first, so the cut between calls does not matter.
  while (pendingBytes_ != 0 && pendingBytes_ < 8 && n > 0) {
    pending_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(*p++)) << (8 * pendingBytes_++);
    --n;
  }
  if (pendingBytes_ == 8) {
    Mix(pending_);
    pending_ = 0;
    pendingBytes_ = 0;
  }
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    Mix(word);
  }
  while (n > 0) {
    pending_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(*p++)) << (8 * pendingBytes_++);
    --n;
  }
}

std::uint64_t ContentChecksum::Value() const {
  std::uint64_t h = hash_;
  if (pendingBytes_ != 0) h ^= Rotate(pending_ * kMultiplier, 31) * 0x4CF5AD432745937Full;
  return Finish(h ^ length_);
}
