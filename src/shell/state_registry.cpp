/*
 * Demangles a type's name through the C++ ABI where that header exists, and falls back to the raw
 * name when demangling fails.
 */
#include "shell/state_registry.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace shell {

std::string type_name(std::type_index type) {
#if __has_include(<cxxabi.h>)
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && demangled) {
    std::string name(demangled);
    std::free(demangled);
    return name;
  }
  std::free(demangled);
#endif
  return type.name();
}

}  // namespace shell
