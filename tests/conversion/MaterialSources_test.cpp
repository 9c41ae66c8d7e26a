// The choice of reader: every name the window and the tool accept is read as a SolidWorks material
// file, whatever its ending, and an unreadable source is refused before anything is read.
#include "readers/MaterialSources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/Env.h"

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

TEST(MaterialSources, EveryEndingIsReadAsASolidWorksFile) {
  testfiles::Sandbox box;
  const std::string text = "<material name=\"M\">\n<EX value=\"1\"/>\n</material>\n";
  for (const char* name : {"a.sldmat", "b.SLDMAT", "c.txt", "d.xml", "no-ending", "e.sldmat.bak"}) {
    const std::string path = box.WriteSource(name, text);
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
  testfiles::Sandbox box;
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
    const std::string path = box.WriteSource(c.name, c.text);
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
  testfiles::Sandbox box;
  for (const std::string& path : {box.root() + "/missing.sldmat", box.WriteSource("tiny.sldmat", "<")}) {
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->Open(path, ReaderOptions())) << path;
  }
}

}  // namespace
