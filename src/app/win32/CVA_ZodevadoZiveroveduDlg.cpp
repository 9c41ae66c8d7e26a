// The native main dialog: template 102, its event handlers and the bindings of the run's sinks.
#include "app/win32/CVA_ZodevadoZiveroveduDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include "app/ControlIds.h"
#include "app/win32/CAboutDlg.h"
#include "app/win32/SinkBindings.h"
#include "app/win32/WindowText.h"
#include "conversion/LibraryLock.h"
#include "conversion/RunConversion.h"
#include "platform/ON_wString.h"

static_assert(IDC_OK == IDOK && IDC_CANCEL == IDCANCEL, "the dialog manager sends IDOK and IDCANCEL");

CVA_ZodevadoZiveroveduDlg::CVA_ZodevadoZiveroveduDlg(HINSTANCE instance)
    : Dialog(instance, IDD_VA_ZODEVADOZIVEROVEDU_DIALOG),
      m_hIcon(::LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

const wchar_t* CVA_ZodevadoZiveroveduDlg::SourceFileFilter() {
  // The third description begins with a space, as it always has.
  return L"SLDMAT Files (*.sldmat)\0*.sldmat\0"
         L"Text files (*.txt)\0*.txt\0"
         L" XML files (*.xml)\0*.xml\0"
         L"All Files (*.*)\0*.*\0";  // the literal's own terminator ends the list
}

std::wstring CVA_ZodevadoZiveroveduDlg::ChooseSourceFile(HWND owner) {
  wchar_t path[MAX_PATH] = L"";  // 260 characters, terminator included
  OPENFILENAMEW request = {};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = SourceFileFilter();
  request.nFilterIndex = 1;  // "*.sldmat"
  request.lpstrFile = path;
  request.nMaxFile = MAX_PATH;
  // No OFN_HIDEREADONLY: the read-only box is shown and its state ignored.
  request.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
  if (!::GetOpenFileNameW(&request)) return {};
  return path;
}

void CVA_ZodevadoZiveroveduDlg::DoDataExchange() {
  pathBox_ = Item(IDC_SOURCE_PATH);
  statusLog_ = Item(IDC_STATUS_LOG);
  progressBar_ = Item(IDC_PROGRESS);
  beginButton_ = Item(IDC_BEGIN_CONVERSION);
}

bool CVA_ZodevadoZiveroveduDlg::OnInitDialog() {
  DoDataExchange();

  // A missing system menu or an empty string 101 leaves the About entry out.
  if (HMENU menu = ::GetSystemMenu(hwnd(), FALSE)) {
    wchar_t entry[128] = L"";
    if (::LoadStringW(instance(), IDS_ABOUTBOX, entry, 128) > 0) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, entry);
    }
  }

  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  ::SetWindowTextW(statusLog_, win32::Widen(TEXT_READY).c_str());
  return true;
}

bool CVA_ZodevadoZiveroveduDlg::OnCommand(int id, int notification, HWND control) {
  if (id == IDC_SOURCE_PATH && notification == EN_CHANGE) {
    OnChangePath();
    return true;
  }
  if (id == IDC_BEGIN_CONVERSION && notification == BN_CLICKED) {
    OnBeginConversion();
    return true;
  }
  if (id == IDC_BROWSE && notification == BN_CLICKED) {
    OnBrowse();
    return true;
  }
  return Dialog::OnCommand(id, notification, control);
}

bool CVA_ZodevadoZiveroveduDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system itself.
      if ((wParam & 0xFFF0) != IDM_ABOUTBOX) return false;
      OnSysCommand(wParam);
      result = 0;
      return true;
    case WM_PAINT:
      if (!::IsIconic(hwnd())) return false;
      OnPaint();
      result = 0;
      return true;
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<INT_PTR>(m_hIcon);
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != IDC_PROGRESS || header->code != static_cast<UINT>(NM_CUSTOMDRAW)) return false;
      result = CDRF_DODEFAULT;  // the bar draws itself as usual
      return true;
    }
    default:
      return false;
  }
}

void CVA_ZodevadoZiveroveduDlg::OnSysCommand(WPARAM) {
  CAboutDlg about(instance());
  about.DoModal(hwnd());
}

void CVA_ZodevadoZiveroveduDlg::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd(), &paint);
  ::SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(hwnd(), &client);
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(hwnd(), &paint);
}

void CVA_ZodevadoZiveroveduDlg::OnChangePath() {
  // Any character counts, a lone space included.
  ::EnableWindow(beginButton_, !win32::WindowText(pathBox_).empty());
}

void CVA_ZodevadoZiveroveduDlg::OnBrowse() {
  DoDataExchange();
  const std::wstring path = ChooseSourceFile(hwnd());
  // Setting the text raises EN_CHANGE, which enables "Begin conversion!".
  if (!path.empty()) ::SetWindowTextW(pathBox_, path.c_str());
}

void CVA_ZodevadoZiveroveduDlg::OnBeginConversion() {
  DoDataExchange();
  // The text goes to the run exactly as typed or chosen: no trimming.
  const std::wstring text = win32::WindowText(pathBox_);
  ON_wString sourcePath;
  sourcePath.Append(reinterpret_cast<const char16_t*>(text.data()), text.size());

  ::SendMessageW(progressBar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  win32::StatusLogBinding log(statusLog_);
  win32::ProgressBinding progress(progressBar_);
  // Another conversion of the same library (a second window, or veltrana-import) may hold the
  // library lock: say so in the log rather than freezing without a word until it ends.
  SetLibraryLockWaitNotifier(
      [&log] { log.Append(ON_wString(u"\r\nWaiting for another conversion of this library to finish...")); });
  // Runs to its end on this (the interface) thread; no other input is handled meanwhile.
  RunConversion(sourcePath, log, progress);
  SetLibraryLockWaitNotifier(nullptr);
}
