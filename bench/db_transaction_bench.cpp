// db_transaction of a typical three-statement guarded batch (a focus-session transition: guarded
// session update, its event row, the task's timestamp) through the page router and the host's
// batch code, against the same batch in raw SQLite C calls on the same kind of file.
//
//   build/bench/quillet_db_bench [--benchmark_filter=...]
// Files go to $QUILLET_BENCH_DIR (default bench/.tmp in the source tree, a real disk); the
// "/tmpfs" variants put them in /dev/shm, where fsync costs nothing and only our overhead shows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "data/batches.h"
#include "harness_app.h"

namespace {

namespace fs = std::filesystem;
using quillet::Json;

constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;"
    "CREATE TABLE daily_tasks (id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL, updated_at TEXT "
    "NOT NULL);"
    "CREATE TABLE focus_sessions (id TEXT PRIMARY KEY NOT NULL, task_id TEXT REFERENCES "
    "daily_tasks (id) ON DELETE SET NULL, elapsed_seconds INTEGER NOT NULL DEFAULT 0, status TEXT "
    "NOT NULL, updated_at TEXT NOT NULL);"
    "CREATE TABLE focus_session_events (id TEXT PRIMARY KEY NOT NULL, session_id TEXT NOT NULL "
    "REFERENCES focus_sessions (id) ON DELETE CASCADE, seq INTEGER NOT NULL, type TEXT NOT NULL, "
    "at "
    "TEXT NOT NULL, payload TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(payload)), UNIQUE "
    "(session_id, seq));"
    "INSERT INTO daily_tasks VALUES ('t1', 'Write', '2025-01-01T00:00:00.000Z');"
    "INSERT INTO focus_sessions VALUES ('s1', 't1', 0, 'running', '2025-01-01T00:00:00.000Z');";

constexpr const char* kUpdateSession =
    "UPDATE focus_sessions SET elapsed_seconds = elapsed_seconds + 1, updated_at = ? WHERE id = ? "
    "AND status = 'running'";
constexpr const char* kInsertEvent =
    "INSERT INTO focus_session_events (id, session_id, seq, type, at, payload) VALUES (?, ?, ?, "
    "'pause', ?, ?)";
constexpr const char* kTouchTask = "UPDATE daily_tasks SET updated_at = ? WHERE id = ?";
constexpr const char* kNow = "2025-03-01T08:15:30.123Z";

fs::path bench_dir(bool tmpfs) {
  fs::path base =
      tmpfs ? fs::path("/dev/shm")
            : (std::getenv("QUILLET_BENCH_DIR") ? fs::path(std::getenv("QUILLET_BENCH_DIR"))
                                                : fs::path(QUILLET_SOURCE_DIR "/bench/.tmp"));
  fs::create_directories(base);
  std::string pattern = (base / "quillet-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

void make_db(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
}

// The page's message text for batch number `seq`, as the page would send it (built from a
// template so that the page's own JSON work is not counted as the host's).
std::string message(std::int64_t seq) {
  static const std::pair<std::string, std::string> parts = [] {
    Json statements = Json::array(
        {{{"sql", kUpdateSession}, {"params", Json::array({kNow, "s1"})}, {"expectRows", 1}},
         {{"sql", kInsertEvent},
          {"params",
           Json::array({"@ID@", "s1", 0, kNow, Json{{"reason", "manual"}, {"at", kNow}}})},
          {"expectRows", 1}},
         {{"sql", kTouchTask}, {"params", Json::array({kNow, "t1"})}, {"expectRows", 1}}});
    Json msg{{"cmd", "db_transaction"},
             {"args", {{"db", quillet::kActiveDbAlias}, {"statements", std::move(statements)}}}};
    std::string text = msg.dump();
    // "@ID@","s1",0 -> "e<seq>","s1",<seq>
    auto at = text.find("\"@ID@\",\"s1\",0");
    return std::make_pair(text.substr(0, at),
                          text.substr(at + std::string("\"@ID@\",\"s1\",0").size()));
  }();
  std::string n = std::to_string(seq);
  return parts.first + "\"e" + n + "\",\"s1\"," + n + parts.second;
}

void through_router(benchmark::State& state, bool tmpfs, bool inline_runtime) {
  fs::path dir = bench_dir(tmpfs);
  make_db(dir / "focus.db");
  harness::Options options;
  options.db_file = dir / "focus.db";
  options.inline_runtime = inline_runtime;
  auto app = harness::make_app(options);
  if (!app->open_file().ok()) std::abort();
  std::int64_t seq = 0;
  for (auto _ : state) {
    std::promise<bool> done;
    auto answered = done.get_future();
    app->handle(message(++seq),
                shell::Responder([&](bool ok, Json, quillet::ErrorCode) { done.set_value(ok); }));
    if (!answered.get()) {
      state.SkipWithError("the batch failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  quillet::close_active_database_and_wait(*app);
  app.reset();
  fs::remove_all(dir);
}

// The same batch by hand: statements prepared once and reused, BEGIN IMMEDIATE, the row checks,
// COMMIT. The best a caller of the C API could do.
void raw_sqlite(benchmark::State& state, bool tmpfs) {
  fs::path dir = bench_dir(tmpfs);
  make_db(dir / "focus.db");
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "focus.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  sqlite3_stmt *update = nullptr, *insert = nullptr, *touch = nullptr;
  sqlite3_prepare_v3(db, kUpdateSession, -1, SQLITE_PREPARE_PERSISTENT, &update, nullptr);
  sqlite3_prepare_v3(db, kInsertEvent, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
  sqlite3_prepare_v3(db, kTouchTask, -1, SQLITE_PREPARE_PERSISTENT, &touch, nullptr);
  std::int64_t seq = 0;
  auto run = [&](sqlite3_stmt* s) {
    bool ok = sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_reset(s);
    return ok;
  };
  for (auto _ : state) {
    ++seq;
    // Appended, not `"e" + …`: GCC 12 at -O3 reports a false -Wrestrict on that operator+.
    std::string id = "e";
    id += std::to_string(seq);
    std::string payload = Json{{"reason", "manual"}, {"at", kNow}}.dump();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(update, 1, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_text(update, 2, "s1", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, "s1", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, seq);
    sqlite3_bind_text(insert, 4, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, payload.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(touch, 1, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_text(touch, 2, "t1", -1, SQLITE_STATIC);
    bool ok = run(update) && run(insert) && run(touch);
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (!ok) {
      state.SkipWithError("the batch failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_finalize(touch);
  sqlite3_close(db);
  fs::remove_all(dir);
}

void BM_DbTransactionRouter(benchmark::State& s) {
  through_router(s, false, true);
}
void BM_RawSqlite(benchmark::State& s) {
  raw_sqlite(s, false);
}
void BM_DbTransactionRouterOnRuntime(benchmark::State& s) {
  through_router(s, false, false);
}
void BM_DbTransactionRouterTmpfs(benchmark::State& s) {
  through_router(s, true, true);
}
void BM_RawSqliteTmpfs(benchmark::State& s) {
  raw_sqlite(s, true);
}
void BM_DbTransactionRouterOnRuntimeTmpfs(benchmark::State& s) {
  through_router(s, true, false);
}

BENCHMARK(BM_DbTransactionRouter)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSqlite)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DbTransactionRouterOnRuntime)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DbTransactionRouterTmpfs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSqliteTmpfs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DbTransactionRouterOnRuntimeTmpfs)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
