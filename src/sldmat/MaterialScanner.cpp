// Line scanner for SolidWorks material files: first token of a line, values from quoted pieces.
#include "MaterialScanner.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "XmlReferences.h"
#include "platform/Numbers.h"

namespace {

// The pieces of a line: strtok with the double quote as its only separator, over one line and
// without strtok's hidden global state. Quotes in front of a piece are skipped, the one that ends it
// is overwritten and consumed.
class PieceTokenizer {
 public:
  explicit PieceTokenizer(char* text) : next_(text) {}

  char* Next() {
    if (!next_) return nullptr;
    while (*next_ == '"') ++next_;
    if (!*next_) {
      next_ = nullptr;
      return nullptr;
    }
    char* piece = next_;
    next_ += std::strcspn(next_, "\"");
    if (*next_) {
      *next_ = '\0';
      ++next_;
    } else {
      next_ = nullptr;
    }
    return piece;
  }

 private:
  char* next_;
};

// The separators of a line's first token, as a table over the ASCII units. Hand-kept and exported
// libraries are often tab-indented, so TAB separates like a space here.
struct Separators {
  bool ascii[128] = {};
  constexpr explicit Separators(const char* chars) {
    for (; *chars; ++chars) ascii[static_cast<unsigned char>(*chars)] = true;
  }
  constexpr bool Has(char16_t unit) const { return unit < 128 && ascii[unit]; }
};
constexpr Separators kStartSeparators(" \t<");
constexpr Separators kElementSeparators(" \t<>");

// A line's first token, found on the line as read: ASCII bytes, or wide text. Only lines whose
// first token is a word the scanner knows are narrowed, and then only behind the token: the
// separators and every word are ASCII, which narrowing keeps as they are (every other unit becomes
// bytes of 0x80 and above), and the narrow copy would end at its first zero byte, where the wide
// text ends here too.
struct FirstToken {
  std::size_t begin = 0;
  std::size_t length = 0;
  // Just behind the separator that ended the token; 0 when the token ended the text.
  std::size_t rest = 0;

  static char16_t Unit(char c) { return static_cast<unsigned char>(c); }
  static char16_t Unit(char16_t c) { return c; }

  template <class Char>
  FirstToken(const Char* line, std::size_t size, const Separators& separators) {
    std::size_t i = 0;
    while (i < size && line[i] != 0 && separators.Has(Unit(line[i]))) ++i;
    if (i == size || line[i] == 0) return;
    begin = i;
    while (i < size && line[i] != 0 && !separators.Has(Unit(line[i]))) ++i;
    length = i - begin;
    if (i < size && line[i] != 0) rest = i + 1;
  }
};

// The line just read: as its bytes when it was ASCII alone (the narrow text is then the line
// itself less its indentation, cut into pieces in place), as wide text otherwise.
class ScanLine {
 public:
  bool Read(TextLineReader& reader) {
    ascii_ = reader.ReadAsciiLine(bytes_);
    return ascii_ || reader.ReadLine(wide_);
  }

  FirstToken Token(const Separators& separators) const {
    return ascii_ ? FirstToken(bytes_.data(), bytes_.size(), separators)
                  : FirstToken(wide_.Array(), wide_.size(), separators);
  }

  bool Is(const FirstToken& token, std::string_view word) const {
    if (token.length != word.size() || token.length == 0) return false;
    return ascii_ ? std::string_view(bytes_).substr(token.begin, token.length) == word
                  : SameWord(wide_.Array() + token.begin, word);
  }

  // The narrow form of what follows the token, ready to be cut into pieces; null when the token
  // ended the line.
  char* Rest(const FirstToken& token, ON_String& text) {
    if (token.rest == 0) return nullptr;
    if (ascii_) return bytes_.data() + token.rest;
    text.AssignWide(wide_.Array() + token.rest, wide_.size() - token.rest);
    return text.Array();
  }

 private:
  static bool SameWord(const char16_t* units, std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (units[i] != static_cast<char16_t>(word[i])) return false;
    }
    return true;
  }

  bool ascii_ = false;
  std::string bytes_;
  ON_wString wide_;
};

bool IsValueAttribute(const char* piece) {
  const char kValue[] = "value=";
  for (std::size_t i = 0; i < sizeof kValue; ++i) {
    if (piece[i] != kValue[i]) return false;  // stops at the piece's end: its zero differs
  }
  return true;
}

