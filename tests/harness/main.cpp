// The test harness: the host's data store driven through JSON lines, so that web-UI data code is
// tested against the host's own batch code and real SQLite files.
//
//   quillet_harness <database file> [--user <id>] [--crash-points] [--power-cut <seed>]
//
// Each input line is a page message of the main window, {"id": any, "cmd": text, "args": object}
// ("sql:select", "sql:execute", "db_transaction", "open_user_database", "claim_user_database",
// "backup_active_database", ...), answered by one output line {"id": same, "ok": true, "value":
// ...} or {"id": same, "ok": false, "error": text}. Commands run concurrently, as in the app, so
// answers may come out of order. The harness's own commands run in order on the reading thread:
//   harness:open          open <database file> as the active database (no owner choice)
//   harness:close         close the active database as a sign-out does
//   harness:user {id}     the signed-in user (a text, or null for nobody)
//   harness:state         {gateOpen, domainOpen, events} of what the host did for the app
//   harness:load {sql}    run an SQL script on <database file> in one transaction, outside the pool
//   harness:dump          the file as SQL: tables, rows, indexes, triggers
//   harness:kill_at_io {nth}  (with --crash-points) SIGKILL at the nth file write/sync from now
//   harness:installation  the installation id of the data folder (read, or made on a first start)
// With --power-cut the files of the data folder live on a disk that forgets what a power cut
// forgets (tests/support/fault_vfs_disk.h), seeded with <seed>:
//   harness:power_cut_at {nth}  cut the power at the nth file operation from now
//   harness:power_cut           cut it now
// A cut writes one last line {"id": "power-cut", "ok": true, "value": {what was lost}} and ends
// the process with SIGKILL.
// At the end of input it waits for the answers still due, closes the database and exits 0 (with
// --power-cut: and then cuts the power).

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "auth/api.h"
#include "harness_app.h"
#include "support/fault_vfs.h"
#include "support/fault_vfs_disk.h"
#include "util/json.h"

namespace {

using quillet::Json;

constexpr const char* kUsage =
    "usage: quillet_harness <database file> [--user <id>] [--crash-points] "
    "[--power-cut <seed>]\n";

std::mutex g_out_mutex;

// A failure carries its kind as the app's channel does ("code"), when it has one.
void write_line(const Json& id, bool ok, Json value_or_error,
                const quillet::ErrorCode* code = nullptr) {
  Json line = Json::object();
  line["id"] = id;
  line["ok"] = ok;
  line[ok ? "value" : "error"] = std::move(value_or_error);
  if (code) line["code"] = quillet::error_code_name(*code);
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(g_out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

quillet::Result<Json> with_raw_db(const std::string& path, bool create,
                                  const std::function<quillet::Result<Json>(sqlite3*)>& fn) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string e = quillet::sql::database_error_text(db);
    sqlite3_close_v2(db);
    return quillet::fail_text(e);
  }
  sqlite3_busy_timeout(db, 5000);
  auto r = fn(db);
  sqlite3_close_v2(db);
  return r;
}

quillet::Result<Json> load_script(sqlite3* db, const std::string& sql) {
  std::string script = "BEGIN;\n" + sql + "\nCOMMIT;";
  char* err = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string e = err ? err : "?";
    sqlite3_free(err);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return quillet::fail_text(e);
  }
  return Json();
}

// Every first column of `sql`, as text.
std::vector<std::string> column(sqlite3* db, const std::string& sql, std::string* error) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return out;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    out.push_back(t ? t : "");
  }
  sqlite3_finalize(s);
  return out;
}

std::string quote_literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string quote_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

quillet::Result<Json> dump(sqlite3* db) {
  std::string error;
  std::string out;
  const char* user_objects = "sql IS NOT NULL AND name NOT LIKE 'sqlite_%'";
  auto tables = column(db,
                       std::string("SELECT name FROM sqlite_master WHERE type = 'table' AND ") +
                           user_objects + " ORDER BY rowid",
                       &error);
  for (const auto& t : tables) {
    auto sql = column(db, "SELECT sql FROM sqlite_master WHERE name = " + quote_literal(t), &error);
    for (const auto& s : sql) out += s + ";\n";
  }
  for (const auto& t : tables) {
    auto cols = column(
        db, "SELECT name FROM pragma_table_info(" + quote_literal(t) + ") ORDER BY cid", &error);
    std::string select = "SELECT 'INSERT INTO " + quote_ident(t) + " VALUES(' || ";
    for (std::size_t i = 0; i < cols.size(); ++i) {
      select += (i ? " || ',' || " : "") + std::string("quote(") + quote_ident(cols[i]) + ")";
    }
    select += " || ');' FROM " + quote_ident(t) + " ORDER BY rowid";
    for (const auto& row : column(db, select, &error)) out += row + "\n";
  }
  for (const char* type : {"index", "trigger", "view"}) {
    auto sql = column(db,
                      std::string("SELECT sql FROM sqlite_master WHERE type = '") + type +
                          "' AND " + user_objects + " ORDER BY rowid",
                      &error);
    for (const auto& s : sql) out += s + ";\n";
  }
  if (!error.empty()) return quillet::fail_text(error);
  return Json(out);
}

}  // namespace

