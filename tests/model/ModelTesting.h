// Helpers shared by the material-model tests: a hostile number locale and stream leftovers.
#pragma once

#include <istream>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>

namespace model_testing {

// German number punctuation: decimal comma, full stop grouping every three digits.
class GermanPunct : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// The system's German locale when installed, with German number punctuation in any case.
inline std::locale GermanLocale() {
  std::locale base = std::locale::classic();
  try {
    base = std::locale("de_DE.UTF-8");
  } catch (const std::runtime_error&) {
  }
  return std::locale(base, new GermanPunct);
}

// What is left unread in the stream, whatever its state.
inline std::string Rest(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in.rdbuf()), std::istreambuf_iterator<char>());
}

}  // namespace model_testing
