// Power cuts: the harness runs a stream of batches, backups (with their rotation) and, now and
// then, a first start that writes "installation.json", on a disk that forgets what a power cut
// forgets (tests/support/fault_vfs_disk.h). The power goes at a random file operation, on
// command while work is in flight, or after a clean close; the next start ("reboot") finds only
// what the disk kept. Then: the file passes integrity_check, every acknowledged batch is there,
// no batch is there in part, every backup copy is whole and every reported one is still there
// (or rotated away by three newer ones), rotation never left fewer good copies than before, and
// the installation id never changes once it was reported.
//
// Rounds are bounded (QUILLET_POWER_CUT_ROUNDS, default 60); QUILLET_POWER_CUT_SEED repeats a
// run. bench/data/power-cut-soak.sh runs 1,000 rounds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "auth/api.h"
#include "batch_stream.h"
#include "data/backup.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using harness_tests::batch_message;
using harness_tests::env_int;
using quillet::Json;

constexpr std::size_t kCopiesAfterRotation = quillet::kKeptOldBackups + 1;
constexpr std::chrono::seconds kAnswerWait{60};

// Backups are labelled with a running number, "b000042". The backups of one round run at the
// same time and take the lock in any order, so within a round the numbers say nothing about
// which was made first; across rounds they do.
std::string backup_label(int number) {
  char label[16];
  std::snprintf(label, sizeof label, "b%06d", number);
  return label;
}

// The backup copies in the folder: running number → whole (integrity_check passes).
std::map<int, bool> backup_copies(const fs::path& folder) {
  std::map<int, bool> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (!quillet::is_backup_of(name, "")) continue;  // a partial copy is no backup
    int number = name.starts_with("focus-b") ? std::atoi(name.c_str() + 7) : -1;
    out[number] = fakes::integrity(e.path()) == "ok";
  }
  return out;
}

// Every file in the backups folder with its modification second, for failure messages.
std::string listing(const fs::path& folder) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    lines.push_back(e.path().filename().string() + " @" + std::to_string(st.st_mtim.tv_sec));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += "\n  " + l;
  return out;
}

std::size_t good_copies(const std::map<int, bool>& copies) {
  std::size_t n = 0;
  for (const auto& [number, whole] : copies) n += whole ? 1 : 0;
  return n;
}

struct Figures {
  int rounds = 0;
  int cuts_at_operation = 0;
  int cuts_on_command = 0;
  int cuts_after_close = 0;
  int batches_sent = 0;
  int half_batches = 0;
  int lost_batches = 0;
  int backups_reported = 0;
  int broken_backups = 0;
  int missing_backups = 0;
  int first_starts = 0;
  int ids_reported = 0;
  int ids_changed = 0;
  int files_with_unsynced_writes = 0;
  int files_torn = 0;
  int sectors_lost = 0;
  int folder_operations_undone = 0;
};

