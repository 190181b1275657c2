/*
 * Keeps enough about each change below the root folder to take it back, and at a power cut uses
 * those records to turn the real files into something a disk could have been left with. SQLite's
 * calls come in through the vfs_ hooks and the host's through the FileSystem overrides. Both take
 * mutex_, count a change with step(), and note its effect in files_ (contents) and folders_
 * (names). A sync just drops the matching record, which makes the present state the durable one.
 * cut_locked() works through both maps and never returns.
 */
#include "support/fault_vfs_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fakes {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSector = 512;

// Gives one spelling per path, because the result is the key in files_ and folders_: "/t/a/../b/"
// becomes "/t/b". It works on the text alone, so symbolic links are not resolved.
std::string normal(const fs::path& path) {
  std::string out = fs::absolute(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string folder_of(const std::string& path) {
  return fs::path(path).parent_path().string();
}

std::string name_of(const std::string& path) {
  return fs::path(path).filename().string();
}

// lstat does not follow links, so a link whose target is missing still counts as an existing name.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A missing path and anything but a regular file count as 0 bytes.
std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Returns fewer bytes than asked when the file ends early or a read fails, and none when it cannot
// be opened; callers go by the length of the result.
std::string read_at(const std::string& path, std::uint64_t offset, std::uint64_t size) {
  std::string out(size, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

// Aborts when the file cannot be opened or written, because a test that went on would be judging a
// half-restored disk. The mode 0644 applies only when the file has to be created.
void write_whole(const std::string& path, const std::string& bytes, const timespec& mtime) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(("power cut: cannot bring back " + path).c_str());
    std::abort();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  // A file that comes back keeps its time: backups are rotated by it.
  timespec times[2] = {mtime, mtime};
  ::futimens(fd, times);
  ::close(fd);
}

}  // namespace

// real_ is fetched before this object is installed, so that calls passed on reach the earlier file
// system and do not come back here, where mutex_ is already held.
ForgetfulDisk::ForgetfulDisk(fs::path root, std::uint32_t seed)
    : root_(normal(root)), real_(quillet::files::file_system()), rng_(seed) {
  quillet::files::set_file_system(this);
}

ForgetfulDisk::~ForgetfulDisk() {
  quillet::files::set_file_system(nullptr);
}

// Replaces any count armed before. With 2, the first step() leaves 1 and the second reaches 0 and
// cuts.
void ForgetfulDisk::cut_at(int nth) {
  std::lock_guard lock(mutex_);
  countdown_ = nth;
}

void ForgetfulDisk::on_cut(std::function<void(const PowerCutReport&)> last_words) {
  std::lock_guard lock(mutex_);
  last_words_ = std::move(last_words);
}

void ForgetfulDisk::cut() {
  mutex_.lock();  // never released: nothing touches the files after the cut
  cut_locked();
}

// Expects a path from normal(). The check for '/' keeps out siblings that share a prefix: with
// root "/t/db", "/t/db/a" is tracked and "/t/dbx" is not.
bool ForgetfulDisk::tracked(const std::string& path) const {
  return path == root_ ||
         (path.size() > root_.size() && path.starts_with(root_) && path[root_.size()] == '/');
}

// Callers run this before they note or do the operation, so the one that is cut leaves no trace on
// the disk or in the records.
void ForgetfulDisk::step() {
  if (countdown_ > 0 && --countdown_ == 0) cut_locked();
}

// Has to run while the file still holds its old bytes, since it reads them from there. The first
// note after a sync also fixes synced_size. Offset 1000 with size 100 touches sectors 1 (1000 /
// 512) to 2 (1099 / 512).
void ForgetfulDisk::note_write(const std::string& path, std::uint64_t offset, std::uint64_t size) {
  auto [it, fresh] = files_.try_emplace(path);
  if (fresh) it->second.synced_size = size_of(path);
  FileState& state = it->second;
  // The entry made above is still wanted for its synced size, but offset + size - 1 would wrap
  // around for an empty write at offset 0.
  if (size == 0) return;
  for (std::uint64_t s = offset / kSector; s <= (offset + size - 1) / kSector; ++s) {
    if (state.synced_sectors.count(s)) continue;
    // Not written since the last sync: the file holds its synced bytes (below the synced size).
    std::uint64_t start = s * kSector;
    std::string bytes;
    if (start < state.synced_size) {
      // The last synced sector may be short: with a synced size of 700, sector 1 gives 188 bytes.
      // A sector wholly past that size is stored as an empty string, which still marks it as
      // unsynced.
      bytes = read_at(path, start, std::min(kSector, state.synced_size - start));
    }
    state.synced_sectors.emplace(s, std::move(bytes));
  }
}

// Shrinking counts as a write over the bytes cut off: going from 2000 to 500 bytes saves sectors 0
// to 3. Growing records only the synced size.
void ForgetfulDisk::note_truncate(const std::string& path, std::uint64_t size) {
  std::uint64_t now = size_of(path);
  if (now > size)
    note_write(path, size, now - size);
  else
    note_write(path, size, 0);
}

void ForgetfulDisk::note_created(const std::string& path) {
  folders_[folder_of(path)].push_back(FolderOp{FolderOp::Kind::Created, name_of(path), {}, {}});
}

// The content record goes away with the name, so a later file of that name starts afresh; what is
// needed to bring the old one back travels in `saved`.
void ForgetfulDisk::note_removed(const std::string& path, std::optional<Saved> saved) {
  files_.erase(path);
  folders_[folder_of(path)].push_back(
      FolderOp{FolderOp::Kind::Removed, name_of(path), {}, std::move(saved)});
}

// Rebuilds the file as of its last sync by laying the saved sectors over the present bytes and
// cutting the result to the synced size. A file without a record counts as fully synced. Answers
// nullopt for a missing path, a folder or a link.
std::optional<ForgetfulDisk::Saved> ForgetfulDisk::synced_copy(const std::string& path) const {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Saved saved;
  saved.mtime = st.st_mtim;
  saved.bytes = read_at(path, 0, static_cast<std::uint64_t>(st.st_size));
  if (auto it = files_.find(path); it != files_.end()) {
    const FileState& state = it->second;
    // The file may have shrunk since its sync, and replace() throws when it starts past the end.
    // After 1000 synced bytes are truncated to 0, the string first grows to 1000 zeros and then
    // gets sectors 0 and 1 back.
    saved.bytes.resize(std::max<std::uint64_t>(saved.bytes.size(), state.synced_size), '\0');
    for (const auto& [sector, bytes] : state.synced_sectors) {
      std::uint64_t start = sector * kSector;
      if (start >= state.synced_size) continue;
      saved.bytes.replace(start, bytes.size(), bytes);
    }
    saved.bytes.resize(state.synced_size);
  }
  return saved;
}

// Contents are settled before names because files_ is keyed by the present names, which undoing a
// rename or a creation takes away. Every choice is drawn from the seeded rng_, so the same seed
// and the same records give the same outcome.
void ForgetfulDisk::cut_locked() {
  PowerCutReport report;
  std::uniform_int_distribution<int> coin(0, 1);
  for (auto& [path, state] : files_) {
    if (state.synced_sectors.empty() || !exists(path)) continue;
    ++report.files_with_unsynced_writes;
    // All unsynced writes kept, none, or whole sectors at random.
    enum Mode { Lose, Keep, Tear };
    Mode mode = static_cast<Mode>(rng_() % 3);
    std::uint64_t now = size_of(path);
    std::uint64_t size = mode == Keep   ? now
                         : mode == Lose ? state.synced_size
                                        : (coin(rng_) ? now : state.synced_size);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    int kept = 0, lost = 0;
    for (const auto& [sector, bytes] : state.synced_sectors) {
      std::uint64_t start = sector * kSector;
      // The ftruncate below cuts off whatever lies past the chosen size, so such sectors count as
      // neither kept nor lost.
      if (start >= size) continue;
      if (mode == Keep || (mode == Tear && coin(rng_))) {
        ++kept;
        continue;
      }
      ++lost;
      std::string block = bytes;
      // If sector 2 is new and the chosen size is 1200, its empty string becomes 176 zeros.
      block.resize(std::min(kSector, size - start), '\0');  // never-synced bytes read as zeros
      if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(start)) < 0) std::abort();
    }
    // Also lengthens the file when an unsynced truncation had shortened it and the synced size was
    // chosen.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
    ::close(fd);
    report.sectors_lost += lost;
    if (kept > 0 && lost > 0) ++report.files_torn;
  }

  // Deeper folders first: undoing a folder's creation takes everything in it.
  std::vector<std::string> folders;
  for (const auto& [folder, ops] : folders_) folders.push_back(folder);
  // A path is longer than the path of any folder that holds it, so length alone puts the inner
  // folder first.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& folder : folders) {
    auto& ops = folders_[folder];
    // Both ends are possible: 0 undoes everything and ops.size() nothing. With three operations
    // and keep = 1, the third is undone and then the second. Newest first matters, as a rename may
    // act on a name that an earlier operation created.
    std::size_t keep = std::uniform_int_distribution<std::size_t>(0, ops.size())(rng_);
    report.folder_operations_kept += static_cast<int>(keep);
    for (std::size_t i = ops.size(); i > keep; --i) {
      const FolderOp& op = ops[i - 1];
      ++report.folder_operations_undone;
      std::string path = folder + "/" + op.name;
      switch (op.kind) {
        case FolderOp::Kind::Created: {
          std::error_code ec;
          fs::remove_all(path, ec);
          break;
        }
        case FolderOp::Kind::Removed:
          if (op.saved) write_whole(path, op.saved->bytes, op.saved->mtime);
          break;
        case FolderOp::Kind::Renamed:
          // The old name has to be given back first; that frees the new name for the file it had
          // replaced.
          if (::rename(path.c_str(), (folder + "/" + op.from).c_str()) != 0) std::abort();
          if (op.saved) write_whole(path, op.saved->bytes, op.saved->mtime);
          break;
      }
    }
  }
  // mutex_ is still held here, so the callback must not call this object's locking methods.
  if (last_words_) last_words_(report);
  std::fflush(stdout);  // not every stream: the reading thread holds standard input's lock
  std::fflush(stderr);
  ::kill(::getpid(), SIGKILL);
  // Holds this thread until the signal ends the process, since the function is declared not to
  // return.
  for (;;) ::pause();
}