// The value rule: up to four pieces after the key; the piece after an exact "value=" wins,
// otherwise the fourth. Null when the line runs out of pieces first.
const char* ValueText(char* rest) {
  PieceTokenizer pieces(rest);
  const char* piece = nullptr;
  for (int i = 0; i < 4; ++i) {
    piece = pieces.Next();
    if (!piece) return nullptr;
    if (IsValueAttribute(piece)) return pieces.Next();
  }
  return piece;
}

// The property lines an element's values come from: each key once, with the field it fills. The
// words that start the lines a scan reads are made from this table.
struct PropertyWord {
  std::string_view key;  // a literal: its data() ends with a zero
  double ScannedMaterial::*field;
};
constexpr PropertyWord kPropertyWords[] = {
    {"EX", &ScannedMaterial::elasticModulus},     {"NUXY", &ScannedMaterial::poissonRatio},
    {"DENS", &ScannedMaterial::density},          {"SIGYLD", &ScannedMaterial::yieldStrength},
    {"SIGXT", &ScannedMaterial::tensileStrength}, {"SIGXC", &ScannedMaterial::compressiveStrength},
};
constexpr const char* kDensityKey = [] {
  for (const PropertyWord& word : kPropertyWords) {
    if (word.field == &ScannedMaterial::density) return word.key.data();
  }
  return "";
}();
// The lines that start and end an element.
constexpr std::string_view kElementStart = "material";
constexpr std::string_view kElementEnd = "/material";

// The field a property key fills, or null for any other token; a key of another length is passed
// over before any comparison.
double* FieldFor(const ScanLine& line, const FirstToken& key, ScannedMaterial& m, bool& isDensity) {
  for (const PropertyWord& word : kPropertyWords) {
    if (line.Is(key, word.key)) {
      isDensity = word.field == &ScannedMaterial::density;
      return &(m.*word.field);
    }
  }
  isDensity = false;
  return nullptr;
}

}  // namespace

// The first words of the lines a scan reads; the reader passes over every other line unread.
constexpr auto kEveryWord = [] {
  std::array<const char*, 2 + std::size(kPropertyWords)> words{kElementStart.data(), kElementEnd.data()};
  for (std::size_t i = 0; i < std::size(kPropertyWords); ++i) words[2 + i] = kPropertyWords[i].key.data();
  return words;
}();
constexpr const char* kDensityWords[] = {kElementStart.data(), kElementEnd.data(), kDensityKey};

constexpr auto kPropertyKeys = [] {
  std::array<std::string_view, std::size(kPropertyWords)> keys{};
  for (std::size_t i = 0; i < std::size(kPropertyWords); ++i) keys[i] = kPropertyWords[i].key;
  return keys;
}();

std::span<const std::string_view> ScannedPropertyWords() { return kPropertyKeys; }

void ScanMaterials(TextLineReader& reader, MaterialSink& sink, double densityFactor, ScanScope scope) {
  const bool densitiesOnly = scope == ScanScope::DensitiesOnly;
  static constexpr LineStartWords kEvery(kEveryWord);
  static constexpr LineStartWords kDensity(kDensityWords);
  const LineStartWords& starts = densitiesOnly ? kDensity : kEvery;
  // Reused for every line, so a long scan allocates only while lines keep getting longer.
  ScanLine line;
  ON_String text;
  ScannedMaterial material;
  for (;;) {
    reader.SkipOtherLines(starts);
    if (!line.Read(reader)) break;
    const FirstToken first = line.Token(kStartSeparators);
    if (!line.Is(first, kElementStart)) continue;

    material.Reset();
    if (!densitiesOnly) {
      // The first piece is normally the attribute's name with its equals sign; the second its value.
      PieceTokenizer pieces(line.Rest(first, text));
      const char* name = pieces.Next() ? pieces.Next() : nullptr;
      material.name = name;
      // The name as the file means it, before it is cut and becomes the row's key.
      DecodeXmlReferences(material.name.str());
      CutMaterialName(material.name);
    }

    // The end of the file inside an element ends it as its end line would.
    for (;;) {
      reader.SkipOtherLines(starts);
      if (!line.Read(reader)) break;
      const FirstToken key = line.Token(kElementSeparators);
      bool isDensity;
      if (double* field = FieldFor(line, key, material, isDensity)) {
        if (densitiesOnly && !isDensity) continue;
        char* rest = line.Rest(key, text);
        const char* value = rest ? ValueText(rest) : nullptr;
        const double number = value ? platform::ParseDouble(value) : 0.0;
        *field = isDensity ? number * densityFactor : number;
        continue;
      }
      if (line.Is(key, kElementEnd)) break;
    }
    sink.OnMaterial(material);
  }
}
