// Native application start-up: registers the common controls, reads the command line
// `veltrana-importer.exe [--] [FILE]`, shows the main dialog modally, and ends when it closes.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/ON_wString.h"

class CVA_ZodevadoZiveroveduApp {
 public:
  // The start-up operation, run once from wWinMain with the program's instance and the arguments
  // after the program name. With FILE (Explorer's "Open with") the path box holds its full path,
  // ready to convert. A usage error shows no window: its message goes to standard error (where the
  // program has one). Returns false: there is no message loop of its own to enter afterwards, so
  // the program ends.
  bool InitInstance(HINSTANCE instance, const std::vector<ON_wString>& arguments = {});

  // The program's exit status after InitInstance: 0, or 2 after a usage error.
  int ExitStatus() const { return exitStatus_; }

  // The settings key of the framework this class stands in for, under HKEY_CURRENT_USER. Start-up
  // creates it; the program stores and reads nothing there.
  static const wchar_t* RegistryKey();

  // FILE as the path box shows it: the full path of a relative or absolute name (GetFullPathNameW).
  static ON_wString FullPath(const ON_wString& file);

 private:
  int exitStatus_ = 0;
};

// The one application object.
extern CVA_ZodevadoZiveroveduApp theApp;
