// The append journal's entry and the proof of a cut row.
#include "AppendJournal.h"

namespace platform {
namespace {

constexpr std::string_view kMagic = "veltrana append journal 1\n";

// A decimal number ended by a line feed at text[pos]; pos moves past the line feed.
bool TakeNumberLine(std::string_view text, std::size_t& pos, std::uint64_t& number) {
  const std::size_t end = text.find('\n', pos);
  // At most 19 digits: every such number fits in 64 bits.
  if (end == std::string_view::npos || end == pos || end - pos > 19) return false;
  number = 0;
  for (std::size_t i = pos; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  pos = end + 1;
  return true;
}

}  // namespace

std::string AppendJournalEntry(std::uint64_t offset, std::string_view row) {
  std::string entry(kMagic);
  entry += std::to_string(offset);
  entry += '\n';
  entry += std::to_string(row.size());
  entry += '\n';
  entry.append(row);
  return entry;
}

std::optional<std::uint64_t> PartRowToCut(std::string_view entry, std::uint64_t size, const ReadLibraryAt& read) {
  if (entry.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::size_t pos = kMagic.size();
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  if (!TakeNumberLine(entry, pos, offset) || !TakeNumberLine(entry, pos, length)) return std::nullopt;
  const std::string_view row = entry.substr(pos);
  if (row.size() != length || size <= offset || size - offset >= length) return std::nullopt;
  const auto tailLength = static_cast<std::size_t>(size - offset);
  std::string tail;
  if (!read(offset, tailLength, tail) || tail.size() != tailLength || row.substr(0, tailLength) != tail) {
    return std::nullopt;
  }
  return offset;
}

}  // namespace platform
