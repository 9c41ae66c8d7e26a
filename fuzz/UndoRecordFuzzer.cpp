// Arbitrary bytes as an undo record, as found beside a library (edited, cut, of another version):
// read as they are, and once more with their own hash line added, so that the fuzzer reaches the
// fields behind the record's hash. Whatever is read must be written back to a record that reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion/ContentHash.h"
#include "conversion/UndoRecord.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "undo record fuzz check failed: %s\n", what);
  std::abort();
}

std::string Hex(std::uint64_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return out;
}

void Check(const std::string& text) {
  UndoRecord record;
  if (!record.Parse(text)) return;
  const std::string written = record.Format();
  UndoRecord back;
  if (!back.Parse(written)) Fail("a record read does not read back once written");
  if (back.Format() != written) Fail("a record written twice differs");
  // Every record read is shown to the user: its time must make a date, in both kinds of change.
  if (DescribeUndo(record).empty()) Fail("a record without a description");
  record.densitiesRepaired = record.densitiesRepaired > 0 ? 0 : 1;
  if (DescribeUndo(record).empty()) Fail("a record without a description");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text);
  Check(text + "record-hash " + Hex(HashOf(text)) + "\n");
  return 0;
}
