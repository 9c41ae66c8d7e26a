// The tagged, indented text form of the material-model objects: the frame around a body, the tag
// search, and the number and line helpers that every body uses.
//
// What the functions expect of streams:
// - Output is written only with unformatted operations (write, put, flush). Doubles follow the
//   stream's precision and float field (general, fixed, scientific, or both for hexadecimal) as
//   printf does in the C locale, the decimal exponent with at least three digits; the caller's
//   locale, width and other flags play no part. Every line ends with '\n' and a flush.
// - Numbers are read as operator>> reads them in the classic locale, whatever locale the caller's
//   stream or the process carries: white space is the six C-locale space characters, integers are
//   always decimal, the decimal point is '.', and the fail and end-of-file bits are set where that
//   extraction sets them (a failed read stores 0, an out-of-range one the nearest limit).
// - Lines are read with std::getline up to '\n'; a '\r' before it stays part of the line.
// - The functions never turn stream exceptions on. A caller that has turned them on itself gets
//   them thrown from its stream.
// - Memory use is bounded by the input: the longest line or number token read is held once.
#pragma once

#include <iosfwd>
#include <string>

class KV_Base;

// Nesting level of the body being written; two spaces of indentation per level. Process-wide and
// unguarded: write from one thread at a time.
extern int nestingDepth;

// The tag name of object's most-derived class: "KV_Base", "KV_String", "KV_Units" or
// "KV_MaterialProperties".
const char* ClassName(const KV_Base& object);

// Writes the whole tagged block of object (opening tag, version line, body one level deeper,
// closing tag) and returns the body's result. The closing tag is written whatever that result is.
int WriteTagged(std::ostream& out, KV_Base& object);

// Reads up to five lines looking for one with '<' or '>'. Returns the tag text with its angle
// brackets, or an empty string when the stream is not good, a line holds only one of the two
// characters, or five lines held neither.
std::string FindTag(std::istream& in);

// The class name inside a tag found by FindTag ("<KV_Units>" gives "KV_Units").
std::string TagName(const std::string& tag);

// Body lines: 2 x nestingDepth spaces, the number, end of line.
void WriteIntegerLine(std::ostream& out, long long value);
void WriteDoubleLine(std::ostream& out, double value);
// 2 x nestingDepth spaces.
void WriteIndent(std::ostream& out);

// Number extraction, as operator>> in the classic locale (see above).
void ExtractNumber(std::istream& in, unsigned int& value);
void ExtractNumber(std::istream& in, int& value);
void ExtractNumber(std::istream& in, double& value);

// True when the stream has its fail, bad or end-of-file state set: the bodies' test after reading.
bool StreamFailed(const std::istream& in);
