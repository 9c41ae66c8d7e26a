// The set of row keys seen by duplicate removal: at most 40 bytes each, kept in fixed slots of an
// open-addressing table, so memory grows by one small slot per distinct key and nothing else.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class KeySet {
 public:
  static constexpr std::size_t kKeyLength = 40;

  KeySet();

  // Adds key (at most kKeyLength bytes); false when an equal key was already there.
  bool Insert(std::string_view key);
  std::size_t Size() const { return count_; }

 private:
  struct Slot {
    unsigned char length;  // kEmpty when the slot is free
    char bytes[kKeyLength];
  };
  static constexpr unsigned char kEmpty = 0xFF;

  void Grow();
  std::size_t Find(std::string_view key, std::size_t hash) const;

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};
