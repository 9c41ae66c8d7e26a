// The library's string: its body in the tagged text form, one quoted line.
#include "model/KV_String.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "model/TaggedText.h"

KV_String::~KV_String() = default;

int KV_String::WriteBody(std::ostream& out) {
  WriteIndent(out);
  out.put('"');
  // The text ends at its first NUL; a quote inside it is written unchanged, without escape.
  const char* text = c_str();
  out.write(text, static_cast<std::streamsize>(std::strlen(text)));
  out.put('"');
  out.put('\n');
  out.flush();
  return KV_Ok;
}

int KV_String::ReadBody(std::istream& in) {
  // Empty lines are skipped: the version line's newline is still unread when the body starts.
  std::string line;
  while (!StreamFailed(in)) {
    std::getline(in, line);
    if (!line.empty()) break;
  }
  const std::size_t first = line.find('"');
  const std::size_t last = line.rfind('"');
  if (first == std::string::npos) {
    assign(line);  // no quote: the whole line, indentation included
  } else if (last == first) {
    assign(line, first + 1);  // one quote: everything after it
  } else {
    assign(line, first + 1, last - first - 1);
  }
  return StreamFailed(in) ? ErrReadFailed : KV_Ok;
}
