// What a new file takes over from the one it replaces on Windows hosts: its access rules, and the
// attributes that replace the mark once it is in place.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <string>

#include "AccessRules.h"
#include "EnvWindows.h"

namespace platform::windows {
void GiveAttributes(Handle& file, const std::wstring& path, DWORD attributes) {
  if (file.valid()) {
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    basic.FileAttributes = attributes;
    SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    file.Close();
  } else {
    SetFileAttributesW(path.c_str(), attributes);
  }
}

bool CopyAccessRules(HANDLE library, HANDLE newFile) {
  DWORD volumeFlags = 0;
  if (GetVolumeInformationByHandleW(library, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
      !(volumeFlags & FILE_PERSISTENT_ACLS)) {
    return true;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(library, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  DWORD result = ERROR_SUCCESS;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    result = GetLastError();
  } else if (!RulesComeFromTheFolder(dacl, control)) {
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    result = SetSecurityInfo(newFile, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

}  // namespace platform::windows
