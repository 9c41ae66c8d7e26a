// The native main dialog and About box in this process: the dialog runs modally on a thread of its
// own, as in the program, and the test drives it from outside through its controls' messages.
#include "app/win32/CVA_ZodevadoZiveroveduDlg.h"

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LibraryRows.h"
#include "LogicDetails.h"
#include "LogicLog.h"
#include "WindowDriver.h"
#include "app/ControlIds.h"
#include "app/win32/CVA_ZodevadoZiveroveduApp.h"
#include "platform/Env.h"

using namespace windriver;

namespace {

// One control of a template as the user gets it: kind, text, place in dialog units, and the
// styles that must be on and off.
struct TemplateControl {
  int id;  // -1: static text
  const wchar_t* className;
  const wchar_t* text;  // null: not compared (the edit controls' texts change)
  RECT units;           // x, y, width, height
  DWORD on;
  DWORD off;
};

constexpr DWORD kButtonType = BS_TYPEMASK;

const TemplateControl kMainControls[] = {
    // A default button in the template, but the dialog manager keeps only the last one as such
    // (see DM_GETDEFID below).
    {1, L"Button", L"OK", {200, 153, 50, 16}, WS_TABSTOP, WS_DISABLED},
    {2, L"Button", L"Cancel", {254, 153, 50, 16}, WS_TABSTOP, WS_DISABLED},
    {3, L"Button", L"SW material file...", {14, 15, 111, 16}, WS_TABSTOP, WS_DISABLED},
    {1003, L"Edit", nullptr, {130, 17, 174, 13}, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, ES_MULTILINE | ES_READONLY},
    {1009, L"Button", L"Begin conversion!", {14, 38, 290, 32}, WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, 0},
    {1005, PROGRESS_CLASSW, L"", {14, 127, 290, 19}, 0, PBS_SMOOTH | PBS_VERTICAL | WS_DISABLED},
    {1015,
     L"Edit",
     nullptr,
     {14, 77, 290, 43},
     WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
     WS_HSCROLL},
    {-1, L"Static", L"SolidWorks to Veltrana", {1, 175, 94, 8}, SS_LEFT, SS_TYPEMASK & ~SS_LEFT},
    {-1, L"Static", L"Version 1.0.0.1", {1, 167, 77, 8}, SS_LEFT, SS_TYPEMASK & ~SS_LEFT},
    {1020, L"Button", L"&Details...", {146, 153, 50, 16}, WS_TABSTOP | WS_DISABLED, BS_DEFPUSHBUTTON},
};

const TemplateControl kDetailsControls[] = {
    {-1, L"Static", L"S&how:", {7, 9, 24, 8}, 0, 0},
    {1022, L"ComboBox", nullptr, {32, 7, 80, 80}, WS_TABSTOP | CBS_DROPDOWNLIST, 0},
    {1024, L"Static", nullptr, {120, 9, 273, 8}, SS_NOPREFIX, 0},
    {1021, WC_LISTVIEWW, nullptr, {7, 24, 386, 170}, WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA, 0},
    {1023, L"Button", L"&Save as CSV...", {7, 200, 70, 16}, WS_TABSTOP, 0},
    {1, L"Button", L"&Close", {343, 200, 50, 16}, WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};

const TemplateControl kAboutControls[] = {
    {-1, L"Static", L"Veltrana\u2122 Material Importer v1.0", {28, 12, 119, 8}, SS_NOPREFIX, 0},
    {-1, L"Static", L"From SolidWorks to Veltrana", {28, 28, 119, 8}, 0, 0},
    {1, L"Button", L"OK", {152, 21, 50, 16}, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0},
    {-1, L"Static", L"Material data for Veltrana", {28, 36, 106, 14}, 0, 0},
    {-1, L"Static", L"Version 1.0.0.1", {27, 20, 77, 8}, 0, 0},
    {-1, L"Static", nullptr, {4, 14, 21, 20}, SS_ICON, 0},  // the application's icon, left of the texts
};

// The dialog manager places a control at its mapped position with its mapped size (each mapped
// on its own, not its right and bottom edges).
RECT Mapped(HWND dialog, RECT units) {
  ::MapDialogRect(dialog, &units);
  return units;
}

void ExpectTemplate(HWND dialog, const TemplateControl* wanted, std::size_t count, SIZE clientUnits) {
  RECT client;
  ::GetClientRect(dialog, &client);
  const RECT size = Mapped(dialog, {0, 0, clientUnits.cx, clientUnits.cy});
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  const std::vector<HWND> children = Children(dialog);
  ASSERT_EQ(children.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const TemplateControl& want = wanted[i];
    HWND window = children[i];
    SCOPED_TRACE(testing::Message() << "control " << i << " (id " << want.id << ")");
    EXPECT_EQ(::GetDlgCtrlID(window) & 0xFFFF, want.id & 0xFFFF);
    EXPECT_EQ(ClassName(window), want.className);
    if (want.text != nullptr) {
      EXPECT_EQ(Text(window), want.text);
    }
    const RECT expected = Mapped(dialog, want.units);
    const RECT actual = ClientRectOf(window);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    // An icon control takes the icon's size.
    const bool icon = std::wstring(want.className) == L"Static" && (want.on & SS_TYPEMASK) == SS_ICON;
    if (!icon) {
      EXPECT_EQ(actual.right - actual.left, expected.right);
    }
    // A drop-down list's template height is that of its open list; closed it is one line high.
    if (std::wstring(want.className) != L"ComboBox" && !icon) {
      EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
    }
    DWORD style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
    // An edit control trades its WS_BORDER for a sunken edge (WS_EX_CLIENTEDGE) when it is created.
    if (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
    if (std::wstring(want.className) == L"Button") {
      // The button kind is a value in the low bits, not a set of flags.
      if (want.on & kButtonType) {
        EXPECT_EQ(style & kButtonType, want.on & kButtonType);
      }
      EXPECT_EQ(style & (want.on & ~kButtonType), want.on & ~kButtonType);
      EXPECT_EQ(style & (want.off & ~kButtonType), 0u);
    } else {
      EXPECT_EQ(style & want.on, want.on);
      EXPECT_EQ(style & want.off, 0u);
    }
  }
}

// The main dialog, run modally on its own thread as the program runs it.
class MainDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
  }

  void SetUp() override {
    // The scratch file goes to the current folder: one of the test's own.
    wchar_t temp[MAX_PATH] = L"";
    ::GetTempPathW(MAX_PATH, temp);
    work_ = std::wstring(temp) + L"veltrana-window-test";
    ::CreateDirectoryW(work_.c_str(), nullptr);
    ::GetCurrentDirectoryW(MAX_PATH, temp);
    previousDirectory_ = temp;
    ::SetCurrentDirectoryW(work_.c_str());
    demo_ = ReadFile(HostPath(kExamples + "/demo-library.txt"));
    ASSERT_FALSE(demo_.empty());
    SetLibrary(&demo_);
  }

  void TearDown() override {
    if (dialog_ != nullptr && ::IsWindow(dialog_)) ::PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
    if (ui_.joinable()) ui_.join();
    SetLibrary(nullptr);
    ::SetCurrentDirectoryW(previousDirectory_.c_str());
    ::RemoveDirectoryW(work_.c_str());
  }

  // Starts the dialog and waits for its window.
  void Open() {
    std::promise<DWORD> started;
    std::future<DWORD> threadId = started.get_future();
    ui_ = std::thread([this, &started] {
      started.set_value(::GetCurrentThreadId());
      CVA_ZodevadoZiveroveduDlg dialog(::GetModuleHandleW(nullptr));
      result_.set_value(dialog.DoModal(nullptr));
    });
    threadId.wait();
    dialog_ = WaitForWindow(::GetCurrentProcessId(), kMainCaption);
    ASSERT_NE(dialog_, nullptr);
  }

  // What DoModal returned once the dialog has closed; -2 when it did not close in time.
  INT_PTR Closed() {
    std::future<INT_PTR> result = result_.get_future();
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return -2;
    ui_.join();
    return result.get();
  }

  HWND Item(int id) const { return ::GetDlgItem(dialog_, id); }
  bool BeginEnabled() const { return ::IsWindowEnabled(Item(1009)) != FALSE; }
  void SetPath(const std::wstring& path) { Send(Item(1003), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str())); }
  void Begin() { Send(Item(1009), BM_CLICK); }
  std::wstring Log() { return Text(Item(1015)); }
  LRESULT Position() { return Send(Item(1005), PBM_GETPOS); }

