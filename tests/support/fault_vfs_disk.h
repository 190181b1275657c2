#pragma once
// A disk that forgets what a power cut forgets, for the files below one folder. It stands under
// SQLite (through FaultVfs::forget_under) and under the host's durable writes (as the process's
// files::FileSystem), and keeps, for every file, what was written since its last sync, and for
// every folder, which names were made, removed or renamed since its last sync.
//
// At a cut, for each file with unsynced writes, it keeps all of them, none, or a random subset of
// whole 512-byte sectors (a torn write), and the file keeps its synced size or its new one; in
// each folder the operations since its sync are kept up to a random point and undone after it
// (a new name vanishes, a removed file comes back with its synced bytes, a renamed file takes its
// old name again and the file it replaced comes back). Then the process ends with SIGKILL, as a
// machine whose power went does; whoever starts next finds what survived.
//
// Syncs are only recorded: the disk model decides what is durable, so the real fsync is skipped.
// Every write, truncation, sync, creation, removal and rename below the folder is one operation;
// a cut can be armed to come at the n-th.

#include <sqlite3.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "util/atomic_file.h"

namespace fakes {

struct PowerCutReport {
  int files_with_unsynced_writes = 0;
  int files_torn = 0;  // some unsynced sectors kept, some lost
  int sectors_lost = 0;
  int folder_operations_undone = 0;
  int folder_operations_kept = 0;
};

class ForgetfulDisk final : public quillet::files::FileSystem {
 public:
  // Becomes the process's files::FileSystem until it is destroyed.
  ForgetfulDisk(std::filesystem::path root, std::uint32_t seed);
  ~ForgetfulDisk() override;
  ForgetfulDisk(const ForgetfulDisk&) = delete;
  ForgetfulDisk& operator=(const ForgetfulDisk&) = delete;

  // The n-th operation from now on (1 = the next) cuts the power before it happens; 0 disarms.
  void cut_at(int nth);
  // Called with the report right before the process ends (to tell the test what happened).
  void on_cut(std::function<void(const PowerCutReport&)> last_words);
  // Cuts the power now.
  [[noreturn]] void cut();

  // The fault VFS's hooks. `real` does the operation on the real file; each hook runs it under
  // the disk's lock, after recording what it will change. Answers SQLite result codes.
  int vfs_open(const char* path, const std::function<int()>& real);
  int vfs_write(const char* path, sqlite3_int64 offset, int size, const std::function<int()>& real);
  int vfs_truncate(const char* path, sqlite3_int64 size, const std::function<int()>& real);
  // `and_folder`: the VFS syncs the file's folder too (a new journal's first sync).
  int vfs_sync(const char* path, bool and_folder);
  int vfs_delete(const char* path, bool sync_folder, const std::function<int()>& real);

  // files::FileSystem, for the host's durable writes.
  quillet::Status write_file(const std::filesystem::path& path, std::string_view content) override;
  quillet::Status sync(const std::filesystem::path& path) override;
  quillet::Status rename(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace) override;
  quillet::Status remove(const std::filesystem::path& path) override;
  quillet::Status make_dir(const std::filesystem::path& path) override;

 private:
  struct FileState {
    std::uint64_t synced_size = 0;
    std::map<std::uint64_t, std::string> synced_sectors;  // sector → its bytes at the last sync
  };
  struct Saved {
    std::string bytes;
    timespec mtime{};
  };
  struct FolderOp {
    enum class Kind { Created, Removed, Renamed } kind;
    std::string name;            // the entry's name now (for Renamed: the new name)
    std::string from;            // Renamed: the old name
    std::optional<Saved> saved;  // Removed: the file; Renamed: the file it replaced
  };

  bool tracked(const std::string& path) const;
  // Counts one operation; cuts when it is the armed one. Caller holds mutex_.
  void step();
  [[noreturn]] void cut_locked();
  void note_write(const std::string& path, std::uint64_t offset, std::uint64_t size);
  void note_truncate(const std::string& path, std::uint64_t size);
  void note_created(const std::string& path);
  std::optional<Saved> synced_copy(const std::string& path) const;
  void note_removed(const std::string& path, std::optional<Saved> saved);

  std::string root_;
  quillet::files::FileSystem& real_;
  std::mt19937 rng_;
  std::mutex mutex_;
  int countdown_ = 0;
  std::function<void(const PowerCutReport&)> last_words_;
  std::map<std::string, FileState> files_;
  std::map<std::string, std::vector<FolderOp>> folders_;
};

}  // namespace fakes
