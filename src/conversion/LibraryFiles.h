// Where the commit writes the library and what its temporary files are called: shared by the commit,
// which makes them, and the library lock, which removes those a killed conversion left.
#pragma once

#include <string>

namespace libraryfiles {

// The folder part of path ("." when it has none) and the name after the last '/'.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The file the library path finally names: a symbolic link is followed, so that the commit replaces
// the link's target and the link stays a link. A library that has vanished meanwhile resolves to the
// path itself; a dangling link or an unreadable path gives false.
bool ResolveLibrary(const char* libraryPath, std::string& target);

// The commit's temporary for a library named base: "." + base + "." + six letters or digits (the
// pattern mkstemp fills in). CommitTemporaryTemplate gives the name with "XXXXXX" as its last six.
std::string CommitTemporaryTemplate(const std::string& base);
bool IsCommitTemporary(const char* name, const std::string& base);

}  // namespace libraryfiles