  // What the window's logic writes to the log for the user's act with path in the path box (by
  // default a press of "Begin conversion!"): what the window must show. The library is put back as
  // it was, for the window's own run.
  static std::wstring LogicLogOf(const std::wstring& path, const std::function<void(MainDialogLogic&)>& act =
                                                               &MainDialogLogic::OnBeginConversion) {
    const std::string library = ReadFile(LibraryPath());
    ON_wString wide;
    wide.Append(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
    const std::u16string log = apptest::LogicLog(wide, act);
    SetLibrary(&library);
    return std::wstring(log.begin(), log.end());
  }

  // The same for the details dialog after such a run: what the window's details must show.
  static apptest::ShownDetails LogicDetailsOf(const std::wstring& path) {
    const std::string library = ReadFile(LibraryPath());
    ON_wString wide;
    wide.Append(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
    apptest::ShownDetails shown = apptest::LogicDetails(wide);
    SetLibrary(&library);
    return shown;
  }

  HWND dialog_ = nullptr;
  std::thread ui_;
  std::promise<INT_PTR> result_;
  std::wstring work_;
  std::wstring previousDirectory_;
  std::string demo_;
};

TEST_F(MainDialogTest, TemplateControlsInOrderWithTheirTextsStylesAndPositions) {
  Open();
  wchar_t caption[64] = L"";
  ::GetWindowTextW(dialog_, caption, 64);
  EXPECT_EQ(std::wstring(caption), kMainCaption);
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(dialog_, GWL_STYLE));
  const DWORD on = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
  EXPECT_EQ(style & on, on);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
  EXPECT_NE(::GetWindowLongW(dialog_, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  // Both OK and "Begin conversion!" are default buttons in the template; the dialog manager keeps
  // the later one, so Enter starts a conversion once there is a path.
  EXPECT_EQ(LOWORD(Send(dialog_, DM_GETDEFID)), 1009);
  ExpectTemplate(dialog_, kMainControls, std::size(kMainControls), {320, 184});
}

TEST_F(MainDialogTest, StartsReadyWithAnEmptyBarADisabledButtonAndTheIcon) {
  Open();
  EXPECT_EQ(Log(), L"Ready.");
  EXPECT_EQ(Position(), 0);
  EXPECT_FALSE(BeginEnabled());
  const LRESULT big = Send(dialog_, WM_GETICON, ICON_BIG);
  EXPECT_NE(big, 0);
  EXPECT_EQ(Send(dialog_, WM_GETICON, ICON_SMALL), big);
  EXPECT_EQ(Send(dialog_, WM_QUERYDRAGICON), big);
  // The first control in tab order has the focus.
  EXPECT_EQ(FocusOf(dialog_), Item(1));
}

TEST_F(MainDialogTest, AnyTextInThePathBoxEnablesBeginConversion) {
  Open();
  SetPath(L" ");
  EXPECT_TRUE(BeginEnabled());
  SetPath(L"");
  EXPECT_FALSE(BeginEnabled());
  SetPath(L"x.sldmat");
  EXPECT_TRUE(BeginEnabled());
}

TEST_F(MainDialogTest, SystemMenuEndsWithASeparatorAndTheWindowsEntries) {
  Open();
  HMENU menu = ::GetSystemMenu(dialog_, FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = ::GetMenuItemCount(menu);
  ASSERT_GE(count, 6);
  MENUITEMINFOW separator = {};
  separator.cbSize = sizeof separator;
  separator.fMask = MIIM_FTYPE;
  ::GetMenuItemInfoW(menu, count - 6, TRUE, &separator);
  EXPECT_NE(separator.fType & MFT_SEPARATOR, 0u);
  const struct {
    UINT id;
    const wchar_t* text;
  } entries[] = {{IDM_UNDO, L"&Undo last conversion..."},
                 {IDM_PREVIEW, L"&Preview"},
                 {IDM_REPLACE, L"Convert, replacing c&lashing rows..."},
                 {IDM_REPAIR_DENSITIES, L"&Repair densities..."},
                 {IDM_ABOUTBOX, L"&About VA_ZodevadoZiverovedu..."}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(::GetMenuItemID(menu, count - 5 + i), entries[i].id);
    wchar_t text[64] = L"";
    ::GetMenuStringW(menu, count - 5 + i, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), entries[i].text);
  }
}

TEST_F(MainDialogTest, CommandSixteenShowsTheAboutBoxWhoseOkClosesIt) {
  Open();
  // Posted: the About box's modal loop runs inside the handler.
  ::PostMessageW(dialog_, WM_SYSCOMMAND, 16, 0);
  HWND about = WaitForWindow(::GetCurrentProcessId(), kAboutCaption);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(::GetWindow(about, GW_OWNER), dialog_);
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(about, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
            static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
  EXPECT_EQ(LOWORD(Send(about, DM_GETDEFID)), IDOK);
  ExpectTemplate(about, kAboutControls, std::size(kAboutControls), {235, 55});
  EXPECT_FALSE(::IsWindowEnabled(dialog_));  // modal over the main dialog

  Send(::GetDlgItem(about, IDOK), BM_CLICK);
  EXPECT_TRUE(WaitUntilGone(about));
  EXPECT_TRUE(::IsWindowEnabled(dialog_));
  EXPECT_TRUE(::IsWindow(dialog_));
}

// Ways out of the dialog and the id each ends it with.
struct CloseCase {
  const char* label;
  void (*close)(HWND dialog);
  INT_PTR result;
};

const CloseCase kCloseCases[] = {
    {"Escape", [](HWND dialog) { PressEscape(dialog); }, IDCANCEL},
    {"SystemMenuClose", [](HWND dialog) { ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
    {"Cancel", [](HWND dialog) { ::PostMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }, IDCANCEL},
    {"Ok", [](HWND dialog) { ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); }, IDOK},
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class CloseTest : public MainDialogTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsTheDialog) {
  Open();
  GetParam().close(dialog_);
  EXPECT_EQ(Closed(), GetParam().result);
  dialog_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, testing::ValuesIn(kCloseCases),
                         [](const testing::TestParamInfo<CloseCase>& param) { return param.param.label; });

// The window shows each run's log as the logic writes it (the tool's log is compared with the Linux
// tool's by the tool's own test), and the library ends as the Linux tool leaves it.
TEST_F(MainDialogTest, TwoConversionsShowTheirLogsAndGiveTheLinuxLibraryByteForByte) {
  Open();
  const std::wstring solidworks = HostPath(kExamples + "/solidworks-library.sldmat");
  const std::wstring handKept = HostPath(kExamples + "/hand-kept.sldmat");

  std::wstring expected = LogicLogOf(solidworks);
  ASSERT_EQ(expected.rfind(L"Converting:\r\n", 0), 0u);
  SetPath(solidworks);
  Begin();
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Position(), 100);
  // The log is longer than its box: the last line is in view.
  const LRESULT lines = Send(Item(1015), EM_GETLINECOUNT);
  const LRESULT first = Send(Item(1015), EM_GETFIRSTVISIBLELINE);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, lines);
  EXPECT_TRUE(BeginEnabled());  // ready for the next run

  expected = LogicLogOf(handKept);
  SetPath(handKept);
  Begin();
  EXPECT_EQ(Log(), expected);  // only the second run's lines
  EXPECT_EQ(Position(), 100);
  EXPECT_EQ(ReadFile(LibraryPath()), ReadFile(HostPath(kCliData + "/demo-library.txt")));
  EXPECT_FALSE(FileExists(work_ + L"\\temp.txt"));
}

// Another conversion of the same library holds its lock: the window waits, says so in the log, keeps
// answering its messages meanwhile (it repaints and can be moved), and then completes the conversion.
TEST_F(MainDialogTest, WaitsForAnotherConversionOfTheSameLibraryWithoutFreezing) {
  Open();
  const std::wstring source = HostPath(kExamples + "/solidworks-library.sldmat");
  // Found before the library is held: the log of the same run without the wait.
  std::wstring expected = LogicLogOf(source);
  const std::wstring library = LibraryPath();
  std::string narrow(
      static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, library.c_str(), -1, nullptr, 0, nullptr, nullptr)),
      '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, library.c_str(), -1, narrow.data(), static_cast<int>(narrow.size()), nullptr,
                        nullptr);
  narrow.resize(narrow.size() - 1);
  // The lock is given up by the thread that took it, once the test has seen the window wait.
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    auto lock = platform::Env::Default().LockLibrary(narrow, nullptr);
    held.set_value();
    release.get_future().wait_for(std::chrono::seconds(20));
  });
  held.get_future().wait();

  SetPath(source);
  ::PostMessageW(Item(1009), BM_CLICK, 0, 0);
  const std::wstring waiting = L"Converting:\r\nWaiting for another conversion of this library to finish...";
  // A window that froze would answer no message until the lock is free; this one answers at once.
  std::wstring seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen != waiting && std::chrono::steady_clock::now() < end) {
    wchar_t text[256] = L"";
    DWORD_PTR copied = 0;
    if (::SendMessageTimeoutW(Item(1015), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, &copied))
      seen = text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, waiting);
  release.set_value();
  holder.join();

  expected.insert(std::wstring(L"Converting:").size(),
                  L"\r\nWaiting for another conversion of this library to finish...");
  const auto done = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Position() != 100 && std::chrono::steady_clock::now() < done)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Position(), 100);
  EXPECT_TRUE(::IsWindow(dialog_));
}

