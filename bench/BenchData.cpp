// Inputs for the micro-benchmarks.
#include "BenchData.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "conversion/RowColumns.h"

namespace bench {

namespace {

const char* const kStems[] = {
    "AISI 1020", "AISI 316L", "Plain Carbon Steel", "Gray Cast Iron",        "6061-T6 (SS)",
    "Brass",     "Ti-6Al-4V", "PA Type 6",          "Acier inoxydable \xE9", "Kupfer-Zink gew\xE4lzt"};

// Latin-1 bytes to units: the stems above are written with single bytes so that every unit fits in
// one byte of Windows-1252 (which agrees with Latin-1 for the letters used).
std::u16string Widen(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(c);
  return out;
}

std::string Fixed6(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", v);
  return buffer;
}

void AppendUtf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

const char* EncodingName(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::Utf16Le:
      return "UTF-16LE";
    case FileEncoding::Utf16Be:
      return "UTF-16BE";
    case FileEncoding::Utf8Bom:
      return "UTF-8 BOM";
    case FileEncoding::Ansi:
      return "ANSI";
  }
  return "?";
}

std::u16string MaterialText(int materials) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
  text += "<mstns:materials xmlns:mstns=\"http://www.solidworks.com/sldmaterials\" version=\"2008.03\">\r\n";
  text += "  <classification name=\"Steel\">\r\n";
  for (int i = 0; i < materials; ++i) {
    const double e = 0.5e9 + unit(rng) * 400e9;
    const double nu = 0.05 + unit(rng) * 0.44;
    text += "    <material name=\"" + std::string(kStems[i % 10]) + " " + std::to_string(i) + "\" matid=\"" +
            std::to_string(i + 1) + "\" description=\"\">\r\n";
    text += "      <xhatch name=\"ANSI32 (Steel)\" angle=\"0.0\" scale=\"1.0\" />\r\n";
    text +=
        "      <shaders>\r\n        <pwshader2 path=\"\\metal\\steel\\matte steel.p2m\" name=\"matte steel\" />\r\n"
        "      </shaders>\r\n";
    text += "      <physicalproperties>\r\n";
    const std::pair<const char*, double> props[] = {
        {"EX displayname=\"Elastic modulus\"", e},
        {"NUXY displayname=\"Poisson's ratio\"", nu},
        {"GXY displayname=\"Shear modulus\"", e / (2.0 * (1.0 + nu))},
        {"DENS displayname=\"Mass density\"", 0.1 + unit(rng) * 19.9},
        {"SIGXT displayname=\"Tensile strength\"", 5e6 + unit(rng) * 1.5e9},
        {"SIGXC displayname=\"Compressive strength\"", unit(rng) < 0.5 ? 0.0 : 5e6 + unit(rng) * 2e9},
        {"SIGYLD displayname=\"Yield strength\"", unit(rng) < 0.5 ? 0.0 : 5e6 + unit(rng) * 1.2e9},
        {"ALPX displayname=\"Thermal expansion coefficient\"", 1e-6 + unit(rng) * 1e-4},
        {"KX displayname=\"Thermal conductivity\"", 0.1 + unit(rng) * 400.0},
        {"C displayname=\"Specific heat\"", 100.0 + unit(rng) * 1900.0},
        {"ETAN displayname=\"Tangent modulus\"", 0.0},
        {"EPSY displayname=\"Hardening factor\"", 0.85},
    };
    for (const auto& [head, value] : props)
      text += "        <" + std::string(head) + " value=\"" + Fixed6(value) + "\" />\r\n";
    text += "      </physicalproperties>\r\n";
    text += "      <custom>\r\n        <prop name=\"Supplier\" description=\"\" units=\"\" value=\"S" +
            std::to_string(i % 1000) + "\" />\r\n      </custom>\r\n";
    text += "    </material>\r\n";
  }
  text += "  </classification>\r\n</mstns:materials>\r\n";
  return Widen(text);
}

std::string Encode(const std::u16string& text, FileEncoding encoding) {
  std::string out;
  switch (encoding) {
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be: {
      const bool little = encoding == FileEncoding::Utf16Le;
      out.reserve(2 + text.size() * 2);
      out += little ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t u : text) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out.push_back(little ? lo : hi);
        out.push_back(little ? hi : lo);
      }
      break;
    }
    case FileEncoding::Utf8Bom:
      out.reserve(3 + text.size() + text.size() / 64);
      out += "\xEF\xBB\xBF";
      for (char16_t u : text) AppendUtf8(out, u);
      break;
    case FileEncoding::Ansi:
      out.reserve(text.size());
      for (char16_t u : text) out.push_back(static_cast<char>(u));
      break;
  }
  return out;
}

std::string LibraryText(int rows, double duplicateShare) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text = "Veltrana materials library\r\nheader 2\r\nheader 3\r\nheader 4\r\nheader 5\r\n";
  text.reserve(text.size() + static_cast<std::size_t>(rows) * kRowBytes);
  std::vector<std::string> keys;
  for (int i = 0; i < rows; ++i) {
    std::string key;
    if (!keys.empty() && unit(rng) < duplicateShare) {
      key = keys[static_cast<std::size_t>(unit(rng) * static_cast<double>(keys.size())) % keys.size()];
    } else {
      key = std::string(kStems[keys.size() % 6]) + " " + std::to_string(keys.size());
      key.resize(kMaterialNameWidth, ' ');
      keys.push_back(key);
    }
    text += key;
    text += "|VonMises    |7.85e+006   |2.1e+011    |0.28        |2.20594e+008|3.99826e+008|0           |\r\n";
  }
  return text;
}

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrana-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    // Removed at exit; a crashed run leaves it in the temporary folder.
    static struct Remover {
      std::string path;
      ~Remover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } remover{pattern};
    return pattern;
  }();
  return folder;
}

std::string WriteScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = ScratchFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace bench
