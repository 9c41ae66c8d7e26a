// Line scanner for SolidWorks material files: first token of a line, values from quoted pieces.
#include "MaterialScanner.h"

#include <cstring>

#include "platform/Numbers.h"

namespace {

// strtok over one line without strtok's hidden global state: separators in front of a token are
// skipped, the one that ends it is overwritten and consumed, and each request may name its own.
class LineTokenizer {
 public:
  explicit LineTokenizer(char* text) : next_(text) {}

  char* Next(const char* separators) {
    if (!next_) return nullptr;
    next_ += std::strspn(next_, separators);
    if (!*next_) {
      next_ = nullptr;
      return nullptr;
    }
    char* token = next_;
    next_ += std::strcspn(next_, separators);
    if (*next_) {
      *next_ = '\0';
      ++next_;
    } else {
      next_ = nullptr;
    }
    return token;
  }

 private:
  char* next_;
};

// Hand-kept and exported libraries are often tab-indented, so TAB separates like a space here.
constexpr const char* kStartSeparators = " \t<";
constexpr const char* kElementSeparators = " \t<>";
constexpr const char* kPieceSeparators = "\"";

// Names longer than this are cut at their last space within the first 40 characters.
constexpr std::size_t kNameWidth = 40;

void ShortenName(ON_String& name) {
  if (name.size() <= kNameWidth) return;
  const char* text = name.Array();
  for (std::size_t pos = kNameWidth - 1; pos >= 1; --pos) {
    if (text[pos] == ' ') {
      name.SetLength(pos);
      return;
    }
  }
}

// The value rule: up to four pieces after the key; the piece after an exact "value=" wins,
// otherwise the fourth. Null when the line runs out of pieces first.
const char* ValueText(LineTokenizer& tokens) {
  const char* piece = nullptr;
  for (int i = 0; i < 4; ++i) {
    piece = tokens.Next(kPieceSeparators);
    if (!piece) return nullptr;
    if (std::strcmp(piece, "value=") == 0) return tokens.Next(kPieceSeparators);
  }
  return piece;
}

// The field a property key fills, or null for any other token.
double* FieldFor(const char* key, ScannedMaterial& m, bool& isDensity) {
  isDensity = false;
  if (std::strcmp(key, "EX") == 0) return &m.elasticModulus;
  if (std::strcmp(key, "NUXY") == 0) return &m.poissonRatio;
  if (std::strcmp(key, "DENS") == 0) {
    isDensity = true;
    return &m.density;
  }
  if (std::strcmp(key, "SIGYLD") == 0) return &m.yieldStrength;
  if (std::strcmp(key, "SIGXT") == 0) return &m.tensileStrength;
  if (std::strcmp(key, "SIGXC") == 0) return &m.compressiveStrength;
  return nullptr;
}

}  // namespace

void ScanMaterials(TextLineReader& reader, MaterialSink& sink) {
  // Reused for every line, so a long scan allocates only while lines keep getting longer.
  ON_wString line;
  ON_String text;
  ScannedMaterial material;
  while (reader.ReadLine(line)) {
    text = line;
    LineTokenizer start(text.Array());
    const char* first = start.Next(kStartSeparators);
    if (!first || std::strcmp(first, "material") != 0) continue;

    material.name = "";
    material.elasticModulus = material.poissonRatio = material.density = 0.0;
    material.yieldStrength = material.tensileStrength = material.compressiveStrength = 0.0;
    // The first piece is normally the attribute's name with its equals sign; the second its value.
    const char* name = start.Next(kPieceSeparators) ? start.Next(kPieceSeparators) : nullptr;
    material.name = name;
    ShortenName(material.name);

    // The end of the file inside an element ends it as its end line would.
    while (reader.ReadLine(line)) {
      text = line;
      LineTokenizer tokens(text.Array());
      const char* key = tokens.Next(kElementSeparators);
      if (!key) continue;
      bool isDensity;
      if (double* field = FieldFor(key, material, isDensity)) {
        const char* value = ValueText(tokens);
        const double number = value ? platform::ParseDouble(value) : 0.0;
        *field = isDensity ? number * 1000.0 : number;
        continue;
      }
      if (std::strcmp(key, "/material") == 0) break;
    }
    sink.OnMaterial(material);
  }
}