TEST(PowerCut, AcknowledgedWorkSurvivesPowerCuts) {
  // The child dies while requests may still be on their way to it.
  ::signal(SIGPIPE, SIG_IGN);
  const int rounds = env_int("QUILLET_POWER_CUT_ROUNDS", 60);
  const unsigned seed = static_cast<unsigned>(
      env_int("QUILLET_POWER_CUT_SEED", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("QUILLET_POWER_CUT_SEED=" + std::to_string(seed));
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  fakes::TempDir dir;
  const fs::path db = dir / "focus.db";
  const fs::path backups = quillet::backups_dir(dir.path());
  {
    fakes::ChildProcess setup({QUILLET_HARNESS, db.string()});
    for (const Json& message : harness_tests::setup_messages()) {
      ASSERT_TRUE(setup.write_line(message.dump()));
      auto line = setup.read_line(kAnswerWait);
      ASSERT_TRUE(line);
      ASSERT_TRUE(Json::parse(*line)["ok"].get<bool>()) << *line;
    }
    setup.close_stdin();
    ASSERT_EQ(setup.wait(), 0);
  }

  Figures f;
  std::set<int> acked;
  struct Reported {
    int number;
    int round_start;  // the first number of its round
  };
  std::vector<Reported> reported_backups;
  std::optional<std::string> installation_id;  // once reported
  int next_batch = 1;
  int next_backup = 1;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ++f.rounds;
    if (round == 0 || uniform(0, 3) == 0) {
      // A first start on this machine: no identity and no backups folder yet.
      fs::remove(dir / "installation.json");
      fs::remove_all(backups);
      installation_id.reset();
      reported_backups.clear();
      ++f.first_starts;
    }
    const std::size_t good_before = good_copies(backup_copies(backups));
    const int round_start = next_backup;

    fakes::ChildProcess child({QUILLET_HARNESS, db.string(), "--power-cut", std::to_string(rng())});
    ASSERT_TRUE(child.write_line(R"({"id":"open","cmd":"harness:open"})"));
    auto opened = child.read_line(kAnswerWait);
    ASSERT_TRUE(opened && Json::parse(*opened)["ok"].get<bool>()) << opened.value_or("no answer");

    // When the power goes: 0 at a file operation, 1 on command after some answers, 2 after the
    // work is done and the database closed.
    const int when = uniform(0, 2);
    if (when == 0) {
      Json arm = {
          {"id", "arm"}, {"cmd", "harness:power_cut_at"}, {"args", {{"nth", uniform(1, 400)}}}};
      ASSERT_TRUE(child.write_line(arm.dump()));
      ASSERT_TRUE(child.read_line(kAnswerWait));
    }
    // The first start (or a later one) asks for the identity while batches are under way.
    std::string burst = Json{{"id", "installation"}, {"cmd", "harness:installation"}}.dump() + "\n";
    std::map<std::string, int> backup_of;
    const int count = uniform(5, 40);
    for (int i = 0; i < count; ++i) {
      if (uniform(0, 5) == 0) {
        std::string id = "backup-" + std::to_string(next_backup);
        backup_of[id] = next_backup;
        burst += Json{{"id", id},
                      {"cmd", "backup_active_database"},
                      {"args", {{"label", backup_label(next_backup++)}}}}
                     .dump() +
                 "\n";
      } else {
        ++f.batches_sent;
        burst += batch_message(next_batch++,
                               std::string(static_cast<std::size_t>(uniform(10, 1200)), 'x'))
                     .dump() +
                 "\n";
      }
    }
    (void)child.write(burst);
    const int cut_after = when == 1 ? uniform(0, count) : -1;

    int answers = 0;
    bool cut = false;
    std::string last_cut;
    bool asked_to_cut = false;
    for (;;) {
      if (answers == cut_after && !asked_to_cut) {
        asked_to_cut = true;
        (void)child.write_line(R"({"id":"cut","cmd":"harness:power_cut"})");
      }
      if (answers == count + 1 && !cut && !asked_to_cut) {
        asked_to_cut = true;
        child.close_stdin();  // close, then the cut
      }
      auto line = child.read_line(kAnswerWait);
      if (!line) break;
      Json reply = Json::parse(*line);
      const Json& id = reply["id"];
      if (id == "power-cut") {
        cut = true;
        const Json& v = reply["value"];
        last_cut = v.dump() + " after " + std::to_string(answers) + " answers";
        f.files_with_unsynced_writes += v["filesWithUnsyncedWrites"].get<int>();
        f.files_torn += v["filesTorn"].get<int>();
        f.sectors_lost += v["sectorsLost"].get<int>();
        f.folder_operations_undone += v["folderOperationsUndone"].get<int>();
        continue;  // answers already on their way were earned before the cut
      }
      ++answers;
      if (!reply["ok"].get<bool>()) {
        ADD_FAILURE() << "a request failed: " << *line;
        continue;
      }
      if (id.is_number_integer()) {
        acked.insert(id.get<int>());
      } else if (id == "installation") {
        std::string got = reply["value"].get<std::string>();
        if (installation_id && got != *installation_id) {
          ++f.ids_changed;
          ADD_FAILURE() << "the installation id changed from " << *installation_id << " to " << got;
        }
        installation_id = got;
        ++f.ids_reported;
      } else if (auto b = backup_of.find(id.get<std::string>()); b != backup_of.end()) {
        reported_backups.push_back({b->second, round_start});
        ++f.backups_reported;
      }
    }
    if (!child.wait_exit(std::chrono::seconds(60))) {
      child.kill_now();
      FAIL() << "the harness neither answered nor ended";
    }
    int status = child.wait();
    ASSERT_TRUE(cut) << "the harness ended without a power cut, status " << status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (when == 1 && answers <= cut_after) {
      ++f.cuts_on_command;
    } else if (answers < count + 1 || when == 0) {
      ++f.cuts_at_operation;
    } else {
      ++f.cuts_after_close;
    }

    // The reboot: what the disk kept.
    auto checked = harness_tests::check_batches(db, acked);
    ASSERT_EQ(checked.integrity, "ok");
    f.half_batches += static_cast<int>(checked.half.size());
    f.lost_batches += static_cast<int>(checked.lost.size());
    EXPECT_TRUE(checked.half.empty()) << "half-written batch " << checked.half.front();
    for (int b : checked.lost) ADD_FAILURE() << "acknowledged batch " << b << " is gone";
    EXPECT_TRUE(checked.counter_matches);

    auto copies = backup_copies(backups);
    for (const auto& [number, whole] : copies) {
      if (whole) continue;
      ++f.broken_backups;
      ADD_FAILURE() << "backup " << backup_label(number) << " is broken";
    }
    EXPECT_GE(good_copies(copies), std::min(good_before, kCopiesAfterRotation));
    for (const auto& [number, round_start] : reported_backups) {
      if (copies.count(number)) continue;
      // Rotation may have taken it: then the copies it kept rank above it, so they were made in
      // its round or later.
      std::size_t later = 0;
      for (const auto& [other, whole] : copies) later += other >= round_start && whole ? 1 : 0;
      if (later >= kCopiesAfterRotation) continue;
      ++f.missing_backups;
      ADD_FAILURE() << "reported backup " << backup_label(number) << " is gone; the cut came "
                    << (when == 0   ? "at a file operation"
                        : when == 1 ? "on command"
                                    : "at exit")
                    << ", " << last_cut << "; the folder holds:" << listing(backups);
    }

    if (installation_id) {
      auto now = quillet::auth::load_or_create_installation_id(dir.path());
      ASSERT_TRUE(now.ok()) << now.error().text;
      if (now.value() != *installation_id) {
        ++f.ids_changed;
        ADD_FAILURE() << "the installation id changed from " << *installation_id << " to "
                      << now.value();
        installation_id = now.value();
      }
    }
    if (HasFatalFailure()) return;
  }

  std::printf(
      "power cuts: seed %u, %d rounds, %d cuts (%d at a file operation, %d on command while work "
      "was in flight, %d after a clean close); %zu acknowledged batches of %d sent, %d lost, %d "
      "half; %d backups reported, %d broken, %d missing; %d first starts, %d installation ids "
      "reported, %d changed; the disk lost unsynced writes of %d files (%d torn, %d sectors) "
      "and undid %d folder operations\n",
      seed, f.rounds, f.cuts_at_operation + f.cuts_on_command + f.cuts_after_close,
      f.cuts_at_operation, f.cuts_on_command, f.cuts_after_close, acked.size(), f.batches_sent,
      f.lost_batches, f.half_batches, f.backups_reported, f.broken_backups, f.missing_backups,
      f.first_starts, f.ids_reported, f.ids_changed, f.files_with_unsynced_writes, f.files_torn,
      f.sectors_lost, f.folder_operations_undone);
  RecordProperty("acknowledged", static_cast<int>(acked.size()));
  RecordProperty("lost", f.lost_batches);
  RecordProperty("half", f.half_batches);
  RecordProperty("broken_backups", f.broken_backups);
  RecordProperty("ids_changed", f.ids_changed);
}

}  // namespace
