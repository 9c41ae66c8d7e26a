// The tool's output on Windows: UTF-8 bytes with line feeds as given where it is redirected, wide
// text where it is a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/Console.h"

namespace {

const char kText[] = "Stahl gegl\xC3\xBCht \xCE\xA9\n2.1e+011|\n";

// Points standard output at handle for the test's length.
class StandardOutputAt {
 public:
  explicit StandardOutputAt(HANDLE handle) : previous_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutputAt() { SetStdHandle(STD_OUTPUT_HANDLE, previous_); }
  StandardOutputAt(const StandardOutputAt&) = delete;
  StandardOutputAt& operator=(const StandardOutputAt&) = delete;

 private:
  HANDLE previous_;
};

TEST(ConsoleWindows, RedirectedOutputIsTheUtf8BytesWithLineFeeds) {
  wchar_t folder[MAX_PATH];
  wchar_t path[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  ASSERT_NE(GetTempFileNameW(folder, L"vlt", 0, path), 0u);
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StandardOutputAt redirect(file);
    platform::WriteStandardOutput(kText);
  }
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[256];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
  CloseHandle(file);
  EXPECT_EQ(std::string(buffer, got), kText);
}

TEST(ConsoleWindows, AConsoleShowsTheLettersWhateverItsCodePage) {
  // A console of the test's own, whatever the process was started with.
  FreeConsole();
  AllocConsole();
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  DWORD probe = 0;
  if (screen == INVALID_HANDLE_VALUE || !WriteConsoleW(screen, L"\r", 1, &probe, nullptr)) {
    // Wine without a display gives a console that takes no output.
    GTEST_SKIP() << "no console that shows text here";
  }
  // A code page without these letters: bytes would come out as other characters.
  const UINT previousPage = GetConsoleOutputCP();
  SetConsoleOutputCP(437);
  {
    StandardOutputAt console(screen);
    platform::WriteStandardOutput("Stahl gegl\xC3\xBCht \xCE\xA9");
  }
  SetConsoleOutputCP(previousPage);
  wchar_t shown[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 15, COORD{0, 0}, &read));
  CloseHandle(screen);
  EXPECT_EQ(std::wstring(shown, read), L"Stahl gegl\u00FCht \u03A9");
}

}  // namespace
