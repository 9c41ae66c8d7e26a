// The undo record's text: its writer, its one parser with every version, and its description.
#include "UndoRecord.h"

#include <chrono>
#include <iterator>
#include <limits>
#include <utility>

#include "ContentHash.h"

namespace {

constexpr char kRecordHashKey[] = "record-hash ";
constexpr std::int64_t kLatestTime = 253402300799;  // 9999-12-31 23:59:59 UTC

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view code = text.substr(i + 1, 2);
      if (code == "25" || code == "0D" || code == "0A") {
        out.push_back(code == "25" ? '%' : code == "0D" ? '\r' : '\n');
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / base) return false;
    v = v * base + static_cast<std::uint64_t>(digit);
  }
  value = v;
  return true;
}

std::string Hex(std::uint64_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return out;
}

std::string TwoDigits(unsigned v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + char('0' + v % 10); }

// Version 2: the text as the header describes it; the first line is already known to be its own.
bool ParseVersion2(std::string_view text, UndoRecord& record) {
  using State = UndoRecord::State;
  // The last line holds the hash of all before it; nothing may follow it.
  if (text.size() < 2 || text.back() != '\n') return false;
  const std::size_t lastStart = text.find_last_of('\n', text.size() - 2) + 1;  // 0 when npos
  const std::string_view last = text.substr(lastStart, text.size() - 1 - lastStart);
  std::uint64_t ownHash = 0;
  if (last.substr(0, sizeof kRecordHashKey - 1) != kRecordHashKey ||
      last.size() != sizeof kRecordHashKey - 1 + 16 || !ParseUnsigned(last.substr(sizeof kRecordHashKey - 1), ownHash, 16) ||
      ownHash != HashOf(text.substr(0, lastStart))) {
    return false;
  }
  text = text.substr(0, lastStart);
  text.remove_prefix(text.find('\n') + 1);  // the version's line
  UndoRecord parsed;
  bool haveState = false, haveTime = false, haveRows = false, haveBefore = false, haveBeforeHash = false,
       haveAfterSize = false, haveAfter = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A record cut short by a crash lacks its last line end: it is no record.
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    std::uint64_t number = 0;
    if (key == "state") {
      if (value == "pending") {
        parsed.state = State::Pending;
      } else if (value == "done") {
        parsed.state = State::Done;
      } else if (value == "undone") {
        parsed.state = State::Undone;
      } else {
        return false;
      }
      haveState = true;
    } else if (key == "source") {
      parsed.source = Unescape(value);
    } else if (key == "time") {
      const bool negative = !value.empty() && value[0] == '-';
      // No further from 1970 than the end of the year 9999 either way: the time is shown as a date,
      // and the calendar arithmetic overflows on times far beyond any year.
      if (!ParseUnsigned(negative ? value.substr(1) : value, number) ||
          number > static_cast<std::uint64_t>(kLatestTime))
        return false;
      parsed.time = negative ? -static_cast<std::int64_t>(number) : static_cast<std::int64_t>(number);
      haveTime = true;
    } else if (key == "rows-added") {
      const bool negative = !value.empty() && value[0] == '-';
      if (!ParseUnsigned(negative ? value.substr(1) : value, number) ||
          number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
      parsed.rowsAdded = negative ? -static_cast<int>(number) : static_cast<int>(number);
      haveRows = true;
    } else if (key == "densities-repaired") {
      if (!ParseUnsigned(value, number) || number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
      parsed.densitiesRepaired = static_cast<int>(number);
    } else if (key == "committed") {
      if (value != "0" && value != "1") return false;
      parsed.committed = value == "1";
    } else if (key == "before-size") {
      if (!ParseUnsigned(value, parsed.beforeSize)) return false;
      haveBefore = true;
    } else if (key == "before-hash") {
      if (!ParseUnsigned(value, parsed.beforeHash, 16)) return false;
      haveBeforeHash = true;
    } else if (key == "after-size") {
      if (!ParseUnsigned(value, parsed.afterSize)) return false;
      haveAfterSize = true;
    } else if (key == "after-hash") {
      if (!ParseUnsigned(value, parsed.afterHash, 16)) return false;
      haveAfter = true;
    } else {
      return false;  // a later version names itself in the first line
    }
  }
  if (!haveState || !haveTime || !haveRows || !haveBefore) return false;
  if (parsed.state != State::Pending && !(haveBeforeHash && haveAfterSize && haveAfter)) return false;
  record = std::move(parsed);
  return true;
}

// Every version ever written, oldest first; the last is the one Format writes. A version without
// a reader is known and not read. Version 1's hashes were of a kind this tool no longer computes,
// and it had no hash of its own: it cannot be proven, so there is nothing to undo (and the next run
// drops its kept file as stale).
struct RecordVersion {
  const char* firstLine;
  bool (*parse)(std::string_view text, UndoRecord& record);
};
constexpr RecordVersion kRecordVersions[] = {
    {"veltrana-undo 1", nullptr},
    {"veltrana-undo 2", ParseVersion2},
};

}  // namespace

std::string UndoRecord::Format() const {
  const char* states[] = {"pending", "done", "undone"};
  std::string out = kRecordVersions[std::size(kRecordVersions) - 1].firstLine;
  out += "\nstate ";
  out += states[static_cast<int>(state)];
  out += "\nsource " + Escape(source);
  out += "\ntime " + std::to_string(time);
  out += "\nrows-added " + std::to_string(rowsAdded);
  if (densitiesRepaired > 0) out += "\ndensities-repaired " + std::to_string(densitiesRepaired);
  out += std::string("\ncommitted ") + (committed ? "1" : "0");
  out += "\nbefore-size " + std::to_string(beforeSize);
  if (state != State::Pending) {
    out += "\nbefore-hash " + Hex(beforeHash);
    out += "\nafter-size " + std::to_string(afterSize);
    out += "\nafter-hash " + Hex(afterHash);
  }
  out += "\n";
  out += kRecordHashKey + Hex(HashOf(out)) + "\n";
  return out;
}

bool UndoRecord::Parse(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  const std::string_view firstLine = text.substr(0, end);
  for (const RecordVersion& version : kRecordVersions) {
    if (firstLine == version.firstLine) return version.parse && version.parse(text, *this);
  }
  return false;
}

std::string FormatUndoTime(std::int64_t secondsSince1970) {
  using namespace std::chrono;
  const sys_seconds when{seconds{secondsSince1970}};
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{when - day};
  return std::to_string(static_cast<int>(date.year())) + "-" + TwoDigits(static_cast<unsigned>(date.month())) + "-" +
         TwoDigits(static_cast<unsigned>(date.day())) + " " + TwoDigits(static_cast<unsigned>(clock.hours().count())) +
         ":" + TwoDigits(static_cast<unsigned>(clock.minutes().count())) + " UTC";
}

std::string DescribeUndo(const UndoRecord& record) {
  if (record.densitiesRepaired > 0) {
    return "the density repair, run " + FormatUndoTime(record.time) + ", " + std::to_string(record.densitiesRepaired) +
           (record.densitiesRepaired == 1 ? " density" : " densities") + " divided by 1000";
  }
  const std::string rows = std::to_string(record.rowsAdded) + (record.rowsAdded == 1 ? " row" : " rows");
  return (record.source.empty() ? std::string("the last conversion") : record.source) + ", converted " +
         FormatUndoTime(record.time) + ", " + rows + " added";
}
