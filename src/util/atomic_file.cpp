#include "util/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillet::files {

namespace fs = std::filesystem;

namespace {

Unexpected<Error> errno_failure(const char* what, const fs::path& path, int err = errno) {
  return fail_text(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

class PosixFileSystem final : public FileSystem {
 public:
  Status write_file(const fs::path& path, std::string_view content) override {
    // A new file of this user's alone, never through a link or into something planted under
    // the name: whatever holds the name goes first (unlink removes a link, not its target),
    // and a name taken again meanwhile fails the write.
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), kCreate, 0600);
    if (fd < 0 && errno == EEXIST) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_failure("replace", path);
      fd = ::open(path.c_str(), kCreate, 0600);
    }
    if (fd < 0) return errno_failure("create", path);
    std::size_t written = 0;
    while (written < content.size()) {
      ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = n < 0 ? errno : EIO;
        ::close(fd);
        return errno_failure("write", path, err);
      }
      written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return errno_failure("write", path);
    return {};
  }

  Status sync(const fs::path& path) override {
    // Non-blocking: a FIFO planted under the name must not hold the write up.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_failure("open for sync", path);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return errno_failure("fsync", path, err);
    return {};
  }

  Status rename(const fs::path& from, const fs::path& to, bool replace) override {
    if (replace) {
      if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure("rename", from);
      return {};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return errno_failure("rename", from);
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno_failure("link", from);
    return remove(from);
  }

  Status remove(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_failure("remove", path);
    return {};
  }

  Status make_dir(const fs::path& path) override {
    // 0700, as the XDG base-directory rule asks of every folder made for the user's files.
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return errno_failure("create folder", path, err);
  }
};

PosixFileSystem g_posix;
std::atomic<FileSystem*> g_current{nullptr};

fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

FileSystem& file_system() {
  FileSystem* current = g_current.load();
  return current ? *current : g_posix;
}

void set_file_system(FileSystem* fs) {
  g_current.store(fs);
}

Status make_dirs(const fs::path& dir) {
  // The missing folders, innermost first.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty();) {
    std::error_code ec;
    auto status = fs::status(p, ec);
    if (status.type() != fs::file_type::not_found) {
      if (ec) return fail_text("create folder " + p.string() + ": " + ec.message());
      if (fs::is_directory(status)) break;
      return fail_text("create folder " + p.string() + ": not a folder");
    }
    missing.push_back(p);
    fs::path parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  FileSystem& files = file_system();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (Status st = files.make_dir(*it); !st.ok()) return st;
    // The new name is in the parent's entries: without this a power cut may take the folder
    // and everything written into it since.
    if (Status st = files.sync(folder_of(*it)); !st.ok()) return st;
  }
  return {};
}

Status make_private_dirs(const fs::path& dir) {
  if (Status st = make_dirs(dir); !st.ok()) return st;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno_failure("open folder", dir);
  if (!S_ISDIR(st.st_mode)) return fail_text("create folder " + dir.string() + ": not a folder");
  if (st.st_uid != ::geteuid()) {
    return fail_text("the folder " + dir.string() + " belongs to another user");
  }
  // Left open by an earlier start or by hand: what it holds is the user's alone. A read-only
  // file system can change nothing, neither this nor what the folder holds.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0 && errno != EROFS) {
    return errno_failure("make private", dir);
  }
  return {};
}

Result<PrivateFile> read_private_file(const fs::path& path, std::size_t max_bytes) {
  // Never waits: a FIFO opens at once without a writer, and is refused below before any read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return PrivateFile{PrivateFile::Kind::Missing, {}, "missing"};
    if (err == ELOOP) return PrivateFile{PrivateFile::Kind::Refused, {}, "a symbolic link"};
    return errno_failure("read", path, err);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_failure("read", path);
  if (S_ISDIR(st.st_mode)) return errno_failure("read", path, EISDIR);
  auto refused = [](const char* why) { return PrivateFile{PrivateFile::Kind::Refused, {}, why}; };
  if (!S_ISREG(st.st_mode)) return refused("not a regular file");
  if (st.st_uid != ::geteuid()) return refused("another user's file");
  if ((st.st_mode & 022) != 0) return refused("writable by other users");
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return refused("too large");
  }
  // Readable by others (an earlier start made it so): the user's alone from now on.
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
  PrivateFile out{PrivateFile::Kind::Read, {}, {}};
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure("read", path);
    if (n == 0) break;
    out.bytes.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (out.bytes.size() > max_bytes) return refused("too large");
  }
  return out;
}

std::optional<std::string> unusable_private_file(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return path.string() + ": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return path.string() + " is not a regular file";
  if (st.st_uid != ::geteuid()) return path.string() + " belongs to another user";
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0 && errno != EROFS) {
    return path.string() + " cannot be made private: " + std::strerror(errno);
  }
  return std::nullopt;
}

Result<int> open_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // A read-only folder or file system: an existing file, for reading (enough to lock it).
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return errno_failure("open", path);
  struct stat st {};
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0) {
    refused = "cannot be read";
  } else if (!S_ISREG(st.st_mode)) {
    refused = "is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    refused = "belongs to another user";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0 && errno != EROFS) {
    refused = "cannot be made private";
  }
  if (refused) {
    ::close(fd);
    return fail_text(path.string() + " " + refused);
  }
  return fd;
}

Status publish(const fs::path& temp, const fs::path& target, bool replace) {
  FileSystem& files = file_system();
  // The bytes first: a rename that reaches the disk before them leaves an empty or torn file
  // under the real name.
  if (Status st = files.sync(temp); !st.ok()) return st;
  if (Status st = files.rename(temp, target, replace); !st.ok()) return st;
  return files.sync(folder_of(target));
}

Status write_atomically(const fs::path& path, std::string_view content) {
  fs::path temp = path;
  temp += ".tmp";
  if (Status st = file_system().write_file(temp, content); !st.ok()) return st;
  return publish(temp, path, true);
}

}  // namespace quillet::files
