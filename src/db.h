#pragma once
// Atomic statement batches and the SQL service's registry of connection pools.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/args.h"
#include "shell/sql_service.h"

namespace quillet {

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

// Argument errors of db_transaction, in the command surface's wording.
Result<TxArgs> decode_db_transaction_args(const shell::Args& args);
// Runs the batch in one transaction; answers one change count per statement or the error text.
Result<std::vector<std::uint64_t>> db_transaction(shell::App& app, const TxArgs& args);

std::shared_ptr<shell::SqlService> make_sql_service();

}  // namespace quillet
