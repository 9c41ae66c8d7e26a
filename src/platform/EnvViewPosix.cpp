// A regular file's bytes seen in place on POSIX hosts: a window of a few MiB mapped at a time, so
// a pass over a large file costs no copy out of the kernel and the mapped pages stay few. A file
// that shrinks under a window would end the process with SIGBUS on the next touch of a page past
// its new end; a handler turns that into zeros and an error the reader sees instead.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "EnvPosix.h"

namespace platform::posix {
namespace {

// Large enough that the calls to map and unmap cost little beside the reading of the bytes, small
// enough that the mapped pages add little to the process's resident memory.
constexpr std::size_t kWindow = 2u << 20;

// The windows mapped now, for the handler, which may read only what is lock-free. A file that finds
// no free slot is read instead of viewed.
struct WindowSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
  std::atomic<bool> taken{false};
};
constexpr int kSlots = 8;
WindowSlot gSlots[kSlots];
std::uintptr_t gPageSize = 4096;
struct sigaction gEarlier {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (WindowSlot& slot : gSlots) {
    const std::uintptr_t begin = slot.begin.load(), end = slot.end.load();
    if (at < begin || at >= end) continue;
    // The file ended before this page: the rest of the window becomes zeros, and the next View of
    // the file fails. mmap is a plain system call here, safe in a handler.
    const std::uintptr_t page = at & ~(gPageSize - 1);
    void* zeros =
        ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros != MAP_FAILED) {
      slot.cut.store(true);
      return;
    }
  }
  // Not a window's fault: handled as if this handler were not there.
  if ((gEarlier.sa_flags & SA_SIGINFO) != 0 && gEarlier.sa_sigaction != nullptr) {
    gEarlier.sa_sigaction(signal, info, context);
    return;
  }
  if ((gEarlier.sa_flags & SA_SIGINFO) == 0 && gEarlier.sa_handler != SIG_DFL && gEarlier.sa_handler != SIG_IGN) {
    gEarlier.sa_handler(signal);
    return;
  }
  // The default action: the faulting access runs again and ends the process as it would have.
  ::sigaction(SIGBUS, &gEarlier, nullptr);
}

// The handler, set once, the first time a file is viewed.
bool HandlerSet() {
  static const bool set = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gEarlier) == 0;
  }();
  return set;
}

int TakeSlot() {
  if (!HandlerSet()) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (gSlots[i].taken.compare_exchange_strong(free, true)) {
      gSlots[i].cut.store(false);
      return i;
    }
  }
  return -1;
}

}  // namespace

FileViews::~FileViews() {
  Unmap();
  if (slot_ >= 0) gSlots[slot_].taken.store(false);
}

void FileViews::Unmap() {
  if (!map_) return;
  if (slot_ >= 0) {
    gSlots[slot_].begin.store(0);
    gSlots[slot_].end.store(0);
  }
  ::munmap(map_, mapLength_);
  map_ = nullptr;
  mapLength_ = 0;
}

std::ptrdiff_t FileViews::View(std::uint64_t offset, std::size_t want, const unsigned char*& data) {
  if (failed_) return -1;
  if (slot_ < 0) {
    slot_ = TakeSlot();
    if (slot_ < 0) return -1;
  }
  if (gSlots[slot_].cut.load()) {
    failed_ = true;
    return -1;
  }
  if (offset >= size_) {
    static const unsigned char kNothing = 0;
    data = &kNothing;  // nothing to read, but an address all the same
    return 0;
  }
  const std::uint64_t mapEnd = mapOffset_ + mapLength_;
  const std::uint64_t wantEnd = std::min<std::uint64_t>(size_, offset + want);
  if (!map_ || offset < mapOffset_ || wantEnd > mapEnd) {
    // A new window from the page that holds offset, never past the size the file had when opened;
    // a file that is shorter now would fault there.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < size_) {
      failed_ = true;
      return -1;
    }
    const std::uint64_t start = offset & ~static_cast<std::uint64_t>(gPageSize - 1);
    const std::uint64_t length =
        std::min<std::uint64_t>(size_ - start, std::max<std::uint64_t>(kWindow, wantEnd - start));
    if (length > static_cast<std::uint64_t>(SIZE_MAX)) return -1;
    void* mapped =
        ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(start));
    if (mapped == MAP_FAILED) return -1;
    // The earlier window goes only once the new one is there: on a failure it stays readable.
    Unmap();
    map_ = static_cast<unsigned char*>(mapped);
    mapLength_ = static_cast<std::size_t>(length);
    mapOffset_ = start;
    ::madvise(map_, mapLength_, MADV_SEQUENTIAL);
    gSlots[slot_].begin.store(reinterpret_cast<std::uintptr_t>(map_));
    gSlots[slot_].end.store(reinterpret_cast<std::uintptr_t>(map_) + mapLength_);
  }
  data = map_ + (offset - mapOffset_);
  return static_cast<std::ptrdiff_t>(mapOffset_ + mapLength_ - offset);
}

}  // namespace platform::posix
