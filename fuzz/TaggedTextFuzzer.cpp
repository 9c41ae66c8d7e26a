// Arbitrary bytes as tagged object text: read by class name through the registry, and into an
// existing object of each class; whatever was read is written back out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "model/KV_Base.h"
#include "model/KV_MaterialProperties.h"
#include "model/KV_String.h"
#include "model/KV_Units.h"
#include "model/TaggedText.h"

namespace {

void WriteBack(KV_Base& object) {
  const int depth = nestingDepth;
  std::ostringstream out;
  WriteTagged(out, object);
  // The writer's indentation must come back to where it was, or every later block drifts.
  if (nestingDepth != depth) __builtin_trap();
}

template <class T>
void ReadIntoFresh(const std::string& text) {
  std::istringstream in(text);
  T object;
  if (object.ReadInto(in) == KV_Ok) WriteBack(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(text);
    KV_Base* created = nullptr;
    KV_Base caller;
    const int result = caller.ReadAny(in, created);
    std::unique_ptr<KV_Base> owned(created);
    if (owned && result == KV_Ok) WriteBack(*owned);
  }
  ReadIntoFresh<KV_String>(text);
  ReadIntoFresh<KV_Units>(text);
  ReadIntoFresh<KV_MaterialProperties>(text);
  return 0;
}
