// Open-addressing set of row keys.
#include "KeySet.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kInitialSlots = 1024;

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::size_t Hash(std::string_view key) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL * (key.size() + 1);
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, key.data() + i, 8);
    h = Mix(h ^ chunk);
  }
  std::uint64_t tail = 0;
  if (i < key.size()) std::memcpy(&tail, key.data() + i, key.size() - i);
  return static_cast<std::size_t>(Mix(h ^ tail));
}

}  // namespace

KeySet::KeySet() : slots_(kInitialSlots, Slot{kEmpty, {}}) {}

std::size_t KeySet::Find(std::string_view key, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (;;) {
    const Slot& slot = slots_[i];
    if (slot.length == kEmpty ||
        (slot.length == key.size() && (key.empty() || std::memcmp(slot.bytes, key.data(), key.size()) == 0))) {
      return i;
    }
    i = (i + 1) & mask;
  }
}

bool KeySet::Insert(std::string_view key) {
  if (key.size() > kKeyLength) key = key.substr(0, kKeyLength);
  std::size_t i = Find(key, Hash(key));
  if (slots_[i].length != kEmpty) return false;
  Slot& slot = slots_[i];
  slot.length = static_cast<unsigned char>(key.size());
  if (!key.empty()) std::memcpy(slot.bytes, key.data(), key.size());
  ++count_;
  // Linear probing stays short below three quarters full.
  if (count_ * 4 > slots_.size() * 3) Grow();
  return true;
}

void KeySet::Grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{kEmpty, {}});
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.length == kEmpty) continue;
    std::string_view key(slot.bytes, slot.length);
    slots_[Find(key, Hash(key))] = slot;
  }
}