// Only an open that brings a new name into being counts as an operation; this is told by looking
// before and after, not by the result code. SQLite passes a null name for its temporary files,
// which go straight through.
int ForgetfulDisk::vfs_open(const char* name, const std::function<int()>& real) {
  if (!name) return real();
  std::string path = normal(name);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return real();
  bool existed = exists(path);
  if (!existed) step();
  int rc = real();
  if (!existed && exists(path)) note_created(path);
  return rc;
}

int ForgetfulDisk::vfs_write(const char* name, sqlite3_int64 offset, int size,
                             const std::function<int()>& real) {
  std::string path = name ? normal(name) : std::string();
  std::lock_guard lock(mutex_);
  if (name && tracked(path)) {
    step();
    note_write(path, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(size));
  }
  return real();
}

int ForgetfulDisk::vfs_truncate(const char* name, sqlite3_int64 size,
                                const std::function<int()>& real) {
  std::string path = name ? normal(name) : std::string();
  std::lock_guard lock(mutex_);
  if (name && tracked(path)) {
    step();
    note_truncate(path, static_cast<std::uint64_t>(size));
  }
  return real();
}

// With the record gone, the next note_write() takes the present size and bytes as the synced ones.
// Syncing the folder settles all pending names in it, not just this file's.
int ForgetfulDisk::vfs_sync(const char* name, bool and_folder) {
  if (!name) return SQLITE_OK;
  std::string path = normal(name);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return SQLITE_OK;
  step();
  files_.erase(path);
  if (and_folder) folders_.erase(folder_of(path));
  return SQLITE_OK;
}

