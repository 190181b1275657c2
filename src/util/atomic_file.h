#pragma once
// Durable file writes of the host's own (the backup copies, "installation.json"): a new file's
// bytes are on the disk before its name is, and its name before the write counts as done, so a
// power cut leaves the old file or the whole new one, never an empty or torn one.
//
// Every such write goes through one FileSystem, the process's. It is the POSIX one; a test puts
// its own under it (one that forgets what a power cut forgets, or one that holds a write), the
// way SQLite's default VFS is replaced under the database files.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quillet::files {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates or truncates the file and writes `content`; nothing is synced.
  virtual Status write_file(const std::filesystem::path& path, std::string_view content) = 0;
  // fsync of a file or a folder.
  virtual Status sync(const std::filesystem::path& path) = 0;
  // Renames within one folder. Without `replace` an existing `to` makes it fail, untouched.
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool replace) = 0;
  // Removes a file; one that is not there counts as removed.
  virtual Status remove(const std::filesystem::path& path) = 0;
  // Creates one folder whose parent exists; an existing folder counts as made.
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

// Makes a finished temporary file durable under its real name: syncs `temp`, renames it to
// `target` (never over an existing file unless `replace`) and syncs the folder. On failure the
// temporary file is left where it is.
Status publish(const std::filesystem::path& temp, const std::filesystem::path& target,
               bool replace);

// Writes `content` to "<path>.tmp" and publishes it over `path`.
Status write_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace quillet::files
