// Prints what the README states about the row and the scanner from the code's own tables, for
// scripts/regenerate-expected.sh to put in place: "fields", the table of the row's fields (from
// kRowColumns), or "words", the scanner's property words (from its one table of them).
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/RowColumns.h"
#include "model/KV_MaterialProperties.h"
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "fields") {
    PrintFields();
  } else if (what == "words") {
    PrintWords();
  } else {
    std::fprintf(stderr, "usage: readme-tables fields|words\n");
    return 2;
  }
  return 0;
}
