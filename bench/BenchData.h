// Inputs for the micro-benchmarks, generated in memory and written to a scratch folder that is
// removed when the process ends.
#pragma once

#include <string>

namespace bench {

enum class FileEncoding { Utf16Le, Utf16Be, Utf8Bom, Ansi };

const char* EncodingName(FileEncoding encoding);

// SolidWorks-style material file text: two-space indentation, CR LF, a dozen properties with their
// display name before the value, a few other elements per material; some names carry a non-ASCII
// letter. Deterministic.
std::u16string MaterialText(int materials);

// The text's bytes in the given encoding, byte-order mark included where the encoding has one. Ansi
// is Windows-1252 (every unit of MaterialText fits in one byte).
std::string Encode(const std::u16string& text, FileEncoding encoding);

// Library text: five header lines, then rows in the importer's row format of which duplicateShare
// repeat the 40-byte key of an earlier row. Deterministic.
std::string LibraryText(int rows, double duplicateShare);

// A folder of this process, created on first use and removed at exit.
const std::string& ScratchFolder();

// Writes bytes to name inside the scratch folder and returns the full path.
std::string WriteScratchFile(const std::string& name, const std::string& bytes);

}  // namespace bench
