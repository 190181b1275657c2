// The connection pool: waits in arrival order, gives up after its wait, closes only once every
// lent connection is back, interrupts what runs on them when it closes, and retires idle and old
// connections by the (fake) clock; the registry of pools answers while one of them closes.

#include "data/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "data/batches.h"
#include "support/data_store_app.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using quillet::FakeClock;
using quillet::sql::Pool;
using quillet::sql::PooledConnection;
using quillet::sql::PoolOptions;

struct PoolFixture : ::testing::Test {
  fakes::TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

  std::shared_ptr<Pool> make(std::size_t max = 2) {
    PoolOptions o;
    o.connect.path = (dir / "p.db").string();
    o.connect.create = true;
    o.connect.restrict_attach = true;
    o.max_connections = max;
    o.clock = clock;
    auto p = Pool::create(std::move(o));
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().text);
    return p.value();
  }
};

// Defensive mode holds for the host's own statements too, which no guard refuses: the schema
// cannot be written and the rollback journal cannot be switched off.
TEST_F(PoolFixture, EveryConnectionIsDefensive) {
  auto pool = make();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn.ok());
  quillet::sql::Connection& c = *conn.value();
  ASSERT_TRUE(c.exec("CREATE TABLE t (x)").ok());
  ASSERT_TRUE(c.exec("PRAGMA writable_schema = ON").ok());
  auto written = c.exec("UPDATE sqlite_master SET sql = 'CREATE TABLE t (' WHERE name = 't'");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().text.find("may not be modified"), std::string::npos)
      << written.error().text;
  ASSERT_TRUE(c.exec("PRAGMA journal_mode = OFF").ok());
  conn.value() = PooledConnection();
  pool->close();
  fakes::RawDb raw(dir / "p.db");
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(fakes::integrity(dir / "p.db"), "ok");
}

TEST_F(PoolFixture, CreationOpensOneConnectionAndFailsForAFileThatIsNotADatabase) {
  auto pool = make();
  EXPECT_EQ(pool->size(), 1u);

  {
    std::ofstream(dir / "junk.db") << "this is not a database, just some text that is long enough";
  }
  PoolOptions o;
  o.connect.path = (dir / "junk.db").string();
  auto junk = Pool::create(o);
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().text, "error returned from database: (code: 26) file is not a database");

  PoolOptions missing;
  missing.connect.path = (dir / "missing.db").string();
  missing.connect.create = false;
  EXPECT_FALSE(Pool::create(missing).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST_F(PoolFixture, AWaiterGivesUpAfterTheWaitAndTheNextReturnIsReused) {
  auto pool = make(1);
  auto held = pool->acquire();
  ASSERT_TRUE(held.ok());
  auto waiting = std::async(std::launch::async, [&] { return pool->acquire(); });
  clock->await_waiters(1);
  clock->advance(29'999ms);
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  clock->advance(1ms);
  auto r = waiting.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, quillet::sql::kPoolTimedOutText);

  held.value() = PooledConnection();  // returned
  EXPECT_TRUE(pool->acquire().ok());
  EXPECT_EQ(pool->size(), 1u);
}

TEST_F(PoolFixture, WaitersAreServedInArrivalOrder) {
  auto pool = make(1);
  auto held = pool->acquire();
  ASSERT_TRUE(held.ok());
  std::vector<int> order;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      auto c = pool->acquire();
      ASSERT_TRUE(c.ok());
      std::lock_guard lock(m);
      order.push_back(i);
    });
    clock->await_waiters(static_cast<std::size_t>(i) + 1);  // queue them one after the other
  }
  held.value() = PooledConnection();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(PoolFixture, CloseFailsWaitersAndWaitsForLentConnections) {
  auto pool = make(1);
  auto held = pool->acquire();
  ASSERT_TRUE(held.ok());
  auto waiting = std::async(std::launch::async, [&] { return pool->acquire(); });
  clock->await_waiters(1);

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    pool->close();
    closed = true;
  });
  auto r = waiting.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, quillet::sql::kPoolClosedText);
  // The holder is between its statements: the pool is gone only once the connection is back.
  EXPECT_FALSE(closed.load());
  held.value() = PooledConnection();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(pool->size(), 0u);
  auto after = pool->acquire();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().text, quillet::sql::kPoolClosedText);
  pool->close();  // again: nothing left to do
}

