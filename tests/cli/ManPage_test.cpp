// The manual page of veltrana-import says what --help says: the same options, in the same order,
// and the same exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../conversion/TestFiles.h"

namespace {

std::string HelpText() {
  std::string text;
  FILE* pipe = popen("'" VELTRANA_IMPORT "' --help", "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The options of --help: the first word of each indented line under "Options:".
std::vector<std::string> HelpOptions(const std::string& help) {
  std::vector<std::string> options;
  bool inOptions = false;
  const std::regex entry(R"(^\s+(-\S*)\s)");
  for (const std::string& line : Lines(help)) {
    if (line == "Options:") {
      inOptions = true;
    } else if (inOptions && line.empty()) {
      break;
    } else if (std::smatch m; inOptions && std::regex_search(line, m, entry)) {
      options.push_back(m[1]);
    }
  }
  return options;
}

// The exit statuses of --help: the numbers in its "Exit status:" paragraph.
std::vector<std::string> HelpExitStatuses(const std::string& help) {
  const std::size_t start = help.find("Exit status:");
  if (start == std::string::npos) return {};
  const std::string paragraph = help.substr(start, help.find("\n\n", start) - start);
  std::vector<std::string> statuses;
  const std::regex number(R"((^|[\s,:])([0-9]+)\b)");
  for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), number), end; it != end; ++it)
    statuses.push_back((*it)[2]);
  return statuses;
}

// The tags of the .TP paragraphs in one section of the page: the first word after the font macro
// (.B, .BI, .BR), "\-" read as "-".
std::vector<std::string> ManSectionTags(const std::string& page, const std::string& section) {
  std::vector<std::string> tags;
  const std::vector<std::string> lines = Lines(page);
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) {
      inSection = lines[i] == ".SH " + section;
    } else if (inSection && lines[i] == ".TP" && i + 1 < lines.size()) {
      std::string tag = lines[i + 1];
      tag = std::regex_replace(tag, std::regex(R"(^\.B[IR]? )"), "");
      tag = tag.substr(0, tag.find(' '));
      tag = std::regex_replace(tag, std::regex(R"(\\-)"), "-");
      tags.push_back(tag);
    }
  }
  return tags;
}

TEST(ManPage, ListsTheOptionsOfHelp) {
  const std::vector<std::string> fromHelp = HelpOptions(HelpText());
  ASSERT_FALSE(fromHelp.empty());
  EXPECT_EQ(ManSectionTags(testfiles::ReadFile(VELTRANA_IMPORT_MAN_PAGE), "OPTIONS"), fromHelp);
}

TEST(ManPage, ListsTheExitStatusesOfHelp) {
  const std::vector<std::string> fromHelp = HelpExitStatuses(HelpText());
  ASSERT_FALSE(fromHelp.empty());
  EXPECT_EQ(ManSectionTags(testfiles::ReadFile(VELTRANA_IMPORT_MAN_PAGE), "EXIT STATUS"), fromHelp);
}

}  // namespace
