// The class registry, seen from a program that calls nothing of the library but ReadAny: the
// record must be registered there as in the application.
#include "model/ClassRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "model/KV_Base.h"

namespace {

int ReadAnyFrom(const char* text, std::unique_ptr<KV_Base>& created) {
  std::istringstream in(text);
  KV_Base reader;
  KV_Base* raw = nullptr;
  const int result = reader.ReadAny(in, raw);
  created.reset(raw);
  return result;
}

TEST(ClassRegistryTest, TheRecordIsRegisteredBeforeMain) {
  std::unique_ptr<KV_Base> created;
  EXPECT_EQ(ReadAnyFrom("<KV_MaterialProperties>\n 1\n  <KV_String>\n 0\n    \"Steel\"\n  </KV_String>\n"
                        "  2.1e+011\n  0.28\n  7800\n</KV_MaterialProperties>\n",
                        created),
            0);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->version, 4u);
}

TEST(ClassRegistryTest, OnlyTheRecordIsRegistered) {
  for (const char* text : {"<KV_Units>\n 1\n  0\n  0\n  0\n</KV_Units>\n", "<KV_String>\n 0\n  \"a\"\n</KV_String>\n",
                           "<KV_Base>\n 0\n</KV_Base>\n", "<kv_materialproperties>\n 4\n"}) {
    SCOPED_TRACE(text);
    std::unique_ptr<KV_Base> created;
    EXPECT_EQ(ReadAnyFrom(text, created), ErrNoSuchClass);
    EXPECT_EQ(created, nullptr);
  }
}

}  // namespace
