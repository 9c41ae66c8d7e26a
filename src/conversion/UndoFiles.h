// Where the undo's files lie beside a library, and the reads both the keeping and the undo make:
// for UndoKeeper and the undo only (the window and the command line use UndoState.h).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "ContentHash.h"
#include "UndoRecord.h"
#include "platform/Env.h"

namespace undofiles {

// The file the library's path leads to (a symbolic link followed): the one a commit replaces,
// beside which its state is kept.
std::string Target(platform::Env& env, const std::string& library);

// Beside target: the record, the kept old file, and an earlier state set aside while a run decides
// whether it stays.
std::string RecordPathOf(const std::string& target);
std::string KeptPathOf(const std::string& target);
std::string EarlierPathOf(const std::string& target);

// The record beside target, replaced in one step; false when it could not be written.
bool WriteRecord(platform::Env& env, const std::string& target, const UndoRecord& record);
// The record beside target; false when there is none, it cannot be read, or it is no record.
bool ReadRecord(platform::Env& env, const std::string& target, UndoRecord& record);

// A limit for ReadThrough: the whole file.
inline constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();

// Reads up to limit bytes of file through hash (and into out, when given); with prefix, its first
// prefixSize bytes go through prefix too, and with rest the bytes after them through rest. False
// when it cannot be read, when out refused a write, or when the file held fewer than a limit's
// bytes (other than kWholeFile).
bool ReadThrough(platform::SequentialFile& file, std::uint64_t limit, ContentHash& hash,
                 platform::OutputFile* out = nullptr, ContentHash* prefix = nullptr, std::uint64_t prefixSize = 0,
                 ContentHash* rest = nullptr);
// The same for the file at path; false too when it cannot be opened.
bool ReadThrough(platform::Env& env, const std::string& path, std::uint64_t limit, ContentHash& hash,
                 platform::OutputFile* out = nullptr);

// Reads all of the library through hash (and prefix and rest as ReadThrough does); stateKnown tells
// whether state is the file as read (nothing written to it while it was read), which a later
// replacement can then require.
bool ReadLibrary(platform::Env& env, const std::string& path, ContentHash& hash, platform::FileState& state,
                 bool& stateKnown, ContentHash* prefix = nullptr, std::uint64_t prefixSize = 0,
                 ContentHash* rest = nullptr);

}  // namespace undofiles
