/*
 * Writes each file call down as a line of text, then passes it to the file system that was in
 * place before. The overrides all go through record() first, where a call that matches the held
 * prefix waits on cv_ until release() empties hold_. mutex_ guards calls_, hold_ and held_, which
 * the working threads share with the test. The usual order is hold(), start the work on another
 * thread, await_held(), look at the state, release().
 */
#include "support/fault_vfs_files.h"

namespace fakes {

namespace fs = std::filesystem;

namespace {

std::string relative_to(const fs::path& root, const fs::path& path) {
  return fs::path(path).lexically_relative(root).lexically_normal().string();
}

}  // namespace

RecordingFileSystem::RecordingFileSystem(fs::path root)
    : root_(std::move(root)), real_(quillet::files::file_system()) {
  quillet::files::set_file_system(this);
}

RecordingFileSystem::~RecordingFileSystem() {
  release();
  quillet::files::set_file_system(nullptr);
}

quillet::Status RecordingFileSystem::record(std::string call) {
  std::unique_lock lock(mutex_);
  calls_.push_back(call);
  // An empty hold_ means that nothing is held; without that test every call would match, since any
  // string starts with "".
  if (!hold_.empty() && call.starts_with(hold_)) {
    ++held_;
    cv_.notify_all();
    // Waiting gives up mutex_, so other threads can still record calls, read them or release this
    // one.
    cv_.wait(lock, [&] { return hold_.empty(); });
  }
  return {};
}

quillet::Status RecordingFileSystem::write_file(const fs::path& path, std::string_view content) {
  (void)record("write " + relative_to(root_, path));
  return real_.write_file(path, content);
}

quillet::Status RecordingFileSystem::sync(const fs::path& path) {
  (void)record("sync " + relative_to(root_, path));
  return real_.sync(path);
}

quillet::Status RecordingFileSystem::rename(const fs::path& from, const fs::path& to,
                                            bool replace) {
  (void)record("rename " + relative_to(root_, from) + " " + relative_to(root_, to) +
               (replace ? " replace" : ""));
  return real_.rename(from, to, replace);
}

quillet::Status RecordingFileSystem::remove(const fs::path& path) {
  (void)record("remove " + relative_to(root_, path));
  return real_.remove(path);
}

quillet::Status RecordingFileSystem::make_dir(const fs::path& path) {
  (void)record("mkdir " + relative_to(root_, path));
  return real_.make_dir(path);
}

std::vector<std::string> RecordingFileSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingFileSystem::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void RecordingFileSystem::hold(std::string prefix) {
  std::lock_guard lock(mutex_);
  hold_ = std::move(prefix);
  // Counts afresh for each hold(); release() leaves the number as it is.
  held_ = 0;
}

void RecordingFileSystem::await_held(std::size_t count) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return held_ >= count; });
}

void RecordingFileSystem::release() {
  std::lock_guard lock(mutex_);
  hold_.clear();
  cv_.notify_all();
}

}  // namespace fakes
