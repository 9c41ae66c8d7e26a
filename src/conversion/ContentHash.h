// The 64-bit hash of what went into a file, apart from the files that pass bytes through the host
// (ContentCheck.h), so that what only keeps a hash does not depend on the host seam.
#pragma once

#include <cstdint>
#include <string_view>

// A 64-bit hash of a byte stream (xxHash's XXH3), the same however the stream is cut into pieces,
// and the same on every host: the undo record stores it. Not meant to resist a forger: it tells
// another program's content from ours.
class ContentHash {
 public:
  ContentHash();
  ContentHash(const ContentHash& other);
  ContentHash& operator=(const ContentHash& other);
  void Update(std::string_view bytes);
  std::uint64_t Size() const { return size_; }
  std::uint64_t Value() const;
  bool operator==(const ContentHash& other) const { return size_ == other.size_ && Value() == other.Value(); }

 private:
  // The hash's own state, kept here so that this header need not include the hash's one: its size
  // is checked where it is used.
  alignas(64) unsigned char state_[576];
  std::uint64_t size_ = 0;
};

// The hash of bytes in one piece.
std::uint64_t HashOf(std::string_view bytes);
