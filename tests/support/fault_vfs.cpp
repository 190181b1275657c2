/*
 * Wraps SQLite's default VFS so that tests can make storage fail, kill the process or lose data at
 * a chosen call. The constructor registers the wrapper as the default, x_open() gives each file a
 * method table of its own, and the x_ functions pass calls on to the real VFS. Writes, truncations
 * and syncs first ask should_fail() and then go through the ForgetfulDisk if one is set; opens and
 * deletes consult only the disk. The callbacks reach the settings through g_active, so one
 * FaultVfs can exist at a time.
 */
#include "support/fault_vfs.h"

#include "support/fault_vfs_disk.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fakes {

namespace {

// File callbacks receive only the file pointer, so the fault settings are found through this
// global.
FaultVfs* g_active = nullptr;

// Our file object, with the real VFS's file object right behind it.
struct FaultFile {
  // Must stay the first member: SQLite passes a pointer to it, and fault_of() casts that back to
  // the whole struct.
  sqlite3_file base;
  sqlite3_file* real;
  // Held per file, because which entries are filled depends on the real file's table.
  sqlite3_io_methods methods;
  const char* path;  // SQLite keeps the name alive while the file is open; null for temp files
  bool sync_folder;  // a journal opened with create: its first sync syncs the folder as well
};

sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<FaultFile*>(f)->real;
}

FaultFile* fault_of(sqlite3_file* f) {
  return reinterpret_cast<FaultFile*>(f);
}

// Null when no disk is set; callers then use the real VFS directly.
ForgetfulDisk* disk_of_active() {
  return g_active ? g_active->disk() : nullptr;
}

