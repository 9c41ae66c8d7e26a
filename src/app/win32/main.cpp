// Entry point of the native window program (built with -municode).
#include <windows.h>

#include "app/win32/CVA_ZodevadoZiveroveduApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  theApp.InitInstance(instance);
  return 0;
}
