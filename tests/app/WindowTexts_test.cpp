// What both windows take alike: every line the window adds to the log of its own fits the log's
// width (with the longest values it can carry), the cut and mnemonic helpers, where a window opens,
// and the save dialog's folder.
#include "app/WindowTexts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/DensityRepairChoice.h"
#include "app/MainDialogLogic.h"
#include "conversion/RunConversion.h"
#include "conversion/UndoState.h"
#include "platform/ON_String.h"

namespace {

std::u16string U16(const std::string& utf8) {
  ON_wString wide;
  wide = utf8.c_str();
  return wide.str();
}

// The longest record an undo can name: a deep path to a long name with letters of every width, the
// largest counts, the last representable minute.
UndoRecord LongestRecord(bool repair) {
  UndoRecord record;
  record.source = "/tmp/" + std::string(200, 'x') + "/Werkstoffe_材料_kgm3_" + std::string(120, 'y') + ".sldmat";
  record.time = 253402300799;  // 9999-12-31 23:59:59
  record.rowsAdded = INT_MAX;
  record.densitiesRepaired = repair ? INT_MAX : 0;
  return record;
}

TEST(LogLines, EveryLineOfOursFitsTheLog) {
  struct Text {
    std::string what;
    std::u16string text;
  };
  std::vector<Text> texts{
      {"waiting", MainDialogLogic::kWaitingLine},
      {"preview first line", MainDialogLogic::kPreviewFirstLine},
      {"preview last line", MainDialogLogic::kPreviewLine},
  };
  ConversionSummary dense;
  dense.denseRows = INT_MAX;
  for (window::MenuPlace place : {window::MenuPlace::ContextMenu, window::MenuPlace::SystemMenu})
    texts.push_back({"dense rows", window::DenseRowsLines(dense, 100, place).str()});
  for (bool repair : {false, true}) {
    for (int r = static_cast<int>(UndoResult::Undone); r <= static_cast<int>(UndoResult::LockFailed); ++r) {
      const std::string lines = MainDialogLogic::UndoLogLines(static_cast<UndoResult>(r), LongestRecord(repair));
      texts.push_back({"undo result " + std::to_string(r) + (repair ? " of a repair" : ""), U16(lines)});
    }
  }
  for (const Text& t : texts) {
    SCOPED_TRACE(t.what);
    EXPECT_LE(window::LongestLine(t.text), static_cast<std::size_t>(window::kLogLineWidth))
        << ON_String(ON_wString(t.text.c_str())).str();
  }
}

TEST(LogLines, UndoSaysTheResultFirst) {
  const UndoRecord record = LongestRecord(false);
  const std::string undone = MainDialogLogic::UndoLogLines(UndoResult::Undone, record);
  EXPECT_EQ(undone.rfind("Undone: the conversion of 9999-12-31 23:59 UTC.\r\nThe library is as it was before.\r\n"
                         "File: Werkstoffe_材料_kgm3_yyy",
                         0),
            0u)
      << undone;
  EXPECT_EQ(undone.substr(undone.size() - 3), "...");
  EXPECT_EQ(MainDialogLogic::UndoLogLines(UndoResult::Undone, LongestRecord(true)),
            "Undone: the density repair of 9999-12-31 23:59 UTC.\r\nThe library is as it was before.");
  EXPECT_EQ(MainDialogLogic::UndoLogLines(UndoResult::ChangedSince, record),
            "Cannot undo: the library was changed since then.\r\nThe library was not changed.");
  // A sentence of the system's that fits stays as it is.
  EXPECT_EQ(MainDialogLogic::UndoLogLines(UndoResult::NoLibrary, record),
            UndoResultText(UndoResult::NoLibrary, record));
}

TEST(WindowTexts, CutsToWidthBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string cut;
  } cases[] = {
      {"short", 60, "short"},
      {std::string(60, 'a'), 60, std::string(60, 'a')},
      {std::string(61, 'a'), 60, std::string(57, 'a') + "..."},
      {"材料材料材料", 5, "材料..."},
      {"ab材料", 4, "ab材料"},
  };
  for (const Case& c : cases) EXPECT_EQ(window::CutToWidth(c.text, c.width), c.cut) << c.text;
  EXPECT_EQ(window::LongestLine(u"ab\r\nabcd\nabc"), 4u);
  EXPECT_EQ(window::LongestLine(u"\U0001F600x"), 2u) << "a pair is one character";
}

