// Windows hosts only: which access rules a replacement's new file must be given.
#pragma once

#include <windows.h>

namespace platform {

// True when a file with this access-control list needs no rules of its own beside it: the list is
// not protected and every entry in it came from the folder, which gives a new file there the same
// ones. A null list (everyone may do anything), a protected list or any rule set on the file itself
// must be copied.
bool RulesComeFromTheFolder(const ACL* dacl, SECURITY_DESCRIPTOR_CONTROL control);

}  // namespace platform
