// Prints what the README and the manual page state from the code's own tables, for
// scripts/regenerate-expected.sh to put in place: "fields", the table of the row's fields (from
// kRowColumns), "words", the scanner's property words (from its one table of them), and the kinds of
// source file from the readers' table: "kinds" for the README, "man-kinds" for the manual page.
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/RowColumns.h"
#include "model/KV_MaterialProperties.h"
#include "readers/SourceKinds.h"
#include "sldmat/MaterialScanner.h"

namespace {

// "`Unspecified`, `VonMises`, ... or `CoulombMohr`".
std::string CriterionNames() {
  std::string names;
  for (int criterion = Unspecified; criterion <= CoulombMohr; ++criterion) {
    if (criterion != Unspecified) names += criterion == CoulombMohr ? " or " : ", ";
    names.append("`").append(FailureCriterionName(criterion)).append("`");
  }
  return names;
}

void PrintFields() {
  std::printf("| Field | Width | Content |\n|---|---|---|\n");
  for (const RowColumn& column : kRowColumns) {
    const std::string content = column.kind == ColumnKind::Criterion ? CriterionNames() : column.content;
    std::printf("| %s | %zu | %s%s|\n", column.reportName, column.width, content.c_str(), content.empty() ? "" : " ");
  }
}

void PrintWords() {
  std::string words;
  for (const std::string_view word : ScannedPropertyWords()) {
    if (!words.empty()) words += ", ";
    words.append("`").append(word).append("`");
  }
  std::printf("%s\n", words.c_str());
}

// Each declared ending and its kind, then the reader of every other name ("any name" when it is the
// only one).
void PrintKinds(bool manual) {
  if (!manual) std::printf("| FILE's name ends in | Read as |\n|---|---|\n");
  bool endings = false;
  for (const SourceKind& kind : SourceKinds()) {
    const std::string ending = kind.ending != nullptr ? kind.ending : endings ? "any other name" : "any name";
    endings = endings || kind.ending != nullptr;
    if (manual) {
      std::printf(".TP\n%s%s\n%s\n", kind.ending != nullptr ? ".I " : "", ending.c_str(), kind.description);
    } else if (kind.ending != nullptr) {
      std::printf("| `%s` | %s |\n", ending.c_str(), kind.description);
    } else {
      std::printf("| %s | %s |\n", ending.c_str(), kind.description);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "fields") {
    PrintFields();
  } else if (what == "words") {
    PrintWords();
  } else if (what == "kinds" || what == "man-kinds") {
    PrintKinds(what == "man-kinds");
  } else {
    std::fprintf(stderr, "usage: readme-tables fields|words|kinds|man-kinds\n");
    return 2;
  }
  return 0;
}
