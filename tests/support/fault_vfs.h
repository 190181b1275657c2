#pragma once
// A VFS over SQLite's default one that fails file writes, syncs and truncations from a chosen
// point on, as a disk that fills up or goes away would, or that stands on a disk that forgets
// what a power cut forgets (ForgetfulDisk). While an object lives it is the default VFS, so every
// connection opened meanwhile (pooled ones included) goes through it.

#include <sqlite3.h>

#include <atomic>

namespace fakes {

class ForgetfulDisk;

class FaultVfs {
 public:
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // The n-th write, sync or truncation from now on (1 = the next) fails with SQLITE_IOERR, and
  // with `sticky` every later one as well. 0 disarms.
  void fail_from(int nth, bool sticky);
  // The n-th write, sync or truncation from now on ends the process with SIGKILL before it
  // reaches the file, as a crash at exactly that point would.
  void kill_at(int nth);
  // A failing write answers `rc` instead of SQLITE_IOERR_WRITE: SQLITE_FULL is what SQLite's own
  // file layer answers when the disk has no space left (ENOSPC). 0 restores the default.
  void fail_writes_with(int rc) { write_rc_ = rc; }
  int write_error() const { return write_rc_.load() != 0 ? write_rc_.load() : SQLITE_IOERR_WRITE; }
  // Files opened from now on live on `disk` (null: the real disk only). Thread: before any
  // connection is opened.
  void forget_under(ForgetfulDisk* disk) { disk_ = disk; }
  ForgetfulDisk* disk() const { return disk_; }
  // Write/sync/truncate calls seen since the last fail_from().
  int calls() const { return calls_.load(); }
  bool tripped() const { return tripped_.load(); }

  // Thread: any (SQLite calls it from whichever thread uses the connection).
  bool should_fail();

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_ = nullptr;
  std::atomic<int> calls_{0};
  std::atomic<int> fail_at_{0};
  std::atomic<bool> sticky_{false};
  std::atomic<bool> tripped_{false};
  std::atomic<bool> kill_{false};
  std::atomic<int> write_rc_{0};
  ForgetfulDisk* disk_ = nullptr;
};

}  // namespace fakes
