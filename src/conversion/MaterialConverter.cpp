// The conversion job: its construction and library lookup, the failures it notes, and the public
// calls, each carried out by the job's stage (Converter*.cpp).
#include "MaterialConverter.h"

#include <string>
#include <utility>

#include "ConverterJob.h"
#include "LibraryFiles.h"
#include "platform/AppData.h"
#include "platform/Path.h"

// Paths go narrow through the path form, so a name that is not UTF-8 opens the very same file.
MaterialConverter::Job::Job(const ON_wString& source, const ConverterOptions& given)
    : options(given),
      env(given.env ? *given.env : platform::Env::Default()),
      sourcePath(platform::NarrowPath(source)) {}

MaterialConverter::MaterialConverter(const ON_wString& source, const ConverterOptions& options)
    : job_(std::make_unique<Job>(source, options)) {
  ON_wString location;
  const bool named = LibraryLocation(location);
  if (named && platform::PathExists(location)) {
    job_->libraryPath = platform::NarrowPath(location);
  } else {
    job_->NoteMissingLibrary(named, location);
  }
}

MaterialConverter::MaterialConverter(const ON_wString& source, const ON_wString& libraryLocation,
                                     const ConverterOptions& options)
    : job_(std::make_unique<Job>(source, options)) {
  if (platform::PathExists(libraryLocation)) {
    job_->libraryPath = platform::NarrowPath(libraryLocation);
  } else {
    job_->Fail(FailedStep::GivenLibrary, platform::Status(platform::Status::Code::NotFound,
                                                          platform::NarrowPath(libraryLocation).str(), "no such file"));
  }
}

MaterialConverter::MaterialConverter(MaterialConverter&&) noexcept = default;
MaterialConverter::~MaterialConverter() = default;

void MaterialConverter::Job::NoteMissingLibrary(bool named, const ON_wString& location) {
  using platform::Status;
  ON_wString appData;
  if (Status made = platform::UserAppDataFolder(appData); !made.ok()) {
    Fail(FailedStep::AppData, std::move(made));
    return;
  }
  const std::string where = platform::NarrowPath(location).str();
  if (!named) {
    Fail(FailedStep::LibraryLookup, Status(Status::Code::IoError, where, "path too long"));
    return;
  }
  // The product makes its folder when it first runs.
  ON_wString folder = appData;
  folder += platform::kPathSeparator;
  folder.Append(u"Veltrana", 8);
  if (!platform::PathIsFolder(folder)) {
    Fail(FailedStep::LibraryLookup,
         Status(Status::Code::NoFolder, platform::NarrowPath(folder).str(), "no such folder"));
    return;
  }
  Fail(FailedStep::LibraryLookup, Status(Status::Code::NotFound, where, "no such file"));
}

bool MaterialConverter::Job::Fail(FailedStep step, platform::Status status) {
  if (!failure.failed()) failure = RunFailure{step, std::move(status)};
  return false;
}

platform::Status MaterialConverter::Job::LibraryChanged() const {
  return platform::Status(platform::Status::Code::Changed, libraryPath.str(), "changed by another program");
}

platform::Status MaterialConverter::Job::LibraryUnreadable() const {
  return platform::Status(platform::Status::Code::IoError, libraryPath.str(), "cannot be read");
}

platform::Status MaterialConverter::Job::ScratchChanged() const {
  const std::string where = scratchPath.IsEmpty() ? libraryPath.str() : scratchPath.str();
  return platform::Status(platform::Status::Code::Changed, where, "the scratch file was changed by another program");
}

void MaterialConverter::KeepUndo(UndoKeeper* undo) { job_->undo = undo; }

bool MaterialConverter::Import(ProgressReporter& progress) {
  try {
    return job_->Import(progress);
  } catch (...) {
    if (!job_->failure.failed()) {
      job_->Fail(FailedStep::Source,
                 platform::Status(platform::Status::Code::IoError, job_->sourcePath.str(), "could not be read"));
    }
    return false;
  }
}

bool MaterialConverter::RemoveDuplicates(ProgressReporter& progress) { return job_->RemoveDuplicates(progress); }

bool MaterialConverter::RepairDensities(ProgressReporter& progress, DensityRepairObserver* repairObserver) {
  return job_->RepairDensities(progress, repairObserver);
}

bool MaterialConverter::Commit() { return job_->Commit(); }

const ON_String& MaterialConverter::SourcePath() const { return job_->sourcePath; }
const ON_String& MaterialConverter::LibraryPath() const { return job_->libraryPath; }
const ON_String& MaterialConverter::ScratchPath() const { return job_->scratchPath; }
const ConverterResults& MaterialConverter::Results() const { return job_->results; }
bool MaterialConverter::ForecastMade() const { return job_->forecastMade; }
const RunFailure& MaterialConverter::Failure() const { return job_->failure; }
