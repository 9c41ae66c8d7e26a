// The library row format.
#include "LibraryRow.h"

#include <cstring>
#include <ostream>

#include "model/KV_MaterialProperties.h"
#include "platform/Numbers.h"

namespace {

constexpr std::size_t kNameWidth = 40;
constexpr std::size_t kFieldWidth = 12;

void AppendField(std::string& text, const char* field, std::size_t length, std::size_t width) {
  text.append(field, length);
  if (length < width) text.append(width - length, ' ');
  text.push_back('|');
}

}  // namespace

void AppendLibraryRow(std::string& text, const KV_MaterialProperties& record, const platform::DoubleFormat& numbers) {
  AppendField(text, record.name.data(), record.name.size(), kNameWidth);
  const char* criterion = FailureCriterionName(record.failureCriterion);
  AppendField(text, criterion, std::strlen(criterion), kFieldWidth);

  const double values[] = {record.density,       record.elasticModulus,  record.poissonRatio,
                           record.yieldStrength, record.tensileStrength, record.compressiveStrength};
  char number[platform::kFormattedDoubleCapacity];
  for (double value : values) AppendField(text, number, platform::FormatDouble(value, numbers, number), kFieldWidth);
  text.append("\r\n");
}

void WriteLibraryRow(std::ostream& out, const KV_MaterialProperties& record) {
  std::string row;
  AppendLibraryRow(row, record, platform::StreamDoubleFormat(out));
  // One unformatted write: the stream's width is neither used nor reset, and callers may rely on the
  // stream being left-justified afterwards.
  out.setf(std::ios::left, std::ios::adjustfield);
  out.write(row.data(), static_cast<std::streamsize>(row.size()));
  out.flush();
}
