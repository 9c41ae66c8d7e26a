// The tagged text form: tag search, frame, locale-independent numbers and hostile input.
#include "model/TaggedText.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "ModelTesting.h"
#include "model/KV_MaterialProperties.h"
#include "model/KV_String.h"
#include "model/KV_Units.h"

namespace {

using model_testing::GermanLocale;
using model_testing::Rest;

// Same string block as in the string tests; as a frame, it names a class that ReadAny cannot
// create and that is not KV_Units.
const char kSteelString[] = "<KV_String>\n 0\n  \"Steel\"\n</KV_String>\n";

struct TagRow {
  const char* label;
  const char* text;
  const char* tag;
  const char* rest;  // left in the stream
};

// FindTag reads whole lines. It returns the text from '<' to '>' and drops the rest of the line,
// and it skips up to four lines without any bracket. It returns "" on the fifth such line or on a
// line with only one bracket, leaving the next line unread. A '>' before '<' gives "" when the two
// touch and the rest of the line from '<' otherwise. A trailing "\r" is not part of the tag.
const TagRow kTags[] = {
    {"indented tag, text after it dropped", "  <KV_Units> tail\nnext", "<KV_Units>", "next"},
    {"four empty lines are skipped", "\n\n\n\n<KV_String>\nnext", "<KV_String>", "next"},
    {"five empty lines end the search", "\n\n\n\n\n<KV_String>\n", "", "<KV_String>\n"},
    {"lines without brackets count like empty ones", "a\nb\nc\nd\n<A>\n", "<A>", ""},
    {"a lone closing bracket", ">\n<A>\n", "", "<A>\n"},
    {"a lone opening bracket", "  <KV_Units\n<A>\n", "", "<A>\n"},
    {"empty brackets", "<>\n", "<>", ""},
    {"closing bracket right before the opening one", "x><y\n", "", ""},
    {"closing bracket further before: the rest of the line", "a>b<cd\n", "<cd", ""},
    {"carriage return after the tag", "<KV_String>\r\n", "<KV_String>", ""},
    {"last line without newline", "<A>", "<A>", ""},
    {"nothing", "", "", ""},
};

TEST(FindTagTest, Lines) {
  for (const TagRow& row : kTags) {
    SCOPED_TRACE(row.label);
    std::istringstream in(row.text);
    EXPECT_EQ(FindTag(in), row.tag);
    EXPECT_EQ(Rest(in), row.rest);
  }
}

// With failbit already set, FindTag returns "" and consumes nothing.
TEST(FindTagTest, FailedStreamReadsNothing) {
  std::istringstream in("<A>\n");
  in.setstate(std::ios_base::failbit);
  EXPECT_EQ(FindTag(in), "");
  EXPECT_EQ(Rest(in), "<A>\n");
}

// KV_Base has no body of its own: both body calls return ErrNotImplemented and write nothing,
// while WriteTagged still writes the frame with version 0 and passes the body's error on.
TEST(KV_BaseTest, BodyOperationsAreNotImplementedButTheFrameIsWritten) {
  KV_Base base;
  std::ostringstream out;
  std::istringstream in("anything\n");
  EXPECT_EQ(base.WriteBody(out), ErrNotImplemented);
  EXPECT_EQ(base.ReadBody(in), ErrNotImplemented);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(WriteTagged(out, base), ErrNotImplemented);
  EXPECT_EQ(out.str(), "<KV_Base>\n 0\n</KV_Base>\n");
}

TEST(KV_BaseTest, ClassNames) {
  KV_Base base;
  KV_String string;
  KV_Units units;
  KV_MaterialProperties record;
  EXPECT_STREQ(ClassName(base), "KV_Base");
  EXPECT_STREQ(ClassName(string), "KV_String");
  EXPECT_STREQ(ClassName(units), "KV_Units");
  EXPECT_STREQ(ClassName(record), "KV_MaterialProperties");
  // Through a base reference, the name still comes from the object's dynamic class.
  EXPECT_STREQ(ClassName(static_cast<KV_Base&>(record)), "KV_MaterialProperties");
}

// ReadAny and ReadInto on frames that hold no readable object of the right class.
struct FrameRow {
  const char* label;
  const char* text;
  int readAny;
  bool created;  // ReadAny set the pointer (to null or an object)
  int readIntoUnits;
};

// Rows with a found tag whose class cannot be made give ErrNoSuchClass and a null pointer; rows
// where no tag is found give ErrReadFailed and leave the pointer alone. ReadInto on units rejects
// a foreign class with ErrClassMismatch, yet returns 0 when no tag is found; in every row, the
// units object keeps its value and version.
const FrameRow kFrames[] = {
    {"string block: unregistered, and not units", kSteelString, ErrNoSuchClass, true, ErrClassMismatch},
    {"empty class name", "<>\n 1\n  0\n  0\n  0\n</>\n", ErrNoSuchClass, true, ErrClassMismatch},
    {"five empty lines before the tag", "\n\n\n\n\n<KV_Units>\n 1\n  0\n  0\n  0\n</KV_Units>\n", ErrReadFailed, false,
     0},
    {"a lone bracket", ">\n<KV_Units>\n 1\n  0\n  0\n  0\n</KV_Units>\n", ErrReadFailed, false, 0},
    {"empty stream", "", ErrReadFailed, false, 0},
};

TEST(FrameTest, ReadAnyAndReadIntoResults) {
  for (const FrameRow& row : kFrames) {
    SCOPED_TRACE(row.label);
    {
      std::istringstream in(row.text);
      KV_Base reader;
      KV_Base sentinel;
      // Starting from the address of a sentinel lets the test tell a pointer left untouched from
      // one set to null.
      KV_Base* created = &sentinel;
      EXPECT_EQ(reader.ReadAny(in, created), row.readAny);
      if (row.created) {
        EXPECT_EQ(created, nullptr);
      } else {
        EXPECT_EQ(created, &sentinel);
      }
    }
    {
      std::istringstream in(row.text);
      KV_Units units;
      // 42 is a marker: no row may change the object's value.
      units.value = 42;
      EXPECT_EQ(units.ReadInto(in), row.readIntoUnits);
      EXPECT_EQ(units.value, 42);
      EXPECT_EQ(units.version, 1u);
    }
  }
}

TEST(FrameTest, MismatchedClassLeavesTheBodyForTheClosingTagSearch) {
  // The string's body line holds no bracket, so the search goes on to the closing tag.
  std::istringstream in(std::string(kSteelString) + "next\n");
  KV_Units units;
  EXPECT_EQ(units.ReadInto(in), ErrClassMismatch);
  // Everything up to and including the string's closing tag line is consumed.
  EXPECT_EQ(Rest(in), "next\n");
}

// Numbers are read as operator>> reads them in the classic locale: same value, same state bits,
// same characters consumed.
template <class T>
void ExpectExtractionLikeClassicStream(const std::string& text) {
  SCOPED_TRACE(testing::Message() << '"' << text << '"' << " as " << typeid(T).name());
  std::istringstream ours(text);
  std::istringstream reference(text);
  reference.imbue(std::locale::classic());
  // Both start at 42, so the comparison also shows whatever a failed read stores in the variable.
  T a = T(42), b = T(42);
  ExtractNumber(ours, a);
  reference >> b;
  if (a != a) {  // not-a-number never arises; keep the comparison exact otherwise
    ADD_FAILURE() << "not-a-number";
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(ours.rdstate(), reference.rdstate());
  EXPECT_EQ(Rest(ours), Rest(reference));
}

// The cases cover whitespace before the number, signs, a lone point or sign, exponents without
// digits, hex, inf and nan, values past the double range, integers on both sides of the 32-bit int
// and unsigned limits, and commas that a German locale would read as part of the number.
const char* const kNumberTexts[] = {
    "7800\n",
    " \t\n 0.28x",
    "2.1e+011\n",
    "1e-007",
    "-6.20422e+008 ",
    "+5",
    ".5",
    "5.",
    ".",
    "-",
    "+",
    "1e",
    "1e+",
    "1E5",
    "1e5e3",
    "1.2.3",
    "abc",
    "",
    "   ",
    "0x1p3",
    "inf",
    "nan",
    "1e999",
    "-1e999",
    "1e-400",
    "000012\n",
    "-0",
    "00.5",
    "99999999999",
    "-1",
    "4294967295",
    "4294967296",
    "-4294967295",
    "-4294967296",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "1,5",
    "1.000,5",
    "12 34",
    "\v\f\r7",
    "--1",
    "+-1",
    "0e99999",
    ".e5",
    "1.e5",
    "\xa0"
    "5",
    "123456789012345678901234567890",
    "0.000000000000000000000000000000000001",
};

TEST(NumberTest, ExtractionMatchesTheClassicStream) {
  for (const char* text : kNumberTexts) {
    // Each text is read as double, int and unsigned, whose failure and overflow rules differ.
    ExpectExtractionLikeClassicStream<double>(text);
    ExpectExtractionLikeClassicStream<int>(text);
    ExpectExtractionLikeClassicStream<unsigned int>(text);
  }
}

TEST(NumberTest, NoReadOnAStreamThatIsNotGood) {
  std::istringstream in("5\n");
  // Only eofbit is set, so the stream is not good: nothing is read, 42 stays, and failbit is
  // added.
  in.setstate(std::ios_base::eofbit);
  double d = 42;
  ExtractNumber(in, d);
  EXPECT_EQ(d, 42);
  EXPECT_TRUE(in.fail());
}

// A caller's stream, and the process, may carry a German locale: decimal comma, '.' grouping.
class GermanLocaleTest : public testing::Test {
 protected:
  // std::locale::global returns the old global locale; restoring it in TearDown keeps the German
  // one from leaking into later tests.
  void SetUp() override { saved_ = std::locale::global(GermanLocale()); }
  void TearDown() override { std::locale::global(saved_); }

  std::locale saved_;
};

// Guards the other tests in this fixture: if the locale did not really group with '.' and use a
// decimal comma, they would prove nothing.
TEST_F(GermanLocaleTest, TheLocaleIsReallyHostile) {
  std::ostringstream out;
  out.imbue(GermanLocale());
  out << 1234.5;
  EXPECT_EQ(out.str(), "1.234,5");
}

TEST_F(GermanLocaleTest, NumbersAreWrittenAndReadWithTheFullStop) {
  std::ostringstream out;
  out.imbue(GermanLocale());
  // The helpers use the full stop and no grouping whatever the stream's locale, so 1234567 is not
  // written as "1.234.567".
  WriteIntegerLine(out, 1234567);
  WriteDoubleLine(out, 1234.5);
  WriteDoubleLine(out, 2.1e11);
  EXPECT_EQ(out.str(), "1234567\n1234.5\n2.1e+011\n");

  std::istringstream in(out.str() + "1,5\n");
  in.imbue(GermanLocale());
  int i = 0;
  double a = 0, b = 0, c = 0;
  ExtractNumber(in, i);
  ExtractNumber(in, a);
  ExtractNumber(in, b);
  ExtractNumber(in, c);
  EXPECT_EQ(i, 1234567);
  EXPECT_EQ(a, 1234.5);
  EXPECT_EQ(b, 2.1e11);
  EXPECT_EQ(c, 1.0);  // the comma ends the number, as in the classic locale
}

TEST_F(GermanLocaleTest, RecordRoundTrip) {
  KV_MaterialProperties m;
  m.name = "Steel";
  m.failureCriterion = CoulombMohr;
  m.elasticModulus = 2.1e11;
  m.poissonRatio = 0.28;
  m.density = 7800.5;
  m.tensileStrength = 1234567;
  std::ostringstream out;
  out.imbue(GermanLocale());
  // Default precision 6 writes 1234567 as 1.23457e+006, so the read-back tensile strength below is
  // 1.23457e6, not the original.
  ASSERT_EQ(WriteTagged(out, m), 0);
  EXPECT_NE(out.str().find("\n  1.23457e+006\n"), std::string::npos);
  EXPECT_NE(out.str().find("\n  7800.5\n"), std::string::npos);

  std::istringstream in(out.str());
  in.imbue(GermanLocale());
  KV_Base reader;
  KV_Base* created = nullptr;
  EXPECT_EQ(reader.ReadAny(in, created), 0);
  // ReadAny hands the created object to the caller, who must delete it.
  std::unique_ptr<KV_Base> owned(created);
  auto* read = dynamic_cast<KV_MaterialProperties*>(owned.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->failureCriterion, CoulombMohr);
  EXPECT_EQ(read->poissonRatio, 0.28);
  EXPECT_EQ(read->density, 7800.5);
  EXPECT_EQ(read->tensileStrength, 1.23457e6);
}

// The caller's precision and float field decide the form of doubles; its German locale does not.
TEST_F(GermanLocaleTest, DoublesFollowTheStreamPrecisionAndFloatField) {
  // The float field and precision set on the stream change the written form; fixed together with
  // scientific is the hexfloat form.
  const struct {
    std::ios_base::fmtflags floatfield;
    std::streamsize precision;
    const char* text;  // of 1234.5, then 2.1e11
  } cases[] = {
      {std::ios_base::fmtflags{}, 6, "1234.5\n2.1e+011\n"},
      {std::ios_base::fixed, 2, "1234.50\n210000000000.00\n"},
      {std::ios_base::scientific, 3, "1.234e+003\n2.100e+011\n"},  // 1234.5 rounds to even
      {std::ios_base::fmtflags{}, 2, "1.2e+003\n2.1e+011\n"},
      {std::ios_base::fixed | std::ios_base::scientific, 6, "0x1.34ap+10\n0x1.8727cdap+37\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    out.imbue(GermanLocale());
    // setf with the floatfield mask clears the other float bits first, so the empty flags give the
    // default general form.
    out.setf(c.floatfield, std::ios_base::floatfield);
    out.precision(c.precision);
    WriteDoubleLine(out, 1234.5);
    WriteDoubleLine(out, 2.1e11);
    EXPECT_EQ(out.str(), c.text) << c.precision;
  }
}

// With enough digits every double comes back exactly, in general and scientific form.
TEST_F(GermanLocaleTest, RecordRoundTripsExactlyWithSeventeenDigits) {
  KV_MaterialProperties m;
  m.name = "Steel";
  m.elasticModulus = 2.05e11 / 3;
  m.poissonRatio = 0.1;
  m.density = 7800.000000000001;
  m.tensileStrength = 4.9406564584124654e-324;
  // Seventeen significant digits, 17 in general form or 1 + 16 in scientific, are enough for any
  // double to read back exactly, so the comparisons are exact.
  for (const auto& [floatfield, precision] :
       {std::pair{std::ios_base::fmtflags{}, 17}, std::pair{std::ios_base::scientific, 16}}) {
    std::ostringstream out;
    out.imbue(GermanLocale());
    out.setf(floatfield, std::ios_base::floatfield);
    out.precision(precision);
    ASSERT_EQ(WriteTagged(out, m), 0);
    std::istringstream in(out.str());
    in.imbue(GermanLocale());
    KV_MaterialProperties read;
    ASSERT_EQ(read.ReadInto(in), 0) << out.str();
    EXPECT_EQ(read.elasticModulus, m.elasticModulus) << out.str();
    EXPECT_EQ(read.poissonRatio, m.poissonRatio);
    EXPECT_EQ(read.density, m.density);
    EXPECT_EQ(read.tensileStrength, m.tensileStrength);
  }
}

// Untrusted text: result codes only, memory bounded by the input.
struct HostileRow {
  const char* label;
  // A std::string rather than a C string, since the rows are built at run time, some of them tens
  // of megabytes long.
  std::string text;
};

std::string Garbage() {
  std::string s;
  // A fixed byte pattern, so failures repeat from run to run.
  for (int i = 0; i < 4096; ++i) s += static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// 20 MiB of 'x', used to make single lines, names and numbers far longer than any real field.
const std::string kHugeLine(20 * 1024 * 1024, 'x');

TEST(HostileInputTest, ReadAnyGivesResultCodes) {
  const HostileRow rows[] = {
      {"garbage bytes", Garbage()},
      {"garbage after a tag", "<KV_MaterialProperties>\n" + Garbage()},
      {"a line of 20 MB", kHugeLine + "\n<KV_MaterialProperties>\n"},
      {"a tag line of 20 MB", "<KV_MaterialProperties>" + kHugeLine + "\n 4\n"},
      {"a 20 MB version number", "<KV_MaterialProperties>\n " + std::string(20 * 1024 * 1024, '9') + "\n"},
      {"a 20 MB number in the body", "<KV_MaterialProperties>\n 1\n  <KV_String>\n 0\n  \"a\"\n  </KV_String>\n  1" +
                                         std::string(20 * 1024 * 1024, '0') + "\n"},
      {"a 20 MB name", "<KV_MaterialProperties>\n 1\n  <KV_String>\n 0\n  \"" + kHugeLine + "\n"},
      {"brackets out of order", ">KV_MaterialProperties<\n 4\n"},
  };
  for (const HostileRow& row : rows) {
    SCOPED_TRACE(row.label);
    std::istringstream in(row.text);
    KV_Base reader;
    KV_Base* created = nullptr;
    // Every hostile row must end in a nonzero result code.
    const int result = reader.ReadAny(in, created);
    // ReadAny may have created an object before failing; delete on null is a no-op, so the pointer
    // is deleted unconditionally.
    delete created;
    EXPECT_NE(result, 0);
  }
}

}  // namespace
