// Native application start-up: registers the common controls, shows the main dialog modally, and
// ends when it closes.
#pragma once

#include <windows.h>

class CVA_ZodevadoZiveroveduApp {
 public:
  // The start-up operation, run once from wWinMain with the program's instance. Shows the main
  // dialog and returns when it closes. Returns false: there is no message loop of its own to enter
  // afterwards, so the program ends.
  bool InitInstance(HINSTANCE instance);

  // The settings key of the framework this class stands in for, under HKEY_CURRENT_USER. Start-up
  // creates it; the program stores and reads nothing there.
  static const wchar_t* RegistryKey();
};

// The one application object.
extern CVA_ZodevadoZiveroveduApp theApp;