// A file dropped from Explorer: the first of the files goes into the path box; a folder does not.
TEST_F(MainDialogTest, DroppedFileGoesIntoThePathBox) {
  Open();
  const std::wstring file = HostPath(kExamples + "/hand-kept.sldmat");
  const std::wstring other = HostPath(kExamples + "/solidworks-library.sldmat");
  const struct {
    const char* what;
    std::vector<std::wstring> files;
    std::wstring taken;  // empty: refused
  } cases[] = {
      {"a file", {file}, file},
      {"two files", {other, file}, other},
      {"a folder", {work_}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetPath(L"");
    // The drop as Explorer hands it over: DROPFILES followed by the wide names, each ended by a
    // null character and the list by a second one; the window frees it (DragFinish).
    std::wstring names;
    for (const std::wstring& name : c.files) names += name + L'\0';
    names += L'\0';
    HGLOBAL drop = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    ASSERT_NE(drop, nullptr);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(drop));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(drop);
    Send(dialog_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop));
    EXPECT_EQ(Text(Item(1003)), c.taken);
    EXPECT_EQ(BeginEnabled(), !c.taken.empty());
  }
}

// Rows still denser than any element (a kg/m3 value in a file mostly in g/cm3) get short lines after
// "Done." that name this window's repair entry.
TEST_F(MainDialogTest, DenseRowsAddShortWarningLinesAfterDone) {
  Open();
  const std::wstring source = work_ + L"\\dense.sldmat";
  WriteFile(source,
            "<materials>\n  <material name=\"Dense steel\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n"
            "    <DENS value=\"7850\"/>\n  </material>\n  <material name=\"Light A\">\n    <EX value=\"2e11\"/>\n"
            "    <NUXY value=\"0.3\"/>\n    <DENS value=\"7.85\"/>\n  </material>\n  <material name=\"Light B\">\n"
            "    <EX value=\"7e10\"/>\n    <NUXY value=\"0.33\"/>\n    <DENS value=\"2.7\"/>\n  </material>\n"
            "</materials>\n");
  const std::wstring expected = LogicLogOf(source);
  EXPECT_NE(expected.find(L"system menu"), std::wstring::npos) << "this window's repair entry";
  SetPath(source);
  Begin();
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Position(), 100);
  ::DeleteFileW(source.c_str());
}

