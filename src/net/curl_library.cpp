// Loads libcurl by its soname on first use and looks up the functions the host calls.

#include "net/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace quillet {

namespace {

// The soname of libcurl's ABI 4, the one the headers describe.
constexpr const char* kCurlSoname = "libcurl.so.4";

// Fn is deduced from the table's field, so the untyped address from dlsym takes the exact
// signature that libcurl's header declares. A missing symbol leaves the field null.
template <class Fn>
bool look_up(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!out) std::fprintf(stderr, "libcurl lacks %s\n", name);
  return out != nullptr;
}

bool load(CurlLibrary& lib) {
  // Never closed: libcurl's global state lives as long as the process.
  void* handle = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    std::fprintf(stderr, "libcurl could not be loaded: %s\n", why ? why : kCurlSoname);
    return false;
  }
  // The chain stops at the first missing function and leaves the later fields null, so the table
  // is usable only when all lookups succeed.
  bool ok = look_up(handle, "curl_global_init", lib.global_init) &&
            look_up(handle, "curl_easy_init", lib.easy_init) &&
            look_up(handle, "curl_easy_setopt", lib.easy_setopt) &&
            look_up(handle, "curl_easy_perform", lib.easy_perform) &&
            look_up(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
            look_up(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
            look_up(handle, "curl_easy_strerror", lib.easy_strerror) &&
            look_up(handle, "curl_slist_append", lib.slist_append) &&
            look_up(handle, "curl_slist_free_all", lib.slist_free_all) &&
            look_up(handle, "curl_free", lib.free) && look_up(handle, "curl_url", lib.url) &&
            look_up(handle, "curl_url_cleanup", lib.url_cleanup) &&
            look_up(handle, "curl_url_get", lib.url_get) &&
            look_up(handle, "curl_url_set", lib.url_set) &&
            look_up(handle, "curl_version_info", lib.version_info);
  if (!ok) return false;
  // Runs once the table is complete and before a caller can get it, since libcurl's global setup
  // must precede its other use.
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "libcurl could not be initialised\n");
    return false;
  }
  return true;
}

}  // namespace

// call_once makes concurrent first callers wait until the load has finished, so none sees a
// half-filled table. The outcome is kept for the life of the process: after a failure, later calls
// answer null without trying again.
const CurlLibrary* curl_library() {
  static CurlLibrary lib{};
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] { loaded = load(lib); });
  return loaded ? &lib : nullptr;
}

}  // namespace quillet
