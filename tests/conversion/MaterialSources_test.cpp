// The choice of reader: every name the window and the tool accept is read as a SolidWorks material
// file, whatever its ending, and an unreadable source is refused before anything is read.
#include "conversion/MaterialSources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"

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
    ASSERT_TRUE(reader->Open(path)) << name;
    Names sink;
    reader->ReadMaterials(sink, 1000.0);
    EXPECT_EQ(sink.names, std::vector<std::string>{"M"}) << name;
  }
}

// The unit is decided by a first pass through the reader, which then reads the source again from
// its start.
TEST(MaterialSources, DensityUnitIsDecidedThenTheSourceIsReadFromItsStart) {
  testfiles::Sandbox box;
  const std::string kilograms = "<material name=\"A\">\n<DENS value=\"7850\"/>\n</material>\n"
                                "<material name=\"B\">\n<DENS value=\"2700\"/>\n</material>\n";
  const std::string grams = "<material name=\"C\">\n<DENS value=\"7.85\"/>\n</material>\n";
  struct Case {
    const char* name;
    const std::string& text;
    bool kilograms;
    double factor;
    std::vector<std::string> names;
    std::vector<double> densities;
  };
  for (const Case& c : {Case{"kg.sldmat", kilograms, true, 1.0, {"A", "B"}, {7850.0, 2700.0}},
                        Case{"g.sldmat", grams, false, 1000.0, {"C"}, {7850.0}}}) {
    const std::string path = box.WriteSource(c.name, c.text);
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr) << c.name;
    ASSERT_TRUE(reader->Open(path)) << c.name;
    bool decided = !c.kilograms;
    ASSERT_TRUE(reader->DecideDensityUnit(decided)) << c.name;
    EXPECT_EQ(decided, c.kilograms) << c.name;
    Names sink;
    reader->ReadMaterials(sink, c.factor);
    EXPECT_EQ(sink.names, c.names) << c.name;
    EXPECT_EQ(sink.densities, c.densities) << c.name;
  }
}

TEST(MaterialSources, MissingOrTooShortSourceIsRefusedOnOpening) {
  testfiles::Sandbox box;
  for (const std::string& path : {box.root() + "/missing.sldmat", box.WriteSource("tiny.sldmat", "<")}) {
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->Open(path)) << path;
  }
}

}  // namespace
