#include "data/backup.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

#include "data/connection_pool.h"
#include "util/atomic_file.h"
#include "util/encoding.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupStart = "focus-";
constexpr std::string_view kBackupEnd = ".db";
// Copies being written are hidden and never look like a backup until they are complete.
constexpr std::string_view kPartialStart = ".focus-";
constexpr std::string_view kPartialMark = ".db.partial";

void remove_quietly(const fs::path& path) {
  (void)files::file_system().remove(path);
}

void remove_stale_partials(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.starts_with(kPartialStart) && name.find(kPartialMark) != std::string::npos) {
      remove_quietly(it->path());
    }
  }
}

bool starts_with_account_id(std::string_view text) {
  return text.size() > 36 && is_lower_hyphenated_uuid(text.substr(0, 36)) && text[36] == '-';
}

// The copies this process wrote: a copy found in the folder never displaces one of them.
std::mutex g_written_mutex;
std::set<std::string> g_written;

void remember_written(const fs::path& path) {
  std::lock_guard lock(g_written_mutex);
  g_written.insert(path.string());
}

bool written_here(const fs::path& path) {
  std::lock_guard lock(g_written_mutex);
  return g_written.contains(path.string());
}

// Keeps the newest kKeptOldBackups whole copies besides `kept` (the one just written): the
// copies this process wrote first, then by the time in their names, a time later than the new
// copy's (a clock set back, or a planted name) counting as the oldest. A copy that is not a
// whole database is removed; one that cannot be read now is left alone and not counted.
void rotate(const fs::path& folder, std::string_view prefix, const std::string& kept) {
  std::int64_t now = backup_time_ms(kept).value_or(0);
  struct Ranked {
    BackupCandidate copy;
    bool ours;
    bool future;
  };
  std::vector<Ranked> whole;
  for (BackupCandidate& c : list_backups(folder, prefix, kept)) {
    fs::path path = folder / c.name;
    switch (check_backup_copy(path)) {
      case CopyCheck::Garbage: remove_quietly(path); continue;
      case CopyCheck::Unreadable: continue;
      case CopyCheck::Whole: break;
    }
    bool ours = written_here(path);
    bool future = c.time_ms > now;
    whole.push_back({std::move(c), ours, future});
  }
  std::stable_sort(whole.begin(), whole.end(), [](const Ranked& a, const Ranked& b) {
    if (a.ours != b.ours) return a.ours;
    return !a.future && b.future;
  });
  for (std::size_t i = kKeptOldBackups; i < whole.size(); ++i) {
    remove_quietly(folder / whole[i].copy.name);
  }
}

Status vacuum_into(const std::string& db_path, const fs::path& target) {
  const std::string& text = target.native();
  if (!is_valid_utf8(text)) return fail_text("the backup path is not valid Unicode text");
  sql::ConnectOptions options;
  options.path = db_path;
  options.create = false;
  options.attach_limit = 1;  // VACUUM INTO attaches its target
  auto conn = sql::Connection::open(options);
  if (!conn.ok()) return fail(conn.error());
  sqlite3* db = conn.value()->handle();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "VACUUM main INTO ?", -1, &stmt, nullptr) != SQLITE_OK) {
    return fail(sql::database_error(db));
  }
  sqlite3_bind_text64(stmt, 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  int rc = sqlite3_step(stmt);
  std::optional<Error> error;
  if (rc != SQLITE_DONE) error = sql::database_error(db);
  sqlite3_finalize(stmt);
  if (error) return fail(std::move(*error));
  return {};
}

}  // namespace

fs::path backups_dir(const fs::path& data_dir) {
  return data_dir / "backups";
}

std::string prefixed_label(std::string_view prefix, std::string_view label) {
  if (prefix.empty()) return std::string(label);
  return std::string(prefix) + "-" + std::string(label);
}

std::string sanitize_backup_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out.push_back(c);
    }
  }
  return out;
}

std::string backup_file_name(std::string_view full_label, std::int64_t wall_ms) {
  return "focus-" + sanitize_backup_label(full_label) + "-" +
         std::to_string(std::max<std::int64_t>(wall_ms, 0)) + ".db";
}

bool is_backup_of(std::string_view name, std::string_view prefix) {
  if (name.size() <= 5 || !name.starts_with(kBackupStart) || !name.ends_with(kBackupEnd)) {
    return false;
  }
  std::string_view rest = name.substr(kBackupStart.size());
  if (!prefix.empty()) {
    return rest.size() > prefix.size() && rest.starts_with(prefix) && rest[prefix.size()] == '-';
  }
  // The default file's copies: no "<user id>-" right after "focus-".
  return !starts_with_account_id(rest);
}

bool label_kept_apart(std::string_view prefix, std::string_view label) {
  // A per-user file's copies start with its own id, whatever the label; the default file's
  // would be counted as another account's if the label began with an id.
  return !prefix.empty() || !starts_with_account_id(sanitize_backup_label(label) + "-");
}

std::optional<std::int64_t> backup_time_ms(std::string_view name) {
  if (!name.ends_with(kBackupEnd)) return std::nullopt;
  std::string_view body = name.substr(0, name.size() - kBackupEnd.size());
  std::size_t dash = body.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view digits = body.substr(dash + 1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t ms = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  return ms;
}

CopyCheck check_backup_copy(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return CopyCheck::Unreadable;
  // A link or anything but a file under a copy's name is nothing this app wrote.
  if (status.type() == fs::file_type::directory) return CopyCheck::Unreadable;
  if (status.type() != fs::file_type::regular) return CopyCheck::Garbage;
  // Another user's file is neither counted nor removed.
  if (files::unusable_private_file(path)) return CopyCheck::Unreadable;
  // The header first: the copies are written in rollback-journal mode (bytes 18 and 19 are 1),
  // so a read-only open of one never makes a -wal or -shm file beside it.
  char header[20] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return CopyCheck::Unreadable;
    in.read(header, sizeof header);
    if (in.gcount() != static_cast<std::streamsize>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 1 || header[19] != 1) {
      return CopyCheck::Garbage;
    }
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  CopyCheck out = CopyCheck::Unreadable;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out = text && std::string_view(text) == "ok" ? CopyCheck::Whole : CopyCheck::Garbage;
    }
    sqlite3_finalize(stmt);
  }
  int primary = rc & 0xff;
  if (out == CopyCheck::Unreadable && (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)) {
    out = CopyCheck::Garbage;
  }
  sqlite3_close_v2(db);
  return out;
}

std::vector<BackupCandidate> list_backups(const fs::path& folder, std::string_view prefix,
                                          std::string_view except) {
  std::vector<BackupCandidate> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;  // a listing failure counts as an empty folder
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name == except || !is_backup_of(name, prefix)) continue;
    auto ms = backup_time_ms(name);
    if (!ms) continue;  // not named as this app names its copies
    out.push_back({std::move(name), *ms});
  }
  std::sort(out.begin(), out.end(), [](const BackupCandidate& a, const BackupCandidate& b) {
    if (a.time_ms != b.time_ms) return a.time_ms > b.time_ms;
    return a.name > b.name;
  });
  return out;
}

Status write_backup(const std::string& db_path, const fs::path& folder, const std::string& name,
                    std::string_view prefix) {
  if (Status st = files::make_private_dirs(folder); !st.ok()) {
    return fail_text("cannot create the backups folder: " + st.error().text);
  }
  remove_stale_partials(folder);

  fs::path target = folder / name;
  fs::path partial = folder / ("." + name + ".partial");
  auto discard_partial = [&] {
    remove_quietly(partial);
    remove_quietly(fs::path(partial.native() + "-journal"));
  };
  discard_partial();

  Status copied = vacuum_into(db_path, partial);
  if (copied.ok()) {
    std::error_code ec;
    if (fs::symlink_status(partial, ec).type() != fs::file_type::regular) {
      copied = fail_text("the backup copy was not written");
    }
  }
  // Older copies go only once the new one is on the disk under its name.
  if (copied.ok()) copied = files::publish(partial, target, false);
  if (!copied.ok()) {
    discard_partial();
    return copied;
  }

  remember_written(folder / name);
  rotate(folder, prefix, name);
  return {};
}

}  // namespace quillet
