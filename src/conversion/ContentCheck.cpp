// The content hash (ContentHash.h): xxHash's XXH3 (64 bits), streamed, used header-only.
#include <cstring>
#include <new>

#include "ContentHash.h"

// A third-party header-only library, no host header: the build copies it into its own tree.
#define XXH_INLINE_ALL
// A compiler without GNU extensions has no prefetch hint.
#ifdef VELTRANA_ISO_CXX_ONLY
#define XXH_NO_PREFETCH
#endif
#include "xxhash.h"

namespace {

static_assert(sizeof(XXH3_state_t) <= 576 && alignof(XXH3_state_t) <= 64, "ContentHash's state is too small");

XXH3_state_t* State(unsigned char* bytes) { return std::launder(reinterpret_cast<XXH3_state_t*>(bytes)); }
const XXH3_state_t* State(const unsigned char* bytes) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(bytes));
}

}  // namespace

ContentHash::ContentHash() {
  new (state_) XXH3_state_t;
  XXH3_64bits_reset(State(state_));
}

ContentHash::ContentHash(const ContentHash& other) : size_(other.size_) {
  new (state_) XXH3_state_t;
  XXH3_copyState(State(state_), State(other.state_));
}

ContentHash& ContentHash::operator=(const ContentHash& other) {
  if (this != &other) {
    XXH3_copyState(State(state_), State(other.state_));
    size_ = other.size_;
  }
  return *this;
}

void ContentHash::Update(std::string_view bytes) {
  if (bytes.empty()) return;
  XXH3_64bits_update(State(state_), bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::uint64_t ContentHash::Value() const { return XXH3_64bits_digest(State(state_)); }

std::uint64_t HashOf(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }
