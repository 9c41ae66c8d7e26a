// What went into a file and what came back out of it: a length and a checksum taken as the bytes
// pass, so that a file another program changed in between is noticed without a second read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Env.h"

// A 64-bit checksum of a byte stream, the same however the stream is cut into pieces. Not meant
// to resist a forger: it tells another program's content from ours.
class ContentChecksum {
 public:
  void Add(std::string_view bytes);
  std::uint64_t Length() const { return length_; }
  std::uint64_t Value() const;
  bool operator==(const ContentChecksum& other) const { return length_ == other.length_ && Value() == other.Value(); }

 private:
  void Mix(std::uint64_t word);

  std::uint64_t hash_ = 0x2545F4914F6CDD1Dull;
  unsigned char pending_[8] = {};
  unsigned pendingBytes_ = 0;
  std::uint64_t length_ = 0;
};

// Passes writes on to file and adds them to sum.
class ChecksumOutput : public platform::OutputFile {
 public:
  ChecksumOutput(platform::OutputFile& file, ContentChecksum& sum) : file_(file), sum_(sum) {}
  bool Append(std::string_view data) override {
    if (!file_.Append(data)) return false;
    sum_.Add(data);
    return true;
  }

 private:
  platform::OutputFile& file_;
  ContentChecksum& sum_;
};

// Passes reads on from file, counting the bytes read and, with a sum, adding them to it. A move
// other than back to the start makes the sum meaningless, which Moved() tells.
class ChecksumInput : public platform::SequentialFile {
 public:
  explicit ChecksumInput(platform::SequentialFile& file, ContentChecksum* sum = nullptr) : file_(file), sum_(sum) {}
  std::ptrdiff_t Read(char* data, std::size_t size) override {
    const std::ptrdiff_t got = file_.Read(data, size);
    if (got > 0) {
      bytesRead_ += static_cast<std::uint64_t>(got);
      if (sum_) sum_->Add(std::string_view(data, static_cast<std::size_t>(got)));
    }
    return got;
  }
  bool SeekTo(std::uint64_t offset) override {
    moved_ = true;
    return file_.SeekTo(offset);
  }
  std::uint64_t Size() const override { return file_.Size(); }
  bool State(platform::FileState& state) const override { return file_.State(state); }

  std::uint64_t BytesRead() const { return bytesRead_; }
  bool Moved() const { return moved_; }

 private:
  platform::SequentialFile& file_;
  ContentChecksum* sum_;
  std::uint64_t bytesRead_ = 0;
  bool moved_ = false;
};
