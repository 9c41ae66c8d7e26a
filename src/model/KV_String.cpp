// The library's string: its body in the tagged text format.
#include "model/KV_String.h"

KV_String::~KV_String() = default;

int KV_String::WriteBody(std::ostream&) { return ErrNotImplemented; }
int KV_String::ReadBody(std::istream&) { return ErrNotImplemented; }