TEST(WindowTexts, MenuTextsLoseOnlyTheirMnemonicMark) {
  EXPECT_EQ(window::WithoutMnemonic(TEXT_REPAIR_ENTRY), "Repair densities...");
  EXPECT_EQ(window::WithoutMnemonic(TEXT_DETAILS), "Details...");
  EXPECT_EQ(window::WithoutMnemonic("V&&T &materials"), "V&T materials");
  // The entries and buttons of ours each have one mnemonic, none twice in one menu or dialog.
  for (const std::vector<const char*>& group :
       {std::vector<const char*>{TEXT_UNDO_ENTRY, TEXT_PREVIEW_ENTRY, TEXT_REPLACE_ENTRY, TEXT_REPAIR_ENTRY, TEXT_ABOUT_ENTRY},
        std::vector<const char*>{TEXT_DETAILS_FILTER_LABEL, TEXT_DETAILS_SAVE, TEXT_DETAILS_CLOSE}}) {
    std::string letters;
    for (const char* text : group) {
      const std::string s = text;
      const std::size_t mark = s.find('&');
      ASSERT_NE(mark, std::string::npos) << s;
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(s[mark + 1])));
      EXPECT_EQ(letters.find(letter), std::string::npos) << s;
      letters += letter;
    }
  }
}

TEST(WindowTexts, AWindowOpensCentredAndInsideTheWorkArea) {
  const window::Box screen{0, 0, 1280, 860};
  struct Case {
    const char* what;
    window::Box owner;
    int width, height;
    int x, y;
  } cases[] = {
      {"main window on the screen", screen, 480, 300, 400, 280},
      {"over its owner", {100, 100, 480, 300}, 352, 90, 164, 205},
      {"owner at the right edge", {1000, 100, 480, 300}, 352, 90, 928, 205},
      {"owner above the top", {-200, -250, 480, 300}, 352, 90, 0, 0},
      {"larger than the screen: its corner shows", screen, 1400, 900, 0, 0},
  };
  for (const Case& c : cases) {
    const window::Box box = window::CentredIn(c.owner, c.width, c.height, screen);
    EXPECT_EQ(box.x, c.x) << c.what;
    EXPECT_EQ(box.y, c.y) << c.what;
  }
}

TEST(WindowTexts, SaveDialogOpensWhereTheLastCsvWent) {
  EXPECT_EQ(std::u16string(window::kSaveDialogTitle), u"Save as CSV...");
  EXPECT_EQ(std::u16string(window::kCsvFilters[0].pattern), u"*.csv");
  const ON_wString before = window::LastCsvFolder();
  window::RememberCsvFolder(ON_wString(u"report.csv"));
  EXPECT_EQ(window::LastCsvFolder().str(), before.str()) << "a bare name keeps the folder";
#ifdef _WIN32
  window::RememberCsvFolder(ON_wString(u"C:\\Berichte\\Juni\\report.csv"));
  EXPECT_EQ(window::LastCsvFolder().str(), u"C:\\Berichte\\Juni");
  window::RememberCsvFolder(ON_wString(u"C:\\report.csv"));
  EXPECT_EQ(window::LastCsvFolder().str(), u"C:\\");
#else
  window::RememberCsvFolder(ON_wString(u"/home/u/Berichte/report.csv"));
  EXPECT_EQ(window::LastCsvFolder().str(), u"/home/u/Berichte");
  window::RememberCsvFolder(ON_wString(u"/report.csv"));
  EXPECT_EQ(window::LastCsvFolder().str(), u"/");
#endif
}

}  // namespace