// A page's recursive query without a bound never ends on its own. Closing the pool stops it,
// whether it was running at the close or started on its lent connection afterwards.
TEST_F(PoolFixture, CloseInterruptsAStatementThatNeverEnds) {
  constexpr const char* kEndless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c";
  for (bool running_at_close : {true, false}) {
    SCOPED_TRACE(running_at_close ? "running at the close" : "started after the close");
    auto pool = make(1);
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    sqlite3* db = held.value()->handle();
    std::atomic<bool> running{false};
    auto run = [&] {
      return std::async(std::launch::async, [&] {
        auto on_row = [](void* flag, int, char**, char**) {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          return 0;
        };
        return sqlite3_exec(db, kEndless, on_row, &running, nullptr);
      });
    };
    std::future<int> statement;
    std::future<void> closing;
    if (running_at_close) {
      statement = run();
      while (!running) std::this_thread::yield();
      closing = std::async(std::launch::async, [&] { pool->close(); });
    } else {
      closing = std::async(std::launch::async, [&] { pool->close(); });
      while (!pool->is_closed()) std::this_thread::yield();
      statement = run();
    }
    // A hang guard, not a timing: a statement the close did not stop runs for good.
    bool stopped = statement.wait_for(30s) == std::future_status::ready;
    while (statement.wait_for(10ms) != std::future_status::ready) sqlite3_interrupt(db);
    EXPECT_TRUE(stopped) << "the close left the statement running";
    EXPECT_EQ(statement.get(), SQLITE_INTERRUPT);
    EXPECT_EQ(closing.wait_for(0ms), std::future_status::timeout);  // the connection is still lent
    held.value() = PooledConnection();
    closing.get();
    EXPECT_EQ(pool->size(), 0u);
  }
}

// While a withdrawn or replaced pool waits for its lent connections, the registry still answers
// lookups and takes the next pool: nobody waits behind a closing pool for the registry's lock.
TEST_F(PoolFixture, TheRegistryAnswersWhileAPoolItDroppedWaitsForItsConnections) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by the next pool" : "withdrawn");
    quillet::PoolRegistry registry;
    auto first = make(1);
    auto next = make(1);
    registry.publish("db", first);
    auto held = first->acquire();  // a batch between its statements
    ASSERT_TRUE(held.ok());
    auto dropping = std::async(std::launch::async, [&] {
      if (replaced) {
        registry.publish("db", next);
      } else {
        registry.withdraw("db");
      }
    });
    while (!first->is_closed()) std::this_thread::yield();
    auto looked_up = std::async(std::launch::async, [&] {
      auto found = registry.find("db");
      registry.publish("other", next);
      return found;
    });
    // A hang guard, not a timing: a registry locked across the close answers only after it.
    bool answered = looked_up.wait_for(30s) == std::future_status::ready;
    EXPECT_EQ(dropping.wait_for(0ms), std::future_status::timeout);
    held.value() = PooledConnection();
    ASSERT_TRUE(answered) << "the registry waited for the closing pool";
    EXPECT_EQ(looked_up.get(), replaced ? next : nullptr);
    dropping.get();
    EXPECT_EQ(registry.find("db"), replaced ? next : nullptr);
    EXPECT_EQ(registry.find("other"), next);
    EXPECT_FALSE(next->is_closed());
  }
}

TEST_F(PoolFixture, IdleAndOldConnectionsAreRetired) {
  auto pool = make(2);
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(pool->size(), 2u);
  }
  clock->advance(600s);
  auto c = pool->acquire();  // both idle too long: closed, a fresh one opened
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(pool->size(), 1u);
  clock->advance(1800s);
  c.value() = PooledConnection();  // past its lifetime: closed on return
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_TRUE(pool->acquire().ok());
}

TEST_F(PoolFixture, AConnectionLeftInATransactionIsNotLentAgain) {
  auto pool = make(1);
  {
    auto c = pool->acquire();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.value()->exec("BEGIN").ok());
  }
  auto c = pool->acquire();
  ASSERT_TRUE(c.ok());
  EXPECT_NE(sqlite3_get_autocommit(c.value()->handle()), 0);
}

}  // namespace