int x_close(sqlite3_file* f) {
  auto* real = real_of(f);
  // A file whose real open failed has no methods, and there is nothing to close.
  int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  f->pMethods = nullptr;
  return rc;
}
// Like the other forwarders, hands on the inner object, because the real VFS casts the pointer to
// its own file type.
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xRead(real_of(f), buf, n, off);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // Checked before anything is passed on, so a failed write changes neither the file nor the disk
  // model.
  if (g_active && g_active->should_fail()) return g_active->write_error();
  // The disk model gets the real write as a callable together with the path, offset and length.
  auto real = [&] { return real_of(f)->pMethods->xWrite(real_of(f), buf, n, off); };
  if (auto* disk = disk_of_active()) return disk->vfs_write(fault_of(f)->path, off, n, real);
  return real();
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  // fail_writes_with() has no effect here; it changes the code of writes only.
  if (g_active && g_active->should_fail()) return SQLITE_IOERR_TRUNCATE;
  auto real = [&] { return real_of(f)->pMethods->xTruncate(real_of(f), size); };
  if (auto* disk = disk_of_active()) return disk->vfs_truncate(fault_of(f)->path, size, real);
  return real();
}
int x_sync(sqlite3_file* f, int flags) {
  if (g_active && g_active->should_fail()) return SQLITE_IOERR_FSYNC;
  // With a disk model the real xSync is not called from here.
  if (auto* disk = disk_of_active()) {
    // What the real VFS does on a new journal's first sync, done on the disk model instead.
    bool and_folder = std::exchange(fault_of(f)->sync_folder, false);
    // The exchange clears the flag, so later syncs leave the folder out. An injected failure
    // returns earlier and keeps the flag for the next try.
    return disk->vfs_sync(fault_of(f)->path, and_folder);
  }
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int x_lock(sqlite3_file* f, int l) {
  return real_of(f)->pMethods->xLock(real_of(f), l);
}
int x_unlock(sqlite3_file* f, int l) {
  return real_of(f)->pMethods->xUnlock(real_of(f), l);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int x_shm_unmap(sqlite3_file* f, int del) {
  return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), off, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), off, p);
}

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
  auto* ff = reinterpret_cast<FaultFile*>(file);
  // The real file object lies in the same allocation, right after ours; the constructor's szOsFile
  // reserves the room.
  ff->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(FaultFile));
  // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the real
  // open has supplied methods.
  ff->base.pMethods = nullptr;
  ff->path = name;
  int type = flags & 0x0FFF00;  // the file-type bits, as the unix VFS reads them
  ff->sync_folder = (flags & SQLITE_OPEN_CREATE) &&
                    (type == SQLITE_OPEN_MAIN_JOURNAL || type == SQLITE_OPEN_SUPER_JOURNAL ||
                     type == SQLITE_OPEN_WAL);
  auto real = [&] { return real_vfs->xOpen(real_vfs, name, ff->real, flags, out_flags); };
  auto* disk = disk_of_active();
  int rc = disk ? disk->vfs_open(name, real) : real();
  // Tests the methods and not rc: if the real open fails but sets them, SQLite must still be able
  // to close the file through us.
  if (ff->real->pMethods) {
    const sqlite3_io_methods* r = ff->real->pMethods;
    ff->methods = sqlite3_io_methods{};
    ff->methods.iVersion = r->iVersion;
    ff->methods.xClose = x_close;
    ff->methods.xRead = x_read;
    ff->methods.xWrite = x_write;
    ff->methods.xTruncate = x_truncate;
    ff->methods.xSync = x_sync;
    ff->methods.xFileSize = x_file_size;
    ff->methods.xLock = x_lock;
    ff->methods.xUnlock = x_unlock;
    ff->methods.xCheckReservedLock = x_check_reserved;
    ff->methods.xFileControl = x_file_control;
    ff->methods.xSectorSize = x_sector_size;
    ff->methods.xDeviceCharacteristics = x_device_characteristics;
    // The shared-memory entries exist from version 2 and the fetch entries from version 3; reading
    // them from an older table would run past its end. A null entry stays null, so SQLite sees the
    // same abilities as in the real file.
    if (r->iVersion >= 2) {
      ff->methods.xShmMap = r->xShmMap ? x_shm_map : nullptr;
      ff->methods.xShmLock = r->xShmLock ? x_shm_lock : nullptr;
      ff->methods.xShmBarrier = r->xShmBarrier ? x_shm_barrier : nullptr;
      ff->methods.xShmUnmap = r->xShmUnmap ? x_shm_unmap : nullptr;
    }
    if (r->iVersion >= 3) {
      ff->methods.xFetch = r->xFetch ? x_fetch : nullptr;
      ff->methods.xUnfetch = r->xUnfetch ? x_unfetch : nullptr;
    }
    ff->base.pMethods = &ff->methods;
  }
  return rc;
}

// The real VFS must get its own pointer as first argument, not ours, since it may read its own
// fields through it.
#define FORWARD(vfs) static_cast<sqlite3_vfs*>((vfs)->pAppData)

int x_delete(sqlite3_vfs* v, const char* n, int sync) {
  auto real = [&] { return FORWARD(v)->xDelete(FORWARD(v), n, sync); };
  if (auto* disk = disk_of_active()) return disk->vfs_delete(n, (sync & 1) != 0, real);
  return real();
}
int x_access(sqlite3_vfs* v, const char* n, int flags, int* out) {
  return FORWARD(v)->xAccess(FORWARD(v), n, flags, out);
}
int x_full_pathname(sqlite3_vfs* v, const char* n, int size, char* out) {
  return FORWARD(v)->xFullPathname(FORWARD(v), n, size, out);
}
void* x_dl_open(sqlite3_vfs* v, const char* n) {
  return FORWARD(v)->xDlOpen(FORWARD(v), n);
}
void x_dl_error(sqlite3_vfs* v, int n, char* msg) {
  FORWARD(v)->xDlError(FORWARD(v), n, msg);
}
void (*x_dl_sym(sqlite3_vfs* v, void* h, const char* s))(void) {
  return FORWARD(v)->xDlSym(FORWARD(v), h, s);
}
void x_dl_close(sqlite3_vfs* v, void* h) {
  FORWARD(v)->xDlClose(FORWARD(v), h);
}
int x_randomness(sqlite3_vfs* v, int n, char* out) {
  return FORWARD(v)->xRandomness(FORWARD(v), n, out);
}
int x_sleep(sqlite3_vfs* v, int us) {
  return FORWARD(v)->xSleep(FORWARD(v), us);
}
int x_current_time(sqlite3_vfs* v, double* out) {
  return FORWARD(v)->xCurrentTime(FORWARD(v), out);
}
int x_last_error(sqlite3_vfs* v, int n, char* out) {
  // An absent xGetLastError is answered with 0 instead of calling through null.
  return FORWARD(v)->xGetLastError ? FORWARD(v)->xGetLastError(FORWARD(v), n, out) : 0;
}
int x_current_time64(sqlite3_vfs* v, sqlite3_int64* out) {
  return FORWARD(v)->xCurrentTimeInt64(FORWARD(v), out);
}

}  // namespace

