#pragma once
// A fake application wired for the data store: the real SQL service and the shared state the
// data-store commands use, connected as start-up connects them, the application-data folder in a
// temporary folder and a fake account whose signed-in user a test sets (and may change at the
// n-th time it is asked).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "data/batches.h"
#include "data/user_database.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace fakes {

inline constexpr const char* kUserA = "0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f60";
inline constexpr const char* kUserB = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

class FakeAccount {
 public:
  void sign_in(std::string id);
  void sign_out();
  std::optional<std::string> user();
  // The n-th question from now on (1 = the next one) sees `then` and every later one too: lets a
  // test change the account while an operation waits, at an exact point.
  void change_at(int nth, std::optional<std::string> then);
  int asked() const { return asked_.load(); }

 private:
  std::mutex mutex_;
  std::optional<std::string> user_;
  int countdown_ = 0;
  std::optional<std::string> then_;
  std::atomic<int> asked_{0};
};

class DataStoreApp {
 public:
  DataStoreApp();

  FakeApp& app() { return *app_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path backups() const { return dir_.path() / "backups"; }
  FakeAccount& account() { return *account_; }
  quillet::ActiveDatabase& active() { return *active_; }
  quillet::PoolRegistry& registry() { return *quillet::sql_registry(*app_); }
  quillet::FakeClock& clock() { return *app_->fake.clock; }

  // Page commands through the router, as the main window sends them.
  Answer invoke(const std::string& command, const std::string& args_json = "{}") {
    return app_->invoke("main", command, args_json);
  }
  Answer select(const std::string& sql, const quillet::Json& values = quillet::Json::array());
  Answer execute(const std::string& sql, const quillet::Json& values = quillet::Json::array());
  Answer batch(const quillet::Json& statements, const quillet::Json& foreign_keys = nullptr);
  // Signs `user` in, opens the database and runs each of `schema` on it (a test expectation
  // fails for each step that does not succeed).
  void open_with(std::span<const char* const> schema, const std::string& user = kUserA);

 private:
  TempDir dir_;
  std::shared_ptr<FakeAccount> account_ = std::make_shared<FakeAccount>();
  std::shared_ptr<quillet::ActiveDatabase> active_ = std::make_shared<quillet::ActiveDatabase>();
  std::shared_ptr<shell::App> owned_;
  FakeApp* app_ = nullptr;
};

// Opens a connection of its own on `path` (not pooled) for checks behind the host's back.
struct RawDb {
  explicit RawDb(const std::filesystem::path& path, bool create = false);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  void exec(const std::string& sql);  // aborts the test on failure
  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> column(const std::string& sql);
  std::string one(const std::string& sql);
  sqlite3* db = nullptr;
};

std::string integrity(const std::filesystem::path& path);

}  // namespace fakes
