// Start-up in the order of the window framework it replaces.
#include "app/win32/CVA_ZodevadoZiveroveduApp.h"

#include <commctrl.h>

#include "app/win32/CVA_ZodevadoZiveroveduDlg.h"

CVA_ZodevadoZiveroveduApp theApp;

const wchar_t* CVA_ZodevadoZiveroveduApp::RegistryKey() {
  // Software\<registry key>\<application name>; the program has no name of its own, so the
  // framework's would be its file name.
  return L"Software\\Local AppWizard-Generated Applications\\veltrana-importer";
}

bool CVA_ZodevadoZiveroveduApp::InitInstance(HINSTANCE instance) {
  // The progress bar's class must be registered before the dialog is created.
  INITCOMMONCONTROLSEX classes = {};
  classes.dwSize = sizeof classes;
  classes.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&classes);

  // The framework's own start-up step and its support for embedded controls have nothing to do
  // here: the dialog holds no such control.

  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, RegistryKey(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
    ::RegCloseKey(key);

  CVA_ZodevadoZiveroveduDlg dialog(instance);
  dialog.DoModal(nullptr);  // OK and Cancel end the program alike
  return false;
}
