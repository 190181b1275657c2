#pragma once
// Backup copies of the open user database: names, the copy itself and the rotation that keeps
// the newest few copies of one account's file.

#include <cstdint>
#include <filesystem>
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

struct BackupCandidate {
  std::string name;
  std::int64_t mtime_seconds = 0;
};
// The copies of `prefix`'s file in `folder`, newest first (equal seconds: later name first).
// `except` is left out (the copy just written). Unreadable entries are skipped.
std::vector<BackupCandidate> list_backups(const std::filesystem::path& folder,
                                          std::string_view prefix, std::string_view except = {});

// Copies the database at `db_path` to `folder`/`name`: VACUUM INTO a hidden partial file on a
// connection of its own (the pooled ones may not attach anything), fsync, then a rename that
// never replaces an existing file, then fsync of the folder. On failure nothing is left behind
// and an existing file of that name is untouched. Then removes all but the newest
// kKeptOldBackups older copies of the same file. Failure text: what went wrong.
Status write_backup(const std::string& db_path, const std::filesystem::path& folder,
                    const std::string& name, std::string_view prefix);

}  // namespace quillet
