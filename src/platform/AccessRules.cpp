// Which access rules a replacement's new file must be given.
#include "AccessRules.h"

namespace platform {

bool RulesComeFromTheFolder(const ACL* dacl, SECURITY_DESCRIPTOR_CONTROL control) {
  if (!dacl || (control & SE_DACL_PROTECTED) || dacl->AceCount == 0) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) return false;
    if (!(static_cast<const ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE)) return false;
  }
  return true;
}

}  // namespace platform
