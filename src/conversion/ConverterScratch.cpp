// The job's scratch file: a new file in the current folder under a name no entry has, or one in
// the library's own folder where none can be made here.
#include <memory>
#include <string>
#include <utility>

#include "ConverterJob.h"
#include "LibraryFiles.h"

namespace {

// Scratch names tried after "temp.txt" before duplicate removal gives up.
constexpr int kScratchNameAttempts = 1000;

// Creates a new, empty scratch file in the current directory. Anything already at a name (a file,
// a folder, a symbolic link, even a dangling one) moves on to the next name, and the host's
// creation itself refuses an entry that appeared in between: no existing file is ever touched.
platform::Status CreateScratchHere(platform::Env& env, std::string& name,
                                   std::unique_ptr<platform::ScratchFile>& file) {
  platform::Status created;
  for (int attempt = 0; attempt <= kScratchNameAttempts; ++attempt) {
    name = ScratchName(attempt);
    if (env.EntryExists(name)) continue;
    created = env.CreateScratchFile(name, file);
    if (created.ok() || created.code() != platform::Status::Code::Exists) return created;
  }
  return created.ok() ? platform::Status(platform::Status::Code::Exists, name, "every scratch name is taken") : created;
}

}  // namespace

bool MaterialConverter::Job::OpenScratch() {
  if (heldScratch.file) return true;
  std::string name;
  std::unique_ptr<platform::ScratchFile> file;
  if (!CreateScratchHere(env, name, file).ok()) {
    // A current folder this user may not write (the window started in the installation folder,
    // /proc): the library's own folder, where the commit writes anyway.
    name.clear();
    file.reset();
    platform::Status beside = env.CreateScratchBeside(libraryPath.str(), file);
    if (!file) return Fail(FailedStep::Scratch, std::move(beside));
  }
  heldScratch.file = std::move(file);
  heldScratch.keep = false;
  scratchPath = name.c_str();
  return true;
}

bool MaterialConverter::Job::DropScratch() {
  heldScratch.Drop();
  scratchPath = ON_String();
  return false;
}