// The synced copy is taken while the file is still there, but recorded only if the deletion
// succeeds. With sync_folder the new record is dropped at once, together with older ones of that
// folder, so the deletion cannot be undone.
int ForgetfulDisk::vfs_delete(const char* name, bool sync_folder,
                              const std::function<int()>& real) {
  std::string path = normal(name);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return real();
  step();
  bool existed = exists(path);
  auto saved = existed ? synced_copy(path) : std::nullopt;
  int rc = real();
  if (rc == SQLITE_OK && existed) {
    note_removed(path, std::move(saved));
    if (sync_folder) folders_.erase(folder_of(path));
  }
  return rc;
}

quillet::Status ForgetfulDisk::write_file(const fs::path& target, std::string_view content) {
  std::string path = normal(target);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return real_.write_file(target, content);
  step();
  bool existed = exists(path);
  if (existed) {
    // Before the write: what is recorded are the bytes as they were at the last sync.
    note_truncate(path, 0);
    // Covers content longer than the old file: 1000 synced bytes replaced by 2000 save sectors 0
    // and 1 through the truncation, and this adds 2 and 3 as empty.
    note_write(path, 0, content.size());
  }
  auto st = real_.write_file(target, content);
  if (!existed && exists(path)) {
    note_created(path);
    // Must come before note_write(), which would otherwise take the size just written as the
    // synced size.
    files_[path] = FileState{};  // nothing of it was ever synced
    note_write(path, 0, content.size());
  }
  return st;
}

