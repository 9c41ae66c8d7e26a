// The native About box: everything is in its template; OK closes it the default way.
#include "app/win32/CAboutDlg.h"

#include "app/ControlIds.h"

CAboutDlg::CAboutDlg(HINSTANCE instance) : Dialog(instance, IDD_ABOUTBOX) {}
