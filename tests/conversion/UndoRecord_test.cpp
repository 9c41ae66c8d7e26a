// The undo record's stored text: records of every version, spelled out byte for byte as they lie
// beside users' libraries, read as they always were; anything not whole is no record.
#include "conversion/UndoRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "conversion/ContentCheck.h"

namespace {

// A record as this version writes it, spelled out: a change of format is a new version.
const std::string kRecordV2 =
    "veltrana-undo 2\n"
    "state done\n"
    "source C:\\Daten\\St\xC3\xA4hle 100%25%0D%0Aneu.sldmat\n"
    "time 1797506703\n"
    "rows-added -3\n"
    "committed 1\n"
    "before-size 752\n"
    "before-hash fedcba9876543210\n"
    "after-size 1288\n"
    "after-hash 0123456789abcdef\n";

// Records whose own hash line is spelled out too: the hash they were written with must still be
// the one their own line is checked with, or every record in users' folders would be none.
const std::string kRepairRecordV2 =
    "veltrana-undo 2\n"
    "state done\n"
    "source \n"
    "time 1797506703\n"
    "rows-added 0\n"
    "densities-repaired 2\n"
    "committed 1\n"
    "before-size 752\n"
    "before-hash 00000000000002f0\n"
    "after-size 752\n"
    "after-hash 00000000000002f1\n"
    "record-hash 187ea934d6b25339\n";
const std::string kPendingRecordV2 =
    "veltrana-undo 2\n"
    "state pending\n"
    "source a.sldmat\n"
    "time 0\n"
    "rows-added 0\n"
    "committed 0\n"
    "before-size 0\n"
    "record-hash a8fec7746d630c28\n";

// The text with its own hash line, for records whose fields are the point.
std::string WithOwnHash(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t v = HashOf(text);
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) hex[static_cast<std::size_t>(i)] = kDigits[v & 15];
  return text + "record-hash " + hex + "\n";
}

TEST(UndoRecordTest, ReadsAVersion2RecordAndWritesItBackByteForByte) {
  UndoRecord record;
  ASSERT_TRUE(record.Parse(WithOwnHash(kRecordV2)));
  EXPECT_EQ(record.state, UndoRecord::State::Done);
  EXPECT_EQ(record.source, "C:\\Daten\\St\xC3\xA4hle 100%\r\nneu.sldmat");
  EXPECT_EQ(record.time, 1797506703);
  EXPECT_EQ(record.rowsAdded, -3);
  EXPECT_EQ(record.densitiesRepaired, 0);
  EXPECT_TRUE(record.committed);
  EXPECT_EQ(record.beforeSize, 752u);
  EXPECT_EQ(record.beforeHash, 0xfedcba9876543210ULL);
  EXPECT_EQ(record.afterSize, 1288u);
  EXPECT_EQ(record.afterHash, 0x0123456789abcdefULL);
  EXPECT_EQ(record.Format(), WithOwnHash(kRecordV2));
}

TEST(UndoRecordTest, RecordsWithTheirOwnHashSpelledOutStillRead) {
  UndoRecord repair;
  ASSERT_TRUE(repair.Parse(kRepairRecordV2));
  EXPECT_EQ(repair.densitiesRepaired, 2);
  EXPECT_EQ(repair.source, "");
  EXPECT_EQ(repair.beforeHash, 0x2f0u);
  EXPECT_EQ(repair.afterHash, 0x2f1u);
  EXPECT_EQ(repair.Format(), kRepairRecordV2);

  // A pending record has no hashes yet.
  UndoRecord pending;
  ASSERT_TRUE(pending.Parse(kPendingRecordV2));
  EXPECT_EQ(pending.state, UndoRecord::State::Pending);
  EXPECT_EQ(pending.source, "a.sldmat");
  EXPECT_FALSE(pending.committed);
  EXPECT_EQ(pending.Format(), kPendingRecordV2);
}

TEST(UndoRecordTest, ARecordCutShortOrEditedAnywhereIsNoRecord) {
  const std::string text = WithOwnHash(kRecordV2);
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(UndoRecord().Parse(text.substr(0, cut))) << "cut at " << cut;
  }
  // Any one byte edited (a before-size made smaller by hand) breaks the record's own hash.
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string edited = text;
    edited[at] = edited[at] == '1' ? '0' : '1';
    EXPECT_FALSE(UndoRecord().Parse(edited)) << "edited at " << at;
  }
}