// Syncing a file leaves its folder's record alone, so a new file that was synced without its
// folder can still vanish at the cut.
quillet::Status ForgetfulDisk::sync(const fs::path& target) {
  std::string path = normal(target);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return real_.sync(target);
  step();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return quillet::fail_text("sync " + path + ": missing");
  if (S_ISDIR(st.st_mode)) {
    folders_.erase(path);
  } else {
    files_.erase(path);
  }
  return {};
}

quillet::Status ForgetfulDisk::rename(const fs::path& from_path, const fs::path& to_path,
                                      bool replace) {
  std::string from = normal(from_path), to = normal(to_path);
  std::lock_guard lock(mutex_);
  if (!tracked(from) && !tracked(to)) return real_.rename(from_path, to_path, replace);
  // A FolderOp holds two names but belongs to a single folder, so a move between folders could not
  // be undone.
  if (folder_of(from) != folder_of(to)) std::abort();  // the host renames within one folder
  step();
  std::optional<Saved> replaced = exists(to) ? synced_copy(to) : std::nullopt;
  auto st = real_.rename(from_path, to_path, replace);
  if (!st.ok()) return st;
  // The unsynced record follows the file to its new name. The target's own record has to go first,
  // because insert() does not replace an existing key.
  files_.erase(to);
  if (auto node = files_.extract(from)) {
    node.key() = to;
    files_.insert(std::move(node));
  }
  folders_[folder_of(to)].push_back(
      FolderOp{FolderOp::Kind::Renamed, name_of(to), name_of(from), std::move(replaced)});
  return st;
}

quillet::Status ForgetfulDisk::remove(const fs::path& target) {
  std::string path = normal(target);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return real_.remove(target);
  step();
  if (!exists(path)) return real_.remove(target);
  auto saved = synced_copy(path);
  auto st = real_.remove(target);
  if (st.ok()) note_removed(path, std::move(saved));
  return st;
}

quillet::Status ForgetfulDisk::make_dir(const fs::path& target) {
  std::string path = normal(target);
  std::lock_guard lock(mutex_);
  if (!tracked(path)) return real_.make_dir(target);
  step();
  bool existed = exists(path);
  auto st = real_.make_dir(target);
  // A folder that was already there is not recorded, or undoing its creation would delete it with
  // all it holds.
  if (st.ok() && !existed) note_created(path);
  return st;
}

}  // namespace fakes
