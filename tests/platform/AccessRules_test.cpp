// Which access rules a replacement's new file must be given: access-control lists built in memory,
// as Wine keeps none on its files.
#include "platform/AccessRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The well-known Everyone and Administrators groups stand for any account.
std::vector<unsigned char> Sid(WELL_KNOWN_SID_TYPE type) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  return sid;
}

// An access-control list of allow entries, each inherited from the folder or set on the file.
std::vector<unsigned char> Acl(std::initializer_list<bool> inherited) {
  std::vector<unsigned char> acl(1024);
  EXPECT_TRUE(InitializeAcl(reinterpret_cast<ACL*>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION));
  auto everyone = Sid(WinWorldSid);
  auto admins = Sid(WinBuiltinAdministratorsSid);
  bool first = true;
  for (bool fromFolder : inherited) {
    EXPECT_TRUE(AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl.data()), ACL_REVISION, fromFolder ? INHERITED_ACE : 0,
                                      GENERIC_READ, (first ? everyone : admins).data()));
    first = false;
  }
  return acl;
}

TEST(AccessRules, OnlyRulesThatAllCameFromTheFolderAreLeftToIt) {
  auto inheritedOnly = Acl({true, true});
  auto oneOfItsOwn = Acl({true, false});
  auto ownOnly = Acl({false});
  auto empty = Acl({});
  const auto acl = [](std::vector<unsigned char>& bytes) { return reinterpret_cast<const ACL*>(bytes.data()); };

  EXPECT_TRUE(platform::RulesComeFromTheFolder(acl(inheritedOnly), 0));
  // A protected list keeps the folder's rules out: the new file would get others.
  EXPECT_FALSE(platform::RulesComeFromTheFolder(acl(inheritedOnly), SE_DACL_PROTECTED));
  EXPECT_FALSE(platform::RulesComeFromTheFolder(acl(oneOfItsOwn), 0));
  EXPECT_FALSE(platform::RulesComeFromTheFolder(acl(ownOnly), 0));
  // No list at all lets everyone in; an empty one lets nobody in. Both are the file's own.
  EXPECT_FALSE(platform::RulesComeFromTheFolder(nullptr, 0));
  EXPECT_FALSE(platform::RulesComeFromTheFolder(acl(empty), 0));
}

}  // namespace
