// The append journal's entry and the proof of a cut row.
#include "AppendJournal.h"

namespace platform {
namespace {

// Version 1 entries had no state: one may name a row that was written whole, so they prove nothing
// now and their tail stays.
constexpr std::string_view kAnyVersion = "veltrana append journal ";
constexpr std::string_view kMagic = "veltrana append journal 2\n";
constexpr char kRowBeingWritten = 'p';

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

struct Entry {
  char state;
  std::uint64_t offset;
  std::string_view row;
};

std::optional<Entry> Parse(std::string_view text) {
  if (text.substr(0, kMagic.size()) != kMagic || text.size() < kMagic.size() + 2) return std::nullopt;
  Entry entry{};
  entry.state = text[kMagic.size()];
  if ((entry.state != kRowBeingWritten && entry.state != kAppendJournalRowWhole) || text[kMagic.size() + 1] != '\n') {
    return std::nullopt;
  }
  std::size_t pos = kMagic.size() + 2;
  std::uint64_t length = 0;
  if (!TakeNumberLine(text, pos, entry.offset) || !TakeNumberLine(text, pos, length)) return std::nullopt;
  entry.row = text.substr(pos);
  if (entry.row.size() != length) return std::nullopt;
  return entry;
}

}  // namespace

const std::size_t kAppendJournalStateAt = kMagic.size();

std::string AppendJournalEntry(std::uint64_t offset, std::string_view row) {
  std::string entry(kMagic);
  entry += kRowBeingWritten;
  entry += '\n';
  entry += std::to_string(offset);
  entry += '\n';
  entry += std::to_string(row.size());
  entry += '\n';
  entry.append(row);
  return entry;
}

bool IsAppendJournal(std::string_view text) { return text.substr(0, kAnyVersion.size()) == kAnyVersion; }

std::optional<std::uint64_t> PartRowToCut(std::string_view text, std::uint64_t size, const ReadLibraryAt& read) {
  const std::optional<Entry> entry = Parse(text);
  if (!entry || entry->state != kRowBeingWritten) return std::nullopt;
  const std::uint64_t length = entry->row.size();
  if (size <= entry->offset || size - entry->offset >= length) return std::nullopt;
  const auto tailLength = static_cast<std::size_t>(size - entry->offset);
  std::string tail;
  if (!read(entry->offset, tailLength, tail) || tail.size() != tailLength || entry->row.substr(0, tailLength) != tail) {
    return std::nullopt;
  }
  return entry->offset;
}

}  // namespace platform
