#pragma once
// A file layer for the host's durable writes (util/atomic_file) that records every call and can
// hold one until the test lets it go. While an object lives it is the process's file system, as
// FaultVfs is SQLite's default VFS while it lives.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "util/atomic_file.h"

namespace fakes {

class RecordingFileSystem final : public quillet::files::FileSystem {
 public:
  // Paths are recorded relative to `root` ("." for the root itself).
  explicit RecordingFileSystem(std::filesystem::path root);
  ~RecordingFileSystem() override;
  RecordingFileSystem(const RecordingFileSystem&) = delete;
  RecordingFileSystem& operator=(const RecordingFileSystem&) = delete;

  quillet::Status write_file(const std::filesystem::path& path, std::string_view content) override;
  quillet::Status sync(const std::filesystem::path& path) override;
  quillet::Status rename(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace) override;
  quillet::Status remove(const std::filesystem::path& path) override;
  quillet::Status make_dir(const std::filesystem::path& path) override;

  // "write <path>", "sync <path>", "rename <from> <to>" (+ " replace"), "remove <path>",
  // "mkdir <path>", in call order.
  std::vector<std::string> calls() const;
  void clear();

  // Calls whose record starts with `prefix` wait, before they reach the disk, until release().
  void hold(std::string prefix);
  // Blocks until `count` calls are held.
  void await_held(std::size_t count);
  void release();

 private:
  quillet::Status record(std::string call);

  std::filesystem::path root_;
  quillet::files::FileSystem& real_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::string hold_;
  std::size_t held_ = 0;
};

}  // namespace fakes
