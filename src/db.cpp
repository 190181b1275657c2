/*
 * Decodes the JSON arguments of a statement batch into typed values and supplies the SQL service
 * object. The decoder checks db, then statements, then foreignKeys, and returns at the first
 * error, so a caller gets either a complete TxArgs or one message naming the bad field. No
 * database is opened here: the batch answers with an error text, and the service rejects each
 * select and execute through its responder.
 */
#include "db.h"

namespace quillet {

Result<TxArgs> decode_db_transaction_args(const shell::Args& args) {
  TxArgs out;
  auto db = args.text("db");
  if (!db.ok()) return fail(db.error());
  out.db = db.value();

  auto statements = args.value("statements");
  if (!statements.ok()) return fail(statements.error());
  if (!statements.value().is_array()) {
    return fail_text(args.error("statements", "expected an array, got " +
                                                  describe_json(statements.value())));
  }
  // The index goes into each message, so a third statement with a numeric sql is reported as
  // "statements[2].sql". An empty array passes and yields no statements.
  for (std::size_t i = 0; i < statements.value().size(); ++i) {
    const Json& s = statements.value()[i];
    std::string where = "statements[" + std::to_string(i) + "]";
    if (!s.is_object()) return fail_text(args.error("statements", where + ": expected an object"));
    TxStatement st;
    auto sql = s.find("sql");
    if (sql == s.end()) return fail_text(args.error("statements", where + ": missing field `sql`"));
    if (!sql->is_string()) {
      return fail_text(args.error("statements", where + ".sql: expected a string, got " + describe_json(*sql)));
    }
    st.sql = sql->get<std::string>();
    // Without params the statement keeps its default empty array; an explicit null is refused,
    // unlike for expectRows below.
    if (auto p = s.find("params"); p != s.end()) {
      if (!p->is_array()) {
        return fail_text(args.error("statements", where + ".params: expected an array, got " + describe_json(*p)));
      }
      st.params = *p;
    }
    if (auto e = s.find("expectRows"); e != s.end() && !e->is_null()) {
      // A non-negative number may be stored as signed when the JSON was built from a C++ int, so
      // both forms are accepted: 3 passes either way, while -1 and 2.0 are refused.
      if (!e->is_number_unsigned() && !(e->is_number_integer() && e->get<std::int64_t>() >= 0)) {
        return fail_text(args.error("statements", where + ".expectRows: expected an unsigned integer, got " + describe_json(*e)));
      }
      st.expect_rows = e->get<std::uint64_t>();
    }
    out.statements.push_back(std::move(st));
  }
  auto fk = args.optional_value("foreignKeys");
  if (!fk.ok()) return fail(fk.error());
  if (fk.value()) {
    if (!fk.value()->is_string()) {
      return fail_text(args.error("foreignKeys", "expected a string or null, got " + describe_json(*fk.value())));
    }
    out.foreign_keys = fk.value()->get<std::string>();
  }
  return out;
}

Result<std::vector<std::uint64_t>> db_transaction(shell::App&, const TxArgs&) {
  return fail_text("db_transaction is not available in this build");
}

namespace {

class UnavailableSqlService final : public shell::SqlService {
 public:
  void select(shell::App&, const std::string& db, std::string, Json, shell::Responder r) override {
    r.reject("database " + db + " is not loaded");
  }
  void execute(shell::App&, const std::string& db, std::string, Json, shell::Responder r) override {
    r.reject("database " + db + " is not loaded");
  }
};

}  // namespace

std::shared_ptr<shell::SqlService> make_sql_service() {
  return std::make_shared<UnavailableSqlService>();
}

}  // namespace quillet
