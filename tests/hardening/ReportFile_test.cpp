// The report file under kills: it is written beside its path and takes its place only when
// complete, so a run killed part way leaves the earlier report whole and nothing beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "conversion/LibraryLock.h"
#include "platform/ON_String.h"

namespace hardening {
namespace {

constexpr char kWaiting[] = "Waiting for another conversion of this library to finish...";

TEST(ReportFile, KilledRunLeavesTheEarlierReportWhole) {
  Sandbox box;
  WriteFile(box.library(), LibraryText(3));
  const fs::path source = box.work() / "in.sldmat";
  WriteFile(source, MaterialFile(20, "Reported"));
  const std::string earlier = "an earlier report\r\n";
  WriteFile(box.work() / "report.csv", earlier);

  // The tool has made its report file and waits for the lock, with the header written: killed
  // there, and once more after it converted the first of two files.
  auto lock = std::make_unique<LibraryLock>(ON_String(box.library().c_str()));
  ASSERT_TRUE(lock->IsHeld());
  ToolOptions options = ConvertInto(box, source);
  options.args = {"--report", "report.csv", "--", source.string(), source.string()};
  ToolProcess tool(options);
  ASSERT_TRUE(tool.WaitForStderr(kWaiting, std::chrono::seconds(60))) << tool.Stderr();
  tool.Kill();
  tool.Wait();
  lock.reset();
  EXPECT_EQ(ReadFile(box.work() / "report.csv"), earlier);
  EXPECT_EQ(ListFolder(box.work()), (std::vector<std::string>{"in.sldmat", "report.csv"}));

  // Uncontended, the same run replaces it.
  const ToolResult result = RunTool(options);
  ASSERT_TRUE(result.EndedNormally()) << result.err;
  EXPECT_EQ(ReadFile(box.work() / "report.csv").rfind("file,name,outcome", 0), 0u);
  EXPECT_EQ(ListFolder(box.work()), (std::vector<std::string>{"in.sldmat", "report.csv"}));
}

}  // namespace
}  // namespace hardening
