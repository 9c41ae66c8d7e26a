// What went into a file and what came back out of it: a length and a hash taken as the bytes pass,
// so that a file another program changed in between is noticed without a second read. The hash
// itself is ContentHash.h, for files that keep a hash without reading or writing through the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ContentHash.h"
#include "platform/Env.h"

// Hashes a stream in two parts: its first splitAt bytes, and the rest.
class SplitHash : public platform::OutputFile {
 public:
  explicit SplitHash(std::uint64_t splitAt = 0) : splitAt_(splitAt) {}
  bool Append(std::string_view data) override {
    const std::uint64_t room = splitAt_ - head.Size();
    const std::size_t take = room < data.size() ? static_cast<std::size_t>(room) : data.size();
    head.Update(data.substr(0, take));
    tail.Update(data.substr(take));
    return true;
  }
  ContentHash head;
  ContentHash tail;

 private:
  std::uint64_t splitAt_;
};

// Passes writes on to file and adds them to sum.
class ChecksumOutput : public platform::OutputFile {
 public:
  ChecksumOutput(platform::OutputFile& file, ContentHash& sum) : file_(file), sum_(sum) {}
  bool Append(std::string_view data) override {
    if (!file_.Append(data)) return false;
    sum_.Update(data);
    return true;
  }

 private:
  platform::OutputFile& file_;
  ContentHash& sum_;
};

// Passes reads on from file, counting the bytes read and, with a sum, adding them to it (and with a
// tee, handing them to it too). A move other than back to the start makes the sum meaningless,
// which Moved() tells.
class ChecksumInput : public platform::SequentialFile {
 public:
  explicit ChecksumInput(platform::SequentialFile& file, ContentHash* sum = nullptr,
                         platform::OutputFile* tee = nullptr)
      : file_(file), sum_(sum), tee_(tee) {}
  std::ptrdiff_t Read(char* data, std::size_t size) override {
    const std::ptrdiff_t got = file_.Read(data, size);
    if (got > 0) {
      bytesRead_ += static_cast<std::uint64_t>(got);
      const std::string_view piece(data, static_cast<std::size_t>(got));
      if (sum_) sum_->Update(piece);
      if (tee_) tee_->Append(piece);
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
  ContentHash* sum_;
  platform::OutputFile* tee_;
  std::uint64_t bytesRead_ = 0;
  bool moved_ = false;
};
