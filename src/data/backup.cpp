#include "data/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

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
  return !(rest.size() > 36 && is_lower_hyphenated_uuid(rest.substr(0, 36)) && rest[36] == '-');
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
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtim.tv_sec < 0) continue;
    out.push_back({std::move(name), static_cast<std::int64_t>(st.st_mtim.tv_sec)});
  }
  std::sort(out.begin(), out.end(), [](const BackupCandidate& a, const BackupCandidate& b) {
    if (a.mtime_seconds != b.mtime_seconds) return a.mtime_seconds > b.mtime_seconds;
    return a.name > b.name;
  });
  return out;
}

Status write_backup(const std::string& db_path, const fs::path& folder, const std::string& name,
                    std::string_view prefix) {
  if (Status st = files::make_dirs(folder); !st.ok()) {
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
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      copied = fail_text("the backup copy was not written");
    }
  }
  // Older copies go only once the new one is on the disk under its name.
  if (copied.ok()) copied = files::publish(partial, target, false);
  if (!copied.ok()) {
    discard_partial();
    return copied;
  }

  auto old = list_backups(folder, prefix, name);
  for (std::size_t i = kKeptOldBackups; i < old.size(); ++i) remove_quietly(folder / old[i].name);
  return {};
}

}  // namespace quillet
