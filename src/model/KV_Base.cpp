// Root of the material-model classes: reading a tagged object into an object or by class name.
#include "model/KV_Base.h"

#include <string>

#include "model/ClassRegistry.h"
#include "model/TaggedText.h"

KV_Base::~KV_Base() = default;

int KV_Base::ReadAny(std::istream& in, KV_Base*& created) {
  const std::string tag = FindTag(in);
  if (tag.empty()) return ErrReadFailed;

  created = CreateByName(TagName(tag));
  int result = ErrNoSuchClass;
  if (created) {
    ExtractNumber(in, created->version);
    result = created->ReadBody(in);
  }
  FindTag(in);  // the closing tag line; its text is not checked
  return result;
}

int KV_Base::ReadInto(std::istream& in) {
  const std::string tag = FindTag(in);
  if (tag.empty()) return KV_Ok;

  int result = ErrClassMismatch;
  if (TagName(tag) == ClassName(*this)) {
    ExtractNumber(in, version);
    result = ReadBody(in);
  }
  FindTag(in);  // the closing tag line; its text is not checked
  return result;
}

int KV_Base::WriteBody(std::ostream&) { return ErrNotImplemented; }

int KV_Base::ReadBody(std::istream&) { return ErrNotImplemented; }
