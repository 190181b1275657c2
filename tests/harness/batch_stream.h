#pragma once
// The work the crash and power-cut tests give the harness, and what they check after a restart:
// batches of three part rows and a counter update, all guarded, on a file in WAL mode.

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/batches.h"
#include "support/data_store_app.h"

namespace harness_tests {

using quillet::Json;

inline int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Batch `batch`: three rows of `body` and the counter, each statement expecting one row.
inline Json batch_message(int batch, const std::string& body) {
  Json statements = Json::array();
  for (int part = 0; part < 3; ++part) {
    statements.push_back({{"sql", "INSERT INTO parts (batch, part, body) VALUES (?, ?, ?)"},
                          {"params", Json::array({batch, part, body})},
                          {"expectRows", 1}});
  }
  statements.push_back({{"sql", "UPDATE counter SET n = n + 1 WHERE id = 1"}, {"expectRows", 1}});
  return {{"id", batch},
          {"cmd", "db_transaction"},
          {"args", {{"db", quillet::kActiveDbAlias}, {"statements", statements}}}};
}

// What a first start sends, each answered ok: the open, WAL and the two tables.
inline std::vector<Json> setup_messages() {
  const std::string db = quillet::kActiveDbAlias;
  return {
      {{"id", "open"}, {"cmd", "harness:open"}},
      {{"id", "wal"},
       {"cmd", "sql:execute"},
       {"args", {{"db", db}, {"query", "PRAGMA journal_mode = WAL"}}}},
      {{"id", "schema"},
       {"cmd", "db_transaction"},
       {"args",
        {{"db", db},
         {"statements",
          Json::array(
              {{{"sql",
                 "CREATE TABLE parts (batch INTEGER NOT NULL, part INTEGER NOT NULL, "
                 "body TEXT NOT NULL, PRIMARY KEY (batch, part))"}},
               {{"sql", "CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)"}},
               {{"sql", "INSERT INTO counter (id, n) VALUES (1, 0)"}}})}}}},
  };
}

struct BatchCheck {
  std::string integrity;          // "ok" for a whole file
  std::set<int> complete;         // batches with all their rows
  std::vector<std::string> half;  // batches with some of their rows
  std::vector<int> lost;          // acknowledged batches that are not there
  bool counter_matches = false;   // the counter counts exactly the complete batches
};

// Reopens the file as the next start would and checks the batches against those acknowledged.
inline BatchCheck check_batches(const std::filesystem::path& db, const std::set<int>& acked) {
  BatchCheck out;
  out.integrity = fakes::integrity(db);
  fakes::RawDb check(db);
  out.half = check.column("SELECT batch FROM parts GROUP BY batch HAVING count(*) <> 3");
  for (const auto& b : check.column("SELECT DISTINCT batch FROM parts ORDER BY batch"))
    out.complete.insert(std::stoi(b));
  for (int b : acked) {
    if (!out.complete.count(b)) out.lost.push_back(b);
  }
  out.counter_matches = check.one("SELECT n FROM counter") == std::to_string(out.complete.size());
  return out;
}

}  // namespace harness_tests