// A library as the CAD program ships them (kg/m3, UTF-8 without a mark) gives the rows it holds.
TEST_F(MainDialogTest, RealShapedKilogramFileIsReadAsItStores) {
  const std::string header = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";
  SetLibrary(&header);  // the demo library has its own Plain Carbon Steel, which would win
  Open();
  const std::wstring source = HostPath(kCliData + "/kilograms.sldmat");
  const std::wstring expected = LogicLogOf(source);
  SetPath(source);
  Begin();
  EXPECT_EQ(Log(), expected);
  const std::string library = ReadFile(LibraryPath());
  EXPECT_NE(library.find("Plain Carbon Steel                      |VonMises    |7858        |"), std::string::npos)
      << library;
  EXPECT_NE(library.find("6061 Alloy                              |VonMises    |2700        |"), std::string::npos);
}

// "Repair densities..." of the system menu asks in a message box; Yes repairs with the log and bar.
TEST_F(MainDialogTest, SystemMenuRepairAsksThenRepairs) {
  const std::string dense = demo_ + testrows::RowLine({"Steel", "VonMises", "7.858e+006", "2e+011", "0.3"});
  SetLibrary(&dense);
  const std::wstring expected =
      LogicLogOf(L"", [](MainDialogLogic& logic) { logic.OnMenuCommand(IDM_REPAIR_DENSITIES); });
  Open();
  ::PostMessageW(dialog_, WM_SYSCOMMAND, IDM_REPAIR_DENSITIES, 0);
  HWND question = WaitForWindow(::GetCurrentProcessId(), kMainCaption, dialog_);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(ReadFile(LibraryPath()), dense) << "nothing changes before the answer";
  ::PostMessageW(question, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(WaitUntilGone(question, std::chrono::seconds(10)));
  for (int i = 0; i < 500 && Position() != 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Log(), expected);
  EXPECT_NE(ReadFile(LibraryPath()).find("Steel                                   |VonMises    |7858        |"),
            std::string::npos);
}

// A file as ElementTree writes one (UTF-16, escaped names): the rows hold the decoded names, byte
// for byte as the Linux tool writes them.
TEST_F(MainDialogTest, EscapedNamesReachTheLibraryDecoded) {
  Open();
  SetPath(HostPath(kCliData + "/elementtree.sldmat"));
  Begin();
  EXPECT_EQ(Position(), 100) << Log();
  EXPECT_EQ(ReadFile(LibraryPath()), ReadFile(HostPath(kCliData + "/elementtree-library.txt")));
}

TEST_F(MainDialogTest, MissingLibraryErrorsPileUpBelowReady) {
  SetLibrary(nullptr);
  Open();
  // The folder stays where an undo record of an earlier test is still in it.
  const std::wstring library = LibraryPath();
  const bool folderGone =
      ::GetFileAttributesW(library.substr(0, library.find_last_of(L"\\/")).c_str()) == INVALID_FILE_ATTRIBUTES;
  const std::wstring notFound =
      L"\r\nERROR: There was an error reading your Veltrana material file. Please make \r\n sure that you have "
      L"Veltrana properly installed.\r\n" +
      std::wstring(folderGone ? L"No Veltrana folder: start Veltrana once to make it."
                              : L"No materials.txt: start Veltrana once to make it.");
  SetPath(HostPath(kExamples + "/hand-kept.sldmat"));
  Begin();
  EXPECT_EQ(Log(), L"Ready." + notFound);
  EXPECT_EQ(Position(), 0);
  Begin();
  EXPECT_EQ(Log(), L"Ready." + notFound + notFound);
}

TEST_F(MainDialogTest, UnreadableSourceFileLeavesTheLibraryAlone) {
  Open();
  SetPath(work_ + L"\\no such file.sldmat");
  Begin();
  EXPECT_EQ(
      Log(),
      L"Converting:\r\nERROR: There was an error reading your SolidWorks \r\nmaterial file. Please make sure that "
      L"the file location you provided is correct, \r\nand that the file is not corrupt or damaged.\r\n"
      L"No such SolidWorks file: check its name.");
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(ReadFile(LibraryPath()), demo_);
}

// The open-file dialog over the main dialog, once "SW material file..." is pressed.
HWND OpenFileDialog(HWND owner) {
  ::PostMessageW(::GetDlgItem(owner, 3), BM_CLICK, 0, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    for (HWND w = ::GetTopWindow(nullptr); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT))
      if (w != owner && ::GetWindow(w, GW_OWNER) == owner && ClassName(w) == L"#32770" && ::IsWindowVisible(w))
        return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

TEST_F(MainDialogTest, FileChooserOffersTheFourFiltersAndPutsTheChosenPathInTheBox) {
  Open();
  HWND chooser = OpenFileDialog(dialog_);
  ASSERT_NE(chooser, nullptr);
  HWND types = ::GetDlgItem(chooser, cmb1);
  ASSERT_NE(types, nullptr);
  const wchar_t* filters[] = {L"SLDMAT Files (*.sldmat)", L"Text files (*.txt)", L" XML files (*.xml)",
                              L"All Files (*.*)"};
  ASSERT_EQ(Send(types, CB_GETCOUNT), 4);
  for (int i = 0; i < 4; ++i) {
    wchar_t item[64] = L"";
    Send(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(std::wstring(item), filters[i]);
  }
  EXPECT_EQ(Send(types, CB_GETCURSEL), 0);

  const std::wstring chosen = HostPath(kExamples + "/hand-kept.sldmat");
  HWND name = ::GetDlgItem(chooser, edt1);
  if (name == nullptr) name = ::GetDlgItem(chooser, cmb13);
  ASSERT_NE(name, nullptr);
  Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
  ::PostMessageW(chooser, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitUntilGone(chooser));
  EXPECT_EQ(Text(Item(1003)), chosen);
  EXPECT_TRUE(BeginEnabled());
  // The scratch file's folder is where it was: browsing moved no current directory.
  wchar_t current[MAX_PATH] = L"";
  ::GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(std::wstring(current), work_);
}

// Enter in the path box converts what was typed, and the window stays open over it.
TEST_F(MainDialogTest, EnterInThePathBoxConvertsAndKeepsTheWindowOpen) {
  Open();
  const std::wstring source = HostPath(kExamples + "/hand-kept.sldmat");
  const std::wstring expected = LogicLogOf(source);
  SetPath(source);
  ::PostMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(1003)), TRUE);
  ::PostMessageW(Item(1003), WM_KEYDOWN, VK_RETURN, 0);
  ::PostMessageW(Item(1003), WM_KEYUP, VK_RETURN, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Log() != expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Log(), expected);
  EXPECT_TRUE(::IsWindow(dialog_));
  EXPECT_EQ(Text(Item(1003)), source);
}

TEST_F(MainDialogTest, CancelledFileChooserChangesNothing) {
  Open();
  SetPath(L"typed.sldmat");
  HWND chooser = OpenFileDialog(dialog_);
  ASSERT_NE(chooser, nullptr);
  ::PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitUntilGone(chooser));
  EXPECT_EQ(Text(Item(1003)), L"typed.sldmat");
  EXPECT_TRUE(BeginEnabled());
}

