// Line reader for ANSI, UTF-8 and UTF-16 text files, over its own large read buffer: opening,
// the buffer, the step back and the encoding's detection. Reading a line is in TextLineDecode.cpp,
// passing over lines in TextLineSkip.cpp.
#include "TextLineReader.h"

#include <cstring>

#include "platform/CodePage.h"
#include "platform/Env.h"
#include "platform/ON_Endian.h"

TextLineReader::TextLineReader() : TextLineReader(platform::Env::Default()) {}

TextLineReader::TextLineReader(platform::Env& env) : env_(env), hostByteOrder_(ON::Endian()) {
  // The code page's answer per byte never changes, so ask once instead of once per byte.
  for (int b = 0; b < 256; ++b) {
    char16_t unit;
    singleByte_[b] = platform::AnsiByteToWide(static_cast<unsigned char>(b), unit) ? unit : static_cast<char16_t>(b);
  }
  Reset();
}

TextLineReader::~TextLineReader() { Close(); }

void TextLineReader::Reset() {
  file_.reset();
  fileByteOrder_ = hostByteOrder_;
  ready_ = 0;
  encoding_ = TextEncoding::None;
  bufferStart_ = 0;
  bufferPos_ = 0;
  bufferLen_ = 0;
  data_ = nullptr;
  viewed_ = false;
}

void TextLineReader::Close() { Reset(); }

bool TextLineReader::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  // The host refuses a folder, as Windows does.
  std::unique_ptr<platform::SequentialFile> file = env_.OpenSequential(path);
  if (!file) return false;
  file_ = std::move(file);
  // Viewed in place where the host can (no copy of the bytes), else read into the buffer.
  const std::ptrdiff_t viewed = file_->View(0, 1, data_);
  viewed_ = viewed >= 0;
  if (viewed_) {
    bufferLen_ = static_cast<std::size_t>(viewed);
    return true;
  }
  if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  data_ = buffer_.get();
  return true;
}

bool TextLineReader::ViewFrom(std::uint64_t offset, std::size_t n) {
  const unsigned char* data = nullptr;
  const std::ptrdiff_t viewed = file_->View(offset, n, data);
  if (viewed >= 0) {
    data_ = data;
    bufferStart_ = offset;
    bufferPos_ = 0;
    bufferLen_ = static_cast<std::size_t>(viewed);
    return true;
  }
  // No further view (the host could not map more, or the file shrank): the rest is read as a
  // stream is, from the unread bytes of the last view on, which stay readable. A file that shrank
  // then simply ends where it ends now.
  if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
  std::size_t kept = 0;
  if (offset >= bufferStart_ && offset <= bufferStart_ + bufferLen_) {
    kept = static_cast<std::size_t>(bufferStart_ + bufferLen_ - offset);
    if (kept > kBufferSize) kept = 0;  // read again from the file instead
    if (kept > 0) std::memcpy(buffer_.get(), data_ + (offset - bufferStart_), kept);
  }
  viewed_ = false;
  data_ = buffer_.get();
  bufferStart_ = offset;
  bufferPos_ = 0;
  bufferLen_ = kept;
  if (!file_->SeekTo(offset + kept)) {
    bufferLen_ = 0;
    return false;
  }
  return true;
}

bool TextLineReader::Ensure(std::size_t n) {
  if (bufferLen_ - bufferPos_ >= n) return true;
  if (!file_) return false;
  if (viewed_) {
    if (!ViewFrom(bufferStart_ + bufferPos_, n)) return false;
    // Still viewed: the view holds what the file has.
    if (viewed_) return bufferLen_ >= n;
    // Read from now on: the buffer holds the last view's unread bytes, the reads below add to them.
  }
  const std::size_t remaining = bufferLen_ - bufferPos_;
  if (bufferPos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + bufferPos_, remaining);
    bufferStart_ += bufferPos_;
    bufferPos_ = 0;
    bufferLen_ = remaining;
  }
  while (bufferLen_ < n) {
    // A read error ends the text just as the end of the file does.
    const std::ptrdiff_t got =
        file_->Read(reinterpret_cast<char*>(buffer_.get()) + bufferLen_, kBufferSize - bufferLen_);
    if (got <= 0) return false;
    bufferLen_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool TextLineReader::StepBack(std::uint64_t count) {
  if (!file_) return false;
  const std::uint64_t position = bufferStart_ + bufferPos_;
  if (count > position) return false;  // before the first byte: the position cannot be set
  const std::uint64_t target = position - count;
  if (target >= bufferStart_) {
    bufferPos_ = static_cast<std::size_t>(target - bufferStart_);
    return true;
  }
  if (viewed_) return ViewFrom(target, 1);
  if (!file_->SeekTo(target)) return false;
  bufferStart_ = target;
  bufferPos_ = 0;
  bufferLen_ = 0;
  return true;
}

bool TextLineReader::DetectEncoding() {
  if (!file_) {
    Reset();
    return false;
  }
  if (ready_ == 1 || !Ensure(3)) {
    Close();
    return false;
  }
  const unsigned char* b = data_ + bufferPos_;
  bufferPos_ += 3;
  std::uint64_t back = 0;
  if (b[0] == 0xFF && b[1] == 0xFE) {
    encoding_ = TextEncoding::Utf16;
    fileByteOrder_ = 0;
    back = 1;
  } else if (b[0] == 0xFE && b[1] == 0xFF) {
    encoding_ = TextEncoding::Utf16;
    fileByteOrder_ = 1;
    back = 1;
  } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    encoding_ = TextEncoding::Utf8;
  } else {
    encoding_ = TextEncoding::Ansi;
    back = 3;
  }
  if (back && !StepBack(back)) {
    Close();
    return false;
  }
  ready_ = 1;
  return true;
}