TEST(UndoRecordTest, OtherVersionsAndDamagedFieldsAreNoRecord) {
  const std::string bad[] = {
      // Version 1, whole as it was written: known, and not read.
      "veltrana-undo 1\nstate done\nsource a.sldmat\ntime 1\nrows-added 1\ncommitted 1\nbefore-size 1\n"
      "after-size 2\nafter-hash 0\nkept-file 1 2 3 4\n",
      // A later version, even with fields this one knows.
      WithOwnHash("veltrana-undo 3\nstate pending\ntime 1\nrows-added 0\nbefore-size 1\n"),
      WithOwnHash("veltrana-undo 02\nstate pending\ntime 1\nrows-added 0\nbefore-size 1\n"),
      WithOwnHash("veltrana-undo 2\nstate maybe\ntime 1\nrows-added 1\nbefore-size 1\n"),
      WithOwnHash("veltrana-undo 2\nstate done\ntime 1\nrows-added 1\nbefore-size 99999999999999999999999\n"),
      // Done, but without its before-hash.
      WithOwnHash("veltrana-undo 2\nstate done\ntime 1\nrows-added 1\nbefore-size 1\nafter-size 1\nafter-hash 0\n"),
      WithOwnHash("veltrana-undo 2\nstate pending\ntime 1\nrows-added 0\nbefore-size 1\nsomething new 1\n"),
      WithOwnHash("veltrana-undo 2\nstate pending\ntime 1\nrows-added 0\nbefore-size 1\ncommitted yes\n"),
      WithOwnHash("veltrana-undo 2\nstate pending\ntime 1\nbefore-size 1\n"),
      WithOwnHash("veltrana-undo 2\n"),
      WithOwnHash(""),
      WithOwnHash(kRecordV2) + "\n",
  };
  for (const std::string& damaged : bad) EXPECT_FALSE(UndoRecord().Parse(damaged)) << damaged;
  EXPECT_TRUE(UndoRecord().Parse(WithOwnHash("veltrana-undo 2\nstate pending\ntime 1\nrows-added 0\nbefore-size 1\n")));
}

// A time edited by hand that no calendar date holds is no record: its date is shown to the user.
TEST(UndoRecordTest, ATimeIsReadOnlyWhereItIsADate) {
  const std::string whole =
      "veltrana-undo 2\nstate done\nrows-added 1\nbefore-size 1\nbefore-hash 0\nafter-size 1\nafter-hash 0\n";
  EXPECT_TRUE(UndoRecord().Parse(WithOwnHash(whole + "time -62135596800\n")));
  EXPECT_TRUE(UndoRecord().Parse(WithOwnHash(whole + "time 253402300799\n")));
  for (const char* time : {"9223372036854775807", "-9223372036854775807", "253402300800000", "253402300800", "1e9", ""}) {
    EXPECT_FALSE(UndoRecord().Parse(WithOwnHash(whole + "time " + time + "\n"))) << time;
  }
  EXPECT_EQ(FormatUndoTime(1797506703), "2026-12-17 11:25 UTC");
  EXPECT_EQ(FormatUndoTime(0), "1970-01-01 00:00 UTC");
  EXPECT_EQ(FormatUndoTime(253402300799), "9999-12-31 23:59 UTC");
}

TEST(UndoRecordTest, DescribesTheChangeInTheUsersWords) {
  struct Case {
    const char* source;
    int rowsAdded;
    int densitiesRepaired;
    const char* text;
  };
  const Case cases[] = {
      {"steel.sldmat", 4, 0, "steel.sldmat, converted 2026-12-17 11:25 UTC, 4 rows added"},
      {"steel.sldmat", 1, 0, "steel.sldmat, converted 2026-12-17 11:25 UTC, 1 row added"},
      {"", 0, 0, "the last conversion, converted 2026-12-17 11:25 UTC, 0 rows added"},
      {"", 0, 1, "the density repair, run 2026-12-17 11:25 UTC, 1 density divided by 1000"},
      {"", 0, 2, "the density repair, run 2026-12-17 11:25 UTC, 2 densities divided by 1000"},
  };
  for (const Case& c : cases) {
    UndoRecord record;
    record.source = c.source;
    record.time = 1797506703;
    record.rowsAdded = c.rowsAdded;
    record.densitiesRepaired = c.densitiesRepaired;
    EXPECT_EQ(DescribeUndo(record), c.text);
  }
}

}  // namespace
