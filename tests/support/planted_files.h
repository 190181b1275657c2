#pragma once
// Files another process plants under a name the app creates or reads: what a test puts there,
// and the file a planted link points at, which must come through untouched.

#include <filesystem>
#include <string>

namespace fakes {

enum class Plant {
  Link,          // a symbolic link to the victim file
  LinkToZero,    // a symbolic link to /dev/zero, which reads without end
  Fifo,          // a FIFO nobody writes, on which a read waits for ever
  Endless,       // a regular file far larger than the app reads (sparse: no disk taken)
  OtherOwner,    // a regular file of another user's, with `content`
  OpenMode,      // a regular file of this user's, with `content`, that everybody may write (0666)
  ReadableMode,  // a regular file of this user's, with `content`, that everybody may read (0644)
};

const char* plant_name(Plant what);

// The uid of the other user's files: "nobody".
inline constexpr unsigned kOtherUid = 65534;

// Puts `what` at `path` (which must be free), a link pointing at `victim`. False when this
// process cannot (OtherOwner needs root to give a file away): the caller skips that case.
bool plant(Plant what, const std::filesystem::path& path, const std::filesystem::path& victim,
           const std::string& content = {});

// The whole content of a regular file ("" when it is not one).
std::string read_text(const std::filesystem::path& path);
// The permission bits of `path` (not following a link), -1 when it is not there.
int mode_of(const std::filesystem::path& path);

}  // namespace fakes