FaultVfs::FaultVfs() {
  // Looked up before registering, while the default is still the VFS to wrap.
  real_ = sqlite3_vfs_find(nullptr);
  if (!real_ || g_active) {
    std::fprintf(stderr, "FaultVfs: no default VFS, or one FaultVfs is already active\n");
    std::abort();
  }
  // Version 2 is what makes xCurrentTimeInt64 part of the table.
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes per open file. If FaultFile took 200 and the real object 120,
  // it would reserve 320 and the real one would start at byte 200.
  vfs_.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_->szOsFile;
  vfs_.mxPathname = real_->mxPathname;
  vfs_.zName = "quillet-fault";
  vfs_.pAppData = real_;
  vfs_.xOpen = x_open;
  vfs_.xDelete = x_delete;
  vfs_.xAccess = x_access;
  vfs_.xFullPathname = x_full_pathname;
  vfs_.xDlOpen = x_dl_open;
  vfs_.xDlError = x_dl_error;
  vfs_.xDlSym = x_dl_sym;
  vfs_.xDlClose = x_dl_close;
  vfs_.xRandomness = x_randomness;
  vfs_.xSleep = x_sleep;
  vfs_.xCurrentTime = x_current_time;
  vfs_.xGetLastError = x_last_error;
  vfs_.xCurrentTimeInt64 = x_current_time64;
  // Set before registering, so that the first open through the new default already finds it.
  g_active = this;
  sqlite3_vfs_register(&vfs_, 1);
}

// Connections opened through this object must be closed first, since SQLite keeps a pointer to
// vfs_ in them.
FaultVfs::~FaultVfs() {
  sqlite3_vfs_unregister(&vfs_);
  // Registering an already known VFS again just makes it the default.
  sqlite3_vfs_register(real_, 1);
  g_active = nullptr;
}

void FaultVfs::kill_at(int nth) {
  // fail_from() clears kill_, so the flag has to be set after it.
  fail_from(nth, false);
  kill_ = true;
}

void FaultVfs::fail_from(int nth, bool sticky) {
  kill_ = false;
  calls_ = 0;
  tripped_ = false;
  sticky_ = sticky;
  fail_at_ = nth;
}

// Counts the call and decides its fate. After fail_from(3, false), calls 1 and 2 pass, 3 fails and
// 4 passes; with sticky, 4 and later fail too.
bool FaultVfs::should_fail() {
  int n = ++calls_;
  int at = fail_at_.load();
  // Comes after the increment, so calls() counts while disarmed as well. A test can measure a run
  // first and then choose a point to fail.
  if (at <= 0) return false;
  if (n == at || (sticky_.load() && n > at)) {
    // SIGKILL cannot be caught, so no destructor or SQLite rollback runs, and the pending
    // operation has not reached the file.
    if (kill_.load()) ::kill(::getpid(), SIGKILL);
    tripped_ = true;
    return true;
  }
  return false;
}

}  // namespace fakes
