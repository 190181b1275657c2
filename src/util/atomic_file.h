#pragma once
// Durable file writes of the host's own (the backup copies, "installation.json"): a new file's
// bytes are on the disk before its name is, and its name before the write counts as done, so a
// power cut leaves the old file or the whole new one, never an empty or torn one.
//
// Every such write goes through one FileSystem, the process's. It is the POSIX one; a test puts
// its own under it (one that forgets what a power cut forgets, or one that holds a write), the
// way SQLite's default VFS is replaced under the database files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quillet::files {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates the file, 0600, and writes `content`; nothing is synced. Whatever held the name
  // before (a file, a link) is replaced, never written through.
  virtual Status write_file(const std::filesystem::path& path, std::string_view content) = 0;
  // fsync of a file or a folder.
  virtual Status sync(const std::filesystem::path& path) = 0;
  // Renames within one folder. Without `replace` an existing `to` makes it fail, untouched.
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool replace) = 0;
  // Removes a file; one that is not there counts as removed.
  virtual Status remove(const std::filesystem::path& path) = 0;
  // Creates one folder, 0700, whose parent exists; an existing folder counts as made.
  virtual Status make_dir(const std::filesystem::path& path) = 0;
};

// The process's file system. Thread: any.
FileSystem& file_system();
// Puts `fs` under every durable write; null puts the POSIX one back. Thread: only while no other
// thread writes files (a test's set-up and tear-down).
void set_file_system(FileSystem* fs);

// Creates `dir` with its missing parents; every folder it makes is synced into its parent before
// the call answers. Failure: what went wrong, with the path.
Status make_dirs(const std::filesystem::path& dir);

// make_dirs, then the folder must be this user's and is made private (0700) when it is not: a
// folder another user owns is an error, not a place for the user's files.
Status make_private_dirs(const std::filesystem::path& dir);

// A small file of the user's own, read whole. Missing when the name is free; Refused (with why)
// when the name holds a link, a FIFO, a device, another user's file, a file others may write, or
// more than `max_bytes`: nothing of it is read, and nothing waits on it. A file readable by
// others is made private. An I/O failure (a folder, no permission) is an error.
struct PrivateFile {
  enum class Kind { Read, Missing, Refused };
  Kind kind;
  std::string bytes;
  std::string why;
};
Result<PrivateFile> read_private_file(const std::filesystem::path& path, std::size_t max_bytes);

// Why the name `path` must not be opened as one of the user's files: a link, a FIFO, a device or
// another user's file holds it. None when it is free or holds this user's regular file, which is
// made private (0600) when others could read it.
std::optional<std::string> unusable_private_file(const std::filesystem::path& path);

// Opens (creating, 0600) a file of the user's own for reading and writing (an existing one in a
// read-only place for reading), without following a link; anything but this user's regular file
// is refused. The caller owns the descriptor.
Result<int> open_private_file(const std::filesystem::path& path);

// Makes a finished temporary file durable under its real name: syncs `temp`, renames it to
// `target` (never over an existing file unless `replace`) and syncs the folder. On failure the
// temporary file is left where it is.
Status publish(const std::filesystem::path& temp, const std::filesystem::path& target,
               bool replace);

// Writes `content` to "<path>.tmp" and publishes it over `path`.
Status write_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace quillet::files
