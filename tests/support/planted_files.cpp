/*
 * Creates the awkward files a test puts in the app's way and looks at them without being caught by
 * them. plant() makes one kind and answers false when a system call fails or when giving a file
 * away would need root. The readers check with lstat first, so a link is judged as itself and not
 * by its target.
 */
#include "support/planted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace fakes {

namespace fs = std::filesystem;

const char* plant_name(Plant what) {
  switch (what) {
    case Plant::Link: return "a link";
    case Plant::LinkToZero: return "a link to /dev/zero";
    case Plant::Fifo: return "a FIFO";
    case Plant::Endless: return "an endless file";
    case Plant::OtherOwner: return "another user's file";
    case Plant::OpenMode: return "a file everybody may write";
    case Plant::ReadableMode: return "a file everybody may read";
  }
  return "?";
}

namespace {

// The inner block closes the stream, so the content is written out before the mode changes. The
// explicit chmod is needed because the umask would trim the mode given at creation.
bool write_with_mode(const fs::path& path, const std::string& content, mode_t mode) {
  { std::ofstream(path, std::ios::binary) << content; }
  return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

bool plant(Plant what, const fs::path& path, const fs::path& victim, const std::string& content) {
  switch (what) {
    case Plant::Link: return ::symlink(victim.c_str(), path.c_str()) == 0;
    case Plant::LinkToZero: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Plant::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Plant::Endless: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      // 4 GiB (2 to the power of 32 bytes) as one hole; the shift is done in off_t because it
      // would overflow an int.
      bool grown = ::ftruncate(fd, off_t{1} << 32) == 0;
      ::close(fd);
      return grown;
    }
    case Plant::OtherOwner:
      if (::geteuid() != 0) return false;
      return write_with_mode(path, content, 0600) &&
             ::chown(path.c_str(), kOtherUid, kOtherUid) == 0;
    case Plant::OpenMode: return write_with_mode(path, content, 0666);
    case Plant::ReadableMode: return write_with_mode(path, content, 0644);
  }
  return false;
}

std::string read_text(const fs::path& path) {
  struct stat st {};
  // Opening a FIFO would block and /dev/zero would never end, so anything but a regular file is
  // turned away before the open.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace fakes
