// Root of the material-model classes.
#include "model/KV_Base.h"

KV_Base::~KV_Base() = default;

int KV_Base::ReadAny(std::istream&, KV_Base*&) { return ErrReadFailed; }
int KV_Base::ReadInto(std::istream&) { return 0; }
int KV_Base::WriteBody(std::ostream&) { return ErrNotImplemented; }
int KV_Base::ReadBody(std::istream&) { return ErrNotImplemented; }