int main(int argc, char** argv) {
  harness::Options options;
  bool crash_points = false;
  std::optional<std::uint32_t> power_cut_seed;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--user" && i + 1 < argc) {
      options.user = argv[++i];
    } else if (a == "--crash-points") {
      crash_points = true;
    } else if (a == "--power-cut" && i + 1 < argc) {
      power_cut_seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (options.db_file.empty() && !a.starts_with("--")) {
      options.db_file = a;
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (options.db_file.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::unique_ptr<fakes::FaultVfs> vfs;
  std::unique_ptr<fakes::ForgetfulDisk> disk;
  if (crash_points || power_cut_seed) vfs = std::make_unique<fakes::FaultVfs>();
  const auto data_folder = std::filesystem::absolute(options.db_file).parent_path();
  if (power_cut_seed) {
    disk = std::make_unique<fakes::ForgetfulDisk>(data_folder, *power_cut_seed);
    vfs->forget_under(disk.get());
    disk->on_cut([](const fakes::PowerCutReport& r) {
      write_line("power-cut", true,
                 Json{{"filesWithUnsyncedWrites", r.files_with_unsynced_writes},
                      {"filesTorn", r.files_torn},
                      {"sectorsLost", r.sectors_lost},
                      {"folderOperationsUndone", r.folder_operations_undone},
                      {"folderOperationsKept", r.folder_operations_kept}});
    });
  }
  auto app = harness::make_app(options);

  std::mutex pending_mutex;
  std::condition_variable pending_cv;
  int pending = 0;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto parsed = quillet::parse_json_strict(line);
    Json id = nullptr;
    if (parsed.ok() && parsed.value().value.is_object()) {
      id = parsed.value().value.value("id", Json());
    }
    std::string cmd;
    Json args = Json::object();
    if (parsed.ok() && parsed.value().value.is_object()) {
      const Json& msg = parsed.value().value;
      if (auto it = msg.find("cmd"); it != msg.end() && it->is_string())
        cmd = it->get<std::string>();
      if (auto it = msg.find("args"); it != msg.end() && it->is_object()) args = *it;
    }
    if (cmd.starts_with("harness:")) {
      quillet::Result<Json> r = Json();
      if (cmd == "harness:open") {
        auto st = app->open_file();
        if (!st.ok()) r = quillet::fail(st.error());
      } else if (cmd == "harness:close") {
        quillet::close_active_database_and_wait(*app);
      } else if (cmd == "harness:user") {
        Json user = args.value("id", Json());
        app->set_user(user.is_string() ? std::optional<std::string>(user.get<std::string>())
                                       : std::nullopt);
      } else if (cmd == "harness:state") {
        r = app->state_json();
      } else if (cmd == "harness:load") {
        std::string sql = args.value("sql", "");
        r = with_raw_db(options.db_file.string(), true,
                        [&](sqlite3* db) { return load_script(db, sql); });
      } else if (cmd == "harness:dump") {
        r = with_raw_db(options.db_file.string(), false, dump);
      } else if (cmd == "harness:kill_at_io" && crash_points) {
        vfs->kill_at(args.value("nth", 1));
      } else if (cmd == "harness:installation") {
        auto id = quillet::auth::load_or_create_installation_id(data_folder);
        if (id.ok()) {
          r = Json(id.value());
        } else {
          r = quillet::fail(id.error());
        }
      } else if (cmd == "harness:power_cut_at" && disk) {
        disk->cut_at(args.value("nth", 1));
      } else if (cmd == "harness:power_cut" && disk) {
        disk->cut();
      } else {
        r = quillet::fail_text("unknown harness command " + cmd);
      }
      if (r.ok()) {
        write_line(id, true, std::move(r.value()));
      } else {
        write_line(id, false, r.error().text);
      }
      continue;
    }
    {
      std::lock_guard lock(pending_mutex);
      ++pending;
    }
    app->handle(line, shell::Responder([&, id](bool ok, Json value, quillet::ErrorCode code) {
                  write_line(id, ok, std::move(value), ok ? nullptr : &code);
                  std::lock_guard lock(pending_mutex);
                  if (--pending == 0) pending_cv.notify_all();
                }));
  }
  {
    std::unique_lock lock(pending_mutex);
    pending_cv.wait(lock, [&] { return pending == 0; });
  }
  quillet::close_active_database_and_wait(*app);
  if (disk) disk->cut();
  return 0;
}
