// The undo's files beside a library, and reading files through a hash.
#include "UndoFiles.h"

#include <algorithm>
#include <memory>

#include "LineFile.h"
#include "platform/AppData.h"

namespace undofiles {

namespace {

// Each ReadThrough reads at most this many bytes per step, into one buffer made once per call.
constexpr std::size_t kChunk = 1 << 16;
// No record of ours is longer.
constexpr std::size_t kLongestRecord = 64 * 1024;

// Where the name of the library starts in its path.
std::size_t NameStart(const std::string& path) {
  // Either '/' or the platform's own separator ends the folder part, so the last of either kind
  // wins; the '\0' ends the set for find_last_of.
  const char separators[] = {'/', static_cast<char>(platform::kPathSeparator), '\0'};
  const std::size_t slash = path.find_last_of(separators);
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string SidePath(const std::string& library, const char* suffix) {
  const std::size_t start = NameStart(library);
  // The side file's name is the library's name with a dot before it and the suffix after it, in
  // the same folder: "dir/lib.txt" with ".veltrana-undo" gives "dir/.lib.txt.veltrana-undo", and
  // "lib.txt" alone gives ".lib.txt.veltrana-undo".
  return library.substr(0, start) + "." + library.substr(start) + suffix;
}

}  // namespace

std::string Target(platform::Env& env, const std::string& library) {
  std::string folder, name;
  // When the host cannot locate the path or names no file, the path as given is the target.
  if (!env.Locate(library, folder, name) || name.empty()) return library;
  if (folder.empty()) return name;
  const char last = folder.back();
  // A separator is added only when the folder does not already end in one.
  if (last == '/' || last == static_cast<char>(platform::kPathSeparator)) return folder + name;
  return folder + static_cast<char>(platform::kPathSeparator) + name;
}

std::string RecordPathOf(const std::string& target) { return SidePath(target, ".veltrana-undo"); }
std::string KeptPathOf(const std::string& target) { return SidePath(target, ".veltrana-undo-before"); }
std::string EarlierPathOf(const std::string& target) { return SidePath(target, ".veltrana-undo-earlier"); }

bool WriteRecord(platform::Env& env, const std::string& target, const UndoRecord& record) {
  return WriteWholeFile(RecordPathOf(target), record.Format(), env);
}

bool ReadRecord(platform::Env& env, const std::string& target, UndoRecord& record) {
  std::string text;
  {
    const std::unique_ptr<platform::SequentialFile> file = env.OpenSequential(RecordPathOf(target));
    if (!file) return false;
    char buffer[4096];
    std::ptrdiff_t got;
    while ((got = file->Read(buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      // The check runs after each piece, so an oversized file fails without being read to its end.
      if (text.size() > kLongestRecord) return false;
    }
    if (got < 0) return false;
  }
  return record.Parse(text);
}

bool ReadThrough(platform::SequentialFile& file, std::uint64_t limit, ContentHash& hash, platform::OutputFile* out,
                 ContentHash* prefix, std::uint64_t prefixSize, ContentHash* rest) {
  std::string buffer(kChunk, '\0');
  std::uint64_t done = 0;
  while (done < limit) {
    // want never exceeds kChunk, so the cast to size_t below cannot narrow it.
    const std::uint64_t want = limit - done < kChunk ? limit - done : kChunk;
    const std::ptrdiff_t got = file.Read(buffer.data(), static_cast<std::size_t>(want));
    if (got < 0) return false;
    // End of file: the loop stops short of limit, and the return below decides whether that counts
    // as a failure.
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    hash.Update(piece);
    // take is how much of this piece still lies within the first prefixSize bytes. With prefixSize
    // 70000, the first 65536-byte piece goes wholly to prefix; of the second piece, 4464 bytes go
    // to prefix and the rest to rest.
    const std::uint64_t take = done < prefixSize ? std::min<std::uint64_t>(prefixSize - done, piece.size()) : 0;
    if (prefix) prefix->Update(piece.substr(0, static_cast<std::size_t>(take)));
    if (rest) rest->Update(piece.substr(static_cast<std::size_t>(take)));
    if (out && !out->Append(piece)) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return limit == kWholeFile || done == limit;
}

bool ReadThrough(platform::Env& env, const std::string& path, std::uint64_t limit, ContentHash& hash,
                 platform::OutputFile* out) {
  const std::unique_ptr<platform::SequentialFile> file = env.OpenSequential(path);
  return file && ReadThrough(*file, limit, hash, out);
}

bool ReadLibrary(platform::Env& env, const std::string& path, ContentHash& hash, platform::FileState& state,
                 bool& stateKnown, ContentHash* prefix, std::uint64_t prefixSize, ContentHash* rest) {
  const std::unique_ptr<platform::SequentialFile> file = env.OpenSequential(path);
  if (!file) return false;
  platform::FileState before;
  stateKnown = file->State(before);
  if (!ReadThrough(*file, kWholeFile, hash, nullptr, prefix, prefixSize, rest)) return false;
  // State is compared before and after the read. It counts as known only if both states could be
  // had, they match, and the size equals the bytes hashed.
  stateKnown = stateKnown && file->State(state) && state == before && state.size == hash.Size();
  return true;
}

}  // namespace undofiles
