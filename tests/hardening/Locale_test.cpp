// A German locale (decimal comma) in the environment or the process changes no byte the tool writes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

#include "LibraryRows.h"
#include "ToolProcess.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"

namespace hardening {
namespace {

constexpr char kGerman[] = "de_DE.UTF-8";

// Set by the test script for the run of the whole suite under LC_ALL=de_DE.UTF-8: that run must
// prove the locale was in force, or it proves nothing.
const char* ExpectedLocale() { return std::getenv("VELTRANA_EXPECT_LOCALE"); }

bool GermanLocaleInstalled() {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  const bool ok = std::setlocale(LC_ALL, kGerman) != nullptr;
  std::setlocale(LC_ALL, saved.c_str());
  return ok;
}

#define REQUIRE_GERMAN_LOCALE()                                                                \
  do {                                                                                         \
    if (!GermanLocaleInstalled()) {                                                            \
      if (ExpectedLocale()) FAIL() << kGerman << " is not installed, yet this run expects it"; \
      GTEST_SKIP() << kGerman << " is not installed (scripts/setup.sh generates it)";          \
    }                                                                                          \
  } while (0)

// A source whose numbers all have fractions, so a decimal comma would show anywhere.
std::string FractionalSource() {
  return "<material name=\"Fractional steel\">\n  <EX value=\"2.05e11\"/>\n  <NUXY value=\"0.29\"/>\n"
         "  <DENS value=\"7.85\"/>\n  <SIGYLD value=\"3.515e8\"/>\n  <SIGXT value=\"4.5e-3\"/>\n</material>\n"
         "<material name=\"Cast\">\n  <EX value=\"6.62e10\"/>\n  <NUXY value=\"0.27\"/>\n"
         "  <DENS value=\"7.2\"/>\n  <SIGXT value=\"1.51658e8\"/>\n  <SIGXC value=\"5.72165e8\"/>\n</material>\n";
}

// Every number text as the full-stop locale writes it; a decimal comma would change one of them.
const std::string kExpectedRows =
    testrows::RowLine({"Fractional steel", "VonMises", "7850", "2.05e+011", "0.29", "3.515e+008", "0.0045"}) +
    testrows::RowLine({"Cast", "CoulombMohr", "7200", "6.62e+010", "0.27", "0", "1.51658e+008", "5.72165e+008"});

TEST(Locale, TheExpectedLocaleIsInForce) {
  const char* expected = ExpectedLocale();
  if (!expected) GTEST_SKIP() << "only checked in the run under a German locale (VELTRANA_EXPECT_LOCALE)";
  const char* name = std::setlocale(LC_ALL, "");
  ASSERT_NE(name, nullptr) << "setlocale(LC_ALL, \"\") failed: the environment's locale " << expected
                           << " is not installed, so this run proves nothing";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "locale " << name << " is in force, not " << expected;
  std::setlocale(LC_ALL, "C");
}

struct Conversion {
  std::string out;
  std::string library;
};

Conversion ConvertWithTool(const char* lcAll) {
  Sandbox box;
  WriteFile(box.library(), LibraryText(2));
  WriteFile(box.work() / "in.sldmat", FractionalSource());
  ToolOptions options = ConvertInto(box, box.work() / "in.sldmat");
  options.env.emplace_back("LC_ALL", lcAll);
  const ToolResult result = RunTool(options);
  EXPECT_EQ(result.ExitCode(), 0) << result.out << result.err;
  return {result.out, ReadFile(box.library())};
}

TEST(Locale, ToolWritesTheSameBytesUnderGermanLocale) {
  REQUIRE_GERMAN_LOCALE();
  const Conversion classic = ConvertWithTool("C");
  const Conversion german = ConvertWithTool(kGerman);
  EXPECT_EQ(classic.library, LibraryText(2) + kExpectedRows);
  EXPECT_EQ(german.library, classic.library);
  EXPECT_EQ(german.library.find(','), std::string::npos) << german.library;
  EXPECT_EQ(german.out, classic.out);
}

class NullLog : public StatusLog {
 public:
  void SetText(const ON_wString&) override {}
  void Append(const ON_wString&) override {}
};

class NullProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

// The window's toolkit calls setlocale(LC_ALL, "") at start-up; the conversion in its process must
// not notice.
TEST(Locale, RunInGermanProcessWritesTheSameRows) {
  REQUIRE_GERMAN_LOCALE();
  Sandbox box;
  WriteFile(box.library(), LibraryText(2));
  WriteFile(box.work() / "in.sldmat", FractionalSource());
  const char* previousXdg = std::getenv("XDG_DATA_HOME");
  const std::string savedXdg = previousXdg ? previousXdg : "";
  ::setenv("XDG_DATA_HOME", box.dataHome().c_str(), 1);
  const fs::path oldCwd = fs::current_path();
  fs::current_path(box.work());

  std::setlocale(LC_ALL, kGerman);
  const std::locale oldGlobal = std::locale::global(std::locale(kGerman));
  NullLog log;
  NullProgress progress;
  RunConversion(ON_wString((box.work() / "in.sldmat").u16string().c_str()), log, progress);
  std::locale::global(oldGlobal);
  std::setlocale(LC_ALL, "C");

  fs::current_path(oldCwd);
  if (previousXdg) {
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(ReadFile(box.library()), LibraryText(2) + kExpectedRows);
}

}  // namespace
}  // namespace hardening
