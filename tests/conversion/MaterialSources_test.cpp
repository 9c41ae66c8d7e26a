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
  void OnMaterial(const ScannedMaterial& material) override { names.push_back(material.name.str()); }
  std::vector<std::string> names;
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

TEST(MaterialSources, MissingOrTooShortSourceIsRefusedOnOpening) {
  testfiles::Sandbox box;
  for (const std::string& path : {box.root() + "/missing.sldmat", box.WriteSource("tiny.sldmat", "<")}) {
    std::unique_ptr<MaterialReader> reader = ReaderFor(path, platform::Env::Default());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->Open(path)) << path;
  }
}

}  // namespace
