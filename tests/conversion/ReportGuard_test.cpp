// A report never goes over a material file: any name ending as a reader declared, in any letter
// case, or in .sldmat, which the SolidWorks reader (the reader of every other name) declares none of.
#include "conversion/ReportGuard.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "TempFolder.h"
#include "platform/Env.h"
#include "readers/SourceKinds.h"

namespace {

std::string Folded(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A table as the build makes it, with endings of its own: a longer one that ends with a shorter one,
// and the reader of every other name last. The readers are never made here.
constexpr SourceKind kTestKinds[] = {
    {".card.txt", "test card", nullptr},
    {".FCMat", "test material card", nullptr},
    {nullptr, "test file", nullptr},
};

TEST(ReportGuardTest, NamesOfMaterialFilesAreRefusedInAnyLetterCase) {
  TempFolder box;
  platform::Env& env = platform::Env::Default();
  const std::string library = box.PathOf("materials.txt");
  struct Case {
    const char* name;
    ReportClash clash;
  } const cases[] = {
      {"keep.FCMat", ReportClash::MaterialFile},
      {"keep.fcmat", ReportClash::MaterialFile},
      {"KEEP.FCMAT", ReportClash::MaterialFile},
      {"notes.card.txt", ReportClash::MaterialFile},
      {"NOTES.CARD.TXT", ReportClash::MaterialFile},
      {"steel.sldmat", ReportClash::MaterialFile},
      {"STEEL.SldMat", ReportClash::MaterialFile},
      {"report.csv", ReportClash::None},
      {"keep.FCMat.csv", ReportClash::None},
      {"keepFCMat", ReportClash::None},  // the ending's dot is part of it
      {"notes.txt", ReportClash::None},  // ends as .card.txt does, but is not one
      {"sldmat", ReportClash::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindReportClash(env, box.PathOf(c.name), library, {}, kTestKinds), c.clash) << c.name;
  }
}

// The table the build made: every ending a reader declared, in either letter case, is refused
// without any table given; an ordinary report name is not.
TEST(ReportGuardTest, EveryDeclaredEndingIsRefused) {
  TempFolder box;
  platform::Env& env = platform::Env::Default();
  const std::string library = box.PathOf("materials.txt");
  for (const SourceKind& kind : SourceKinds()) {
    if (kind.ending == nullptr) continue;
    for (const bool upper : {false, true}) {
      const std::string name = "keep" + Folded(kind.ending, upper);
      EXPECT_EQ(FindReportClash(env, box.PathOf(name), library, {}), ReportClash::MaterialFile) << name;
    }
  }
  for (const char* name : {"steel.sldmat", "STEEL.SLDMAT"}) {
    EXPECT_EQ(FindReportClash(env, box.PathOf(name), library, {}), ReportClash::MaterialFile) << name;
  }
  EXPECT_EQ(FindReportClash(env, box.PathOf("report.csv"), library, {}), ReportClash::None);
}

}  // namespace
