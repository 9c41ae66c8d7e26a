// Entry point of the native window program (built with -municode).
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <vector>

#include "app/win32/CVA_ZodevadoZiveroveduApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The arguments after the program name, split by the rules every Windows program follows.
  std::vector<ON_wString> arguments;
  int count = 0;
  if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    ::LocalFree(argv);
  }
  theApp.InitInstance(instance, arguments);
  return theApp.ExitStatus();
}
