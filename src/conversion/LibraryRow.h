// One fixed-width library row for a record, and the library opened for appending.
#pragma once

#include <iosfwd>
#include <string>

class KV_MaterialProperties;

// Writes one row and a line end (CR LF) to out and flushes it. The record's criterion must be 0 to 4.
void WriteLibraryRow(std::ostream& out, const KV_MaterialProperties& record);
// The same row, line end included, appended to text.
void AppendLibraryRow(std::string& text, const KV_MaterialProperties& record);
