// The per-user application-data folder and the file-existence query: the two file-system facts the
// library lookup needs (AppData.cpp for POSIX hosts, AppDataWindows.cpp for Windows).
#pragma once

#include "ON_wString.h"

namespace platform {

// Longest path the library lookup accepts, terminating zero included (the Windows MAX_PATH).
constexpr int kMaxPath = 260;

// The separator the lookup puts between folder names.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

// Fills folder with the per-user application-data folder, creating it when missing.
// Windows: the shell's roaming application-data folder (%APPDATA%).
// Linux: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. False when no
// folder can be named or created.
bool UserAppDataFolder(ON_wString& folder);

// True when anything (file, folder, link target) exists at path.
bool PathExists(const ON_wString& path);

}  // namespace platform
