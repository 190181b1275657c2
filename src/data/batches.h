#pragma once
// Atomic statement batches and the SQL service's registry of connection pools.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "data/connection_pool.h"
#include "shell/args.h"
#include "shell/sql_service.h"

namespace quillet {

// The connection name under which the signed-in user's database is registered.
inline constexpr const char* kActiveDbAlias = "sqlite:tavrin-active-user";

struct TxStatement {
  std::string sql;
  Json params = Json::array();
  std::optional<std::uint64_t> expect_rows;
};

struct TxArgs {
  std::string db;
  std::vector<TxStatement> statements;
  std::optional<std::string> foreign_keys;  // checked by the batch, not by the decoder
};

// The connection name → pool map that the host fills and empties and pages use by name.
// Lock order: ActiveDatabase before this registry. Thread: any.
class PoolRegistry {
 public:
  // Registers `pool` under `name`; a pool registered there before is closed (and waited for)
  // after the write lock is released, so that lookups never wait for a closing pool.
  void publish(const std::string& name, std::shared_ptr<sql::Pool> pool);
  // Removes `name`; its pool is closed and waited for after the write lock is released.
  void withdraw(const std::string& name);
  // Read lock only for the lookup. Null when nothing is registered under `name`.
  std::shared_ptr<sql::Pool> find(const std::string& name) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<sql::Pool>, std::less<>> pools_;
};

// The SQL service of the shell with its registry. select/execute run one statement on a pooled
// connection of the named database on the runtime; a page cannot attach files or switch foreign
// keys off through them.
class SqlPools final : public shell::SqlService, public std::enable_shared_from_this<SqlPools> {
 public:
  void select(shell::App& app, const std::string& db, std::string query, Json values,
              shell::Responder responder) override;
  void execute(shell::App& app, const std::string& db, std::string query, Json values,
               shell::Responder responder) override;

  PoolRegistry& registry() { return registry_; }

  // The bodies, answered synchronously (the service runs them on the runtime).
  Result<Json> run_select(const std::string& db, const std::string& query, const Json& values);
  Result<Json> run_execute(const std::string& db, const std::string& query, const Json& values);

 private:
  PoolRegistry registry_;
};

// The registry of the app's SQL service; null when the service is not ours or not registered.
PoolRegistry* sql_registry(shell::App& app);

// Argument errors of db_transaction, in the command surface's wording.
Result<TxArgs> decode_db_transaction_args(const shell::Args& args);
// Runs the batch in one transaction; answers one change count per statement or the error text.
// Thread: a runtime worker (it waits for a connection and for SQLite's busy timeout).
Result<std::vector<std::uint64_t>> db_transaction(shell::App& app, const TxArgs& args);
Result<std::vector<std::uint64_t>> db_transaction(PoolRegistry& registry, const TxArgs& args);

std::shared_ptr<shell::SqlService> make_sql_service();

}  // namespace quillet
