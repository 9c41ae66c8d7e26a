// The name cut shared by every source.
#include "source/ScannedMaterial.h"

void CutMaterialName(ON_String& name) {
  if (name.size() <= kMaterialNameWidth) return;
  const char* text = name.Array();
  for (std::size_t pos = kMaterialNameWidth - 1; pos >= 1; --pos) {
    if (text[pos] == ' ') {
      name.SetLength(pos);
      return;
    }
  }
}
