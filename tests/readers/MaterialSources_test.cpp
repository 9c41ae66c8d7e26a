// The choice of reader: each ending a reader declared picks that reader, every other name the window
// and the tool accept is read as a SolidWorks material file, and an unreadable source is refused
// before anything is read.
#include "readers/MaterialSources.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "TempFolder.h"
#include "platform/Env.h"
#include "readers/SourceKinds.h"

namespace {

class Names : public MaterialSink {
 public:
  void OnMaterial(const ScannedMaterial& material) override {
    names.push_back(material.name.str());
    densities.push_back(material.density);
  }
  std::vector<std::string> names;
  std::vector<double> densities;
};

// The table made from the readers' declarations: the reader of every other name comes last and
// alone, and each declared ending, in either letter case, reaches its own reader, not one declared
// for a shorter ending it ends with, nor the reader of every other name.
TEST(MaterialSources, EachDeclaredEndingPicksItsOwnReader) {
  const std::span<const SourceKind> kinds = SourceKinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back().ending, nullptr);
  platform::Env& env = platform::Env::Default();
  for (const SourceKind& kind : kinds.first(kinds.size() - 1)) {
    ASSERT_NE(kind.ending, nullptr);
    std::string lower = kind.ending;
    std::string upper = kind.ending;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const std::unique_ptr<MaterialReader> own = kind.make(env);
    const MaterialReader& ownReader = *own;
    for (const std::string& name : {"card" + lower, "CARD" + upper}) {
      const std::unique_ptr<MaterialReader> chosen = ReaderFor("folder/" + name, env);
      ASSERT_NE(chosen, nullptr) << name;
      const MaterialReader& chosenReader = *chosen;
      EXPECT_EQ(typeid(chosenReader), typeid(ownReader)) << name;
    }
  }
}

TEST(MaterialSources, EveryOtherEndingIsReadAsASolidWorksFile) {
  TempFolder box;
  const std::string text = "<material name=\"M\">\n<EX value=\"1\"/>\n</material>\n";
  for (const char* name : {"a.sldmat", "b.SLDMAT", "c.txt", "d.xml", "no-ending", "e.sldmat.bak"}) {
    const std::string path = box.Write(name, text);
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr) << name;
    ASSERT_TRUE(reader->Open(path, ReaderOptions())) << name;
    Names sink;
    reader->ReadMaterials(sink);
    EXPECT_EQ(sink.names, std::vector<std::string>{"M"}) << name;
  }
}

// A SolidWorks file's unit is decided on opening by a first pass through the reader, which then
// reads the source again from its start, in kg/m3; a unit asked for is taken as it is.
TEST(MaterialSources, DensityUnitIsSettledOnOpeningThenTheSourceIsReadFromItsStart) {
  TempFolder box;
  const std::string kilograms =
      "<material name=\"A\">\n<DENS value=\"7850\"/>\n</material>\n"
      "<material name=\"B\">\n<DENS value=\"2700\"/>\n</material>\n";
  const std::string grams = "<material name=\"C\">\n<DENS value=\"7.85\"/>\n</material>\n";
  struct Case {
    const char* name;
    const std::string& text;
    const char* asked;
    std::string unit;
    bool forced;
    bool tell;
    std::vector<std::string> names;
    std::vector<double> densities;
  };
  for (const Case& c : {Case{"kg.sldmat", kilograms, "", "kg/m3", false, true, {"A", "B"}, {7850.0, 2700.0}},
                        Case{"g.sldmat", grams, "auto", "g/cm3", false, false, {"C"}, {7850.0}},
                        Case{"kg-as-g.sldmat", kilograms, "g/cm3", "g/cm3", true, false, {"A", "B"}, {7.85e6, 2.7e6}},
                        Case{"g-as-kg.sldmat", grams, "kg/m3", "kg/m3", true, true, {"C"}, {7.85}}}) {
    SCOPED_TRACE(c.name);
    const std::string path = box.Write(c.name, c.text);
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr);
    ReaderOptions options;
    options.densityUnit = c.asked;
    ASSERT_TRUE(reader->Open(path, options));
    const DensityReading reading = reader->Densities();
    EXPECT_EQ(reading.unit, c.unit);
    EXPECT_EQ(reading.forced, c.forced);
    EXPECT_EQ(reading.tell, c.tell);
    Names sink;
    reader->ReadMaterials(sink);
    EXPECT_EQ(sink.names, c.names);
    EXPECT_EQ(sink.densities, c.densities);
  }
}

TEST(MaterialSources, MissingOrTooShortSourceIsRefusedOnOpening) {
  TempFolder box;
  for (const std::string& path : {box.PathOf("missing.sldmat"), box.Write("tiny.sldmat", "<")}) {
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->Open(path, ReaderOptions())) << path;
  }
}

}  // namespace
