// The choice of reader for a path, from the table of source kinds the build makes from the readers'
// own declarations.
#include "MaterialSources.h"

#include <cstddef>
#include <string_view>

namespace {

// ASCII letters only, so that the choice never depends on the process locale (a Turkish one lowers
// 'I' to a dotless i).
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EndsWithoutCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  name.remove_prefix(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (FoldCase(name[i]) != FoldCase(ending[i])) return false;
  }
  return true;
}

bool HasDeclaredEnding(std::string_view name, std::span<const SourceKind> kinds) {
  for (const SourceKind& kind : kinds) {
    if (kind.ending != nullptr && EndsWithoutCase(name, kind.ending)) return true;
  }
  return false;
}

std::unique_ptr<MaterialReader> ReaderFor(const std::string& path, platform::Env& env) {
  for (const SourceKind& kind : SourceKinds()) {
    if (kind.ending == nullptr || EndsWithoutCase(path, kind.ending)) return kind.make(env);
  }
  return nullptr;
}
