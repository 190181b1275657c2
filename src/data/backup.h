#pragma once
// Backup copies of the open user database: names, the copy itself and the rotation that keeps
// the newest few copies of one account's file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quillet {

inline constexpr std::size_t kKeptOldBackups = 2;

std::filesystem::path backups_dir(const std::filesystem::path& data_dir);
// "{prefix}-{label}", or the label alone for an empty prefix.
std::string prefixed_label(std::string_view prefix, std::string_view label);
// Keeps A-Z, a-z, 0-9 and "-" in order; drops everything else.
std::string sanitize_backup_label(std::string_view label);
// "focus-{sanitised label}-{ms}.db"; negative times count as 0.
std::string backup_file_name(std::string_view full_label, std::int64_t wall_ms);

// Whether `name` is a backup copy ("focus-….db") of the file whose backup prefix is `prefix`:
// a per-user file's copies start with "focus-<id>-"; the default file's copies are those that
// carry no user id there. Copies of other accounts' files are never counted or removed.
bool is_backup_of(std::string_view name, std::string_view prefix);

// Whether a caller's label may name a copy of the file whose prefix is `prefix`: for the default
// file a label that begins with an account id would make a copy that account's rotation counts.
bool label_kept_apart(std::string_view prefix, std::string_view label);

// The time in a copy's name ("…-<ms>.db"), none when the name carries none.
std::optional<std::int64_t> backup_time_ms(std::string_view name);

// What a file under a copy's name holds: a whole database (header and quick_check), something
// else (Garbage: not a database, a damaged one, a link), or nothing that can be told now.
enum class CopyCheck { Whole, Garbage, Unreadable };
CopyCheck check_backup_copy(const std::filesystem::path& path);

struct BackupCandidate {
  std::string name;
  std::int64_t time_ms = 0;  // from the name
};
// The copies of `prefix`'s file in `folder` by name, newest first by the time in the name (equal
// times: later name first); names without a time are not copies of this app's. `except` is left
// out (the copy just written). Nothing is opened.
std::vector<BackupCandidate> list_backups(const std::filesystem::path& folder,
                                          std::string_view prefix, std::string_view except = {});

// Copies the database at `db_path` to `folder`/`name`: VACUUM INTO a hidden partial file on a
// connection of its own (the pooled ones may not attach anything), fsync, then a rename that
// never replaces an existing file, then fsync of the folder. On failure nothing is left behind
// and an existing file of that name is untouched. Then removes all but the newest
// kKeptOldBackups whole older copies of the same file (the copies this process wrote first;
// damaged or foreign files under a copy's name go too). Failure text: what went wrong.
Status write_backup(const std::string& db_path, const std::filesystem::path& folder,
                    const std::string& name, std::string_view prefix);

}  // namespace quillet
