// Preloaded into a process: CLOCK_BOOTTIME reads ahead by the whole seconds written in the file
// named by QUILLET_TEST_BOOTTIME_FILE (read on every call, so a test moves it while the process
// runs); every other clock reads as it is. A missing or unreadable file adds nothing.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

long offset_seconds() {
  const char* path = std::getenv("QUILLET_TEST_BOOTTIME_FILE");
  if (path == nullptr) return 0;
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  long seconds = 0;
  if (std::fscanf(file, "%ld", &seconds) != 1) seconds = 0;
  std::fclose(file);
  return seconds;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int rc = real(id, ts);
  if (rc == 0 && (id == CLOCK_BOOTTIME || id == CLOCK_BOOTTIME_ALARM))
    ts->tv_sec += offset_seconds();
  return rc;
}
