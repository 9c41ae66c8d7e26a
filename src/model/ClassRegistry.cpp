// The process-wide class registry.
#include "model/ClassRegistry.h"

#include <map>
#include <new>

#include "model/KV_MaterialProperties.h"

namespace {

KV_Base* CreateMaterialProperties() { return new (std::nothrow) KV_MaterialProperties(); }

std::map<std::string, KV_Creator>& Registry() {
  // The record's entry is made together with the map: a lookup from another object's static
  // initialisation then finds it too, whatever order the linker gave the translation units. The map
  // is never destroyed, so lookups during static destruction stay valid.
  static auto* registry = new std::map<std::string, KV_Creator>{
      {"KV_MaterialProperties", &CreateMaterialProperties},
  };
  return *registry;
}

// Creates the registry, with the record in it, during static initialisation. It lives in the same
// translation unit as CreateByName, which every reader links (KV_Base::ReadAny calls it), so the
// linker cannot drop it the way it drops an unreferenced object file of a static library.
[[maybe_unused]] const bool kRegistryReady = (Registry(), true);

}  // namespace

void RegisterClassCreator(const std::string& name, KV_Creator creator) { Registry()[name] = creator; }

KV_Base* CreateByName(const std::string& name) {
  const auto& registry = Registry();
  const auto it = registry.find(name);
  if (it == registry.end() || !it->second) return nullptr;
  return it->second();
}