// Start-up: common controls, the settings key, the dialog, and false once it closes.
// --- Details, undo and preview: the view shows and forwards; the logic's tests cover the rest ---

const std::wstring kDetailsCaption = L"Details of the last conversion";

std::wstring Cell(HWND list, int row, int column) {
  wchar_t text[256] = L"";
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 256;
  Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

TEST_F(MainDialogTest, DetailsDialogListsTheConversionSortsByAClickedColumnAndFilters) {
  Open();
  EXPECT_FALSE(::IsWindowEnabled(Item(1020)));
  const std::wstring example = HostPath(kExamples + "/solidworks-library.sldmat");
  const apptest::ShownDetails expected = LogicDetailsOf(example);
  SetPath(example);
  Begin();
  ASSERT_TRUE(::IsWindowEnabled(Item(1020)));
  // Posted: the details dialog's modal loop runs inside the handler.
  ::PostMessageW(Item(1020), BM_CLICK, 0, 0);
  HWND details = WaitForWindow(::GetCurrentProcessId(), kDetailsCaption);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(::GetWindow(details, GW_OWNER), dialog_);
  ExpectTemplate(details, kDetailsControls, std::size(kDetailsControls), {400, 222});
  HWND list = ::GetDlgItem(details, 1021);
  EXPECT_EQ(Text(::GetDlgItem(details, 1024)), Widen(expected.summary));
  ASSERT_EQ(Send(list, LVM_GETITEMCOUNT), 6);
  ASSERT_EQ(expected.rows.size(), 6u);
  EXPECT_EQ(Cell(list, 0, 0), L"Plain Carbon Steel");
  for (int row = 0; row < 6; ++row) EXPECT_EQ(Cell(list, row, 1), Widen(expected.rows[row][1])) << row;
  EXPECT_EQ(Cell(list, 5, 2), L"density");
  EXPECT_EQ(Cell(list, 3, 0), L"Stahl 1.4301 (Edelstahl, gegl\u00fcht)");

  // A click on the density column's header, as the list view reports it to its dialog.
  NMLISTVIEW click = {};
  click.hdr.hwndFrom = list;
  click.hdr.idFrom = 1021;
  click.hdr.code = LVN_COLUMNCLICK;
  click.iItem = -1;
  click.iSubItem = 4;
  Send(details, WM_NOTIFY, 1021, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(Cell(list, 0, 0), L"Nylon 6/10");
  EXPECT_EQ(Cell(list, 5, 4), L"8000");
  HDITEMW mark = {};
  mark.mask = HDI_FORMAT;
  Send(reinterpret_cast<HWND>(Send(list, LVM_GETHEADER)), HDM_GETITEMW, 4, reinterpret_cast<LPARAM>(&mark));
  EXPECT_NE(mark.fmt & HDF_SORTUP, 0);

  // The filter's third choice: left out.
  HWND filter = ::GetDlgItem(details, 1022);
  EXPECT_EQ(Send(filter, CB_GETCOUNT), 7) << "every outcome, the five outcomes, warnings";
  Send(filter, CB_SETCURSEL, 2);
  Send(details, WM_COMMAND, MAKEWPARAM(1022, CBN_SELCHANGE), reinterpret_cast<LPARAM>(filter));
  EXPECT_EQ(Send(list, LVM_GETITEMCOUNT), 1);
  EXPECT_EQ(Cell(list, 0, 0), L"Nylon 6/10");

  Send(::GetDlgItem(details, IDOK), BM_CLICK);
  EXPECT_TRUE(WaitUntilGone(details));
  EXPECT_TRUE(::IsWindowEnabled(dialog_));
}

TEST_F(MainDialogTest, UndoFromTheSystemMenuAsksAndYesPutsTheLibraryBack) {
  Open();
  SetPath(HostPath(kExamples + "/solidworks-library.sldmat"));
  Begin();
  ASSERT_NE(ReadFile(LibraryPath()), demo_);
  ::PostMessageW(dialog_, WM_SYSCOMMAND, IDM_UNDO, 0);
  // The question is a message box with the window's caption.
  HWND question = WaitForWindow(::GetCurrentProcessId(), kMainCaption, dialog_);
  ASSERT_NE(question, nullptr);
  HWND yes = ::GetDlgItem(question, IDYES);
  ASSERT_NE(yes, nullptr);
  Send(yes, BM_CLICK);
  EXPECT_TRUE(WaitUntilGone(question));
  for (int i = 0; i < 100 && Log().rfind(L"Undone: ", 0) != 0; ++i) ::Sleep(50);
  EXPECT_EQ(Log().rfind(L"Undone: ", 0), 0u) << Log().size();
  EXPECT_EQ(ReadFile(LibraryPath()), demo_);
}

TEST_F(MainDialogTest, PreviewFromTheSystemMenuOpensTheDetailsOfADryRun) {
  Open();
  SetPath(HostPath(kExamples + "/hand-kept.sldmat"));
  ::PostMessageW(dialog_, WM_SYSCOMMAND, IDM_PREVIEW, 0);
  HWND details = WaitForWindow(::GetCurrentProcessId(), L"Preview: what a conversion would do (nothing was changed)");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(Send(::GetDlgItem(details, 1021), LVM_GETITEMCOUNT), 6);
  Send(::GetDlgItem(details, IDOK), BM_CLICK);
  EXPECT_TRUE(WaitUntilGone(details));
  EXPECT_EQ(ReadFile(LibraryPath()), demo_);
  EXPECT_FALSE(::IsWindowEnabled(Item(1020))) << "a preview is no conversion";
}

TEST(NativeStartUp, ShowsTheDialogSetsTheSettingsKeyAndReturnsFalse) {
  ::RegDeleteKeyW(HKEY_CURRENT_USER, CVA_ZodevadoZiveroveduApp::RegistryKey());
  std::future<bool> result =
      std::async(std::launch::async, [] { return theApp.InitInstance(::GetModuleHandleW(nullptr)); });
  HWND dialog = WaitForWindow(::GetCurrentProcessId(), kMainCaption);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ClassName(::GetDlgItem(dialog, 1005)), PROGRESS_CLASSW);
  PressEscape(dialog);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  HKEY key = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, CVA_ZodevadoZiveroveduApp::RegistryKey(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  if (key != nullptr) ::RegCloseKey(key);
}

}  // namespace
