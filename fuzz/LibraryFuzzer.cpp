// Arbitrary bytes as the materials library, given to duplicate removal and commit: the result must
// keep the header lines and the first row of every distinct key, in order, and nothing may be left
// behind but the library itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzTempDir.h"
#include "LibraryCheck.h"
#include "conversion/MaterialConverter.h"
#include "conversion/ProgressReporter.h"
#include "platform/ON_String.h"
#include "platform/ON_wString.h"

namespace {

class NoProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "library fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzsupport::Places& places = fuzzsupport::LibraryPlaces();
  const std::string before(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteFile(places.library, data, size);

  NoProgress progress;
  MaterialConverter job(u"dummy.sldmat");
  if (job.LibraryPath().IsEmpty()) Fail("library not found");
  if (!job.RemoveDuplicates(progress)) Fail("RemoveDuplicates returned false");
  if (!job.Commit()) Fail("Commit returned false");

  std::size_t dropped = 0;
  const std::string expected = librarycheck::ExpectedAfterCommit(before, &dropped);
  if (ReadAll(places.library) != expected) Fail("library is not header + first row of each key");
  if (static_cast<std::size_t>(job.Results().duplicateCount) != dropped) Fail("duplicate count is wrong");

  for (const auto& folder : {places.library.parent_path(), places.work}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path() != places.library) Fail("a file was left behind");
    }
  }
  return 0;
}
