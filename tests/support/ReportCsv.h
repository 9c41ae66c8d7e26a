// A report (RFC 4180 CSV with CR LF line ends, a line of column names first) read back into rows
// whose cells a test finds by column name: a test checks the columns it means, and a column added
// to the report changes none of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testcsv {

class ReportCsv {
 public:
  // Throws std::invalid_argument for text that is not such a file: a line without CR LF, a quote
  // that does not close, or a row whose fields are not as many as the column names.
  explicit ReportCsv(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::vector<std::string> record = Record(text, at);
      if (!header_.empty() && record.size() != header_.size()) {
        throw std::invalid_argument("a row of " + std::to_string(record.size()) + " fields under " +
                                    std::to_string(header_.size()) + " column names");
      }
      if (header_.empty()) {
        header_ = std::move(record);
      } else {
        rows_.push_back(std::move(record));
      }
    }
    if (header_.empty()) throw std::invalid_argument("no line of column names");
  }

  const std::vector<std::string>& Header() const { return header_; }
  std::size_t RowCount() const { return rows_.size(); }
  const std::vector<std::string>& Row(std::size_t row) const { return rows_.at(row); }

  // The index of the column named name; throws when there is none.
  std::size_t Column(std::string_view name) const {
    const auto found = std::find(header_.begin(), header_.end(), name);
    if (found == header_.end()) throw std::invalid_argument("no column named " + std::string(name));
    return static_cast<std::size_t>(found - header_.begin());
  }

  // The cell of row (0: the first after the column names) in the column named name.
  const std::string& At(std::size_t row, std::string_view name) const { return rows_.at(row).at(Column(name)); }

  // The rows whose column name holds value, in file order.
  std::vector<std::size_t> RowsWhere(std::string_view name, std::string_view value) const {
    const std::size_t column = Column(name);
    std::vector<std::size_t> found;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      if (rows_[row][column] == value) found.push_back(row);
    }
    return found;
  }

 private:
  // One record from at, which then stands after its CR LF.
  static std::vector<std::string> Record(std::string_view text, std::size_t& at) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (;;) {
      if (at >= text.size())
        throw std::invalid_argument(quoted ? "a quote that does not close" : "no CR LF at the end");
      const char c = text[at++];
      if (quoted) {
        if (c != '"') {
          fields.back() += c;
        } else if (at < text.size() && text[at] == '"') {
          fields.back() += '"';
          ++at;
        } else {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.emplace_back();
      } else if (c == '\r' && at < text.size() && text[at] == '\n') {
        ++at;
        return fields;
      } else if (c == '\r' || c == '\n') {
        throw std::invalid_argument("a line end other than CR LF");
      } else {
        fields.back() += c;
      }
    }
  }

  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace testcsv
