// Crash reliability of the data store: the harness process is killed (SIGKILL) at random points
// while it runs a stream of batches and backups, then the file is reopened and checked. Every
// batch that answered success must be there, no batch may be there in part, and the file and every
// backup copy must pass integrity_check. Rounds are bounded (QUILLET_RELIABILITY_ROUNDS, default
// 40); QUILLET_RELIABILITY_SEED repeats a run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "batch_stream.h"
#include "data/backup.h"
#include "support/data_store_app.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quillet::Json;

// The harness as a child process with its stdin and stdout on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::perror("execv");
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~Child() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void send(const Json& message, bool flush = true) {
    std::string text = message.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), in_);
    if (flush) std::fflush(in_);
  }
  void flush() { std::fflush(in_); }
  std::optional<Json> read() {
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t n = ::getline(&line, &cap, out_);
    std::optional<Json> out;
    if (n > 0) out = Json::parse(std::string(line, static_cast<std::size_t>(n)));
    std::free(line);
    return out;
  }
  Json call(const Json& message) {
    send(message);
    auto reply = read();
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Json());
  }
  void kill() { ::kill(pid_, SIGKILL); }
  void end_input() {
    std::fclose(in_);
    in_ = nullptr;
  }
  // The wait status.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

using harness_tests::batch_message;
using harness_tests::env_int;

TEST(Reliability, AcknowledgedBatchesSurviveKillsDuringBatchesAndBackups) {
  // A child that dies while requests are still being written must not take this process along.
  ::signal(SIGPIPE, SIG_IGN);
  const int rounds = env_int("QUILLET_RELIABILITY_ROUNDS", 40);
  const unsigned seed = static_cast<unsigned>(
      env_int("QUILLET_RELIABILITY_SEED", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("QUILLET_RELIABILITY_SEED=" + std::to_string(seed));
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  fakes::TempDir dir;
  const fs::path db = dir / "focus.db";
  const std::vector<std::string> args = {QUILLET_HARNESS, db.string(), "--crash-points"};
  {
    Child setup(args);
    for (const Json& message : harness_tests::setup_messages()) {
      Json answer = setup.call(message);
      ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    }
    setup.end_input();
    ASSERT_EQ(setup.wait(), 0);
  }

  std::set<int> acked;
  int next_batch = 1;
  int killed = 0;
  int killed_at_io = 0;
  int backups_done = 0;
  // The most copies there may be: a finished backup leaves two old copies and its own; each
  // backup a kill cut short may have left its copy without removing the old ones.
  int copies_bound = static_cast<int>(quillet::kKeptOldBackups) + 1;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child child(args);
    ASSERT_TRUE(child.call({{"id", "open"}, {"cmd", "harness:open"}})["ok"].get<bool>());
    bool at_io = uniform(0, 1) == 0;
    if (at_io)
      child.call(
          {{"id", "arm"}, {"cmd", "harness:kill_at_io"}, {"args", {{"nth", uniform(1, 400)}}}});

    // A burst of requests, all sent before any answer is read: the harness works on several at
    // once, so a kill lands inside commits, checkpoints and copies.
    const int count = uniform(5, 40);
    std::map<std::string, bool> is_backup;
    for (int i = 0; i < count; ++i) {
      if (uniform(0, 5) == 0) {
        std::string id = "backup-" + std::to_string(round) + "-" + std::to_string(i);
        is_backup[id] = true;
        child.send({{"id", id}, {"cmd", "backup_active_database"}, {"args", {{"label", "pre-v9"}}}},
                   false);
      } else {
        child.send(batch_message(next_batch++,
                                 std::string(static_cast<std::size_t>(uniform(10, 3000)), 'x')),
                   false);
      }
    }
    child.flush();
    const int kill_after = at_io ? count + 1 : uniform(0, count);
    int answers = 0;
    int backups_answered = 0;
    bool died = false;
    while (answers < count) {
      if (!at_io && answers == kill_after) {
        // A random moment after that answer, without sleeping.
        volatile int spin = uniform(0, 300'000);
        while (spin > 0) spin = spin - 1;
        child.kill();
        died = true;
        break;
      }
      auto reply = child.read();
      if (!reply) {
        died = true;  // killed itself at the armed I/O call
        break;
      }
      ++answers;
      const Json& id = (*reply)["id"];
      if (!(*reply)["ok"].get<bool>()) {
        ADD_FAILURE() << "a request failed before any crash: " << reply->dump();
        continue;
      }
      if (id.is_number_integer())
        acked.insert(id.get<int>());
      else if (is_backup.count(id.get<std::string>()))
        ++backups_answered;
    }
    if (!died) child.end_input();
    int status = child.wait();
    bool sigkill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // An armed kill may also land in the close at the end of input (the last checkpoint).
    if (at_io && !died && sigkill) died = true;
    if (died) {
      ++killed;
      if (at_io) ++killed_at_io;
      EXPECT_TRUE(sigkill) << status;
    } else {
      EXPECT_EQ(status, 0);
    }

    // Reopen and check, as the next start would.
    auto checked = harness_tests::check_batches(db, acked);
    ASSERT_EQ(checked.integrity, "ok");
    EXPECT_TRUE(checked.half.empty()) << "half-written batch " << checked.half.front();
    for (int b : checked.lost) ADD_FAILURE() << "acknowledged batch " << b << " is gone";
    EXPECT_TRUE(checked.counter_matches);
    int copies = 0;
    if (fs::exists(dir / "backups")) {
      for (const auto& e : fs::directory_iterator(dir / "backups")) {
        std::string name = e.path().filename().string();
        if (!quillet::is_backup_of(name, "")) continue;  // a partial copy, never a backup
        ++copies;
        EXPECT_EQ(fakes::integrity(e.path()), "ok") << name;
      }
    }
    backups_done += backups_answered;
    if (backups_answered > 0) copies_bound = static_cast<int>(quillet::kKeptOldBackups) + 1;
    copies_bound += static_cast<int>(is_backup.size()) - backups_answered;
    EXPECT_LE(copies, copies_bound);
  }
  std::printf(
      "reliability: seed %u, %d rounds, %d killed (%d at an armed file write or sync), "
      "%zu acknowledged batches of %d sent, %d backups answered, all verified\n",
      seed, rounds, killed, killed_at_io, acked.size(), next_batch - 1, backups_done);
  RecordProperty("acknowledged", static_cast<int>(acked.size()));
  RecordProperty("killed", killed);
}

}  // namespace
