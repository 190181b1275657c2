#include "util/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (::mkdir(path.c_str(), 0777) == 0) return {};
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
