// Root of the material-model classes: a format version and the tagged-text operations.
#pragma once

#include <iosfwd>

// Result codes of the material-model library; 0 is success.
enum KV_Result : int {
  KV_Ok = 0,
  ErrNoSuchClass = -10,
  ErrClassMismatch = -11,
  ErrReadFailed = -12,
  ErrVersionTooNew = -16,
  ErrBadQuantityKind = -8000,
  ErrNotImplemented = -12345,
};

class KV_Base {
 public:
  KV_Base() = default;
  KV_Base(const KV_Base&) = default;
  KV_Base& operator=(const KV_Base&) = default;
  virtual ~KV_Base();

  // Reads the next tagged object of any registered class; created receives the new object, which
  // then belongs to the caller (also when its body failed to read). The object called on plays no part.
  virtual int ReadAny(std::istream& in, KV_Base*& created);
  // Reads the next tagged object into this object.
  virtual int ReadInto(std::istream& in);
  // Body lines of the tagged text form; KV_Base's own return ErrNotImplemented.
  virtual int WriteBody(std::ostream& out);
  virtual int ReadBody(std::istream& in);

  unsigned int version = 0;
};
