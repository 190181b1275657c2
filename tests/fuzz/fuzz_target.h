#pragma once
// Declares a fuzz target's body as a plain function, so that the host tests can replay its corpus
// with the same checks (tests/support/fuzz_corpus.h); the libFuzzer build (tests/fuzz) defines
// QUILLET_LIBFUZZER and gets the LLVMFuzzerTestOneInput entry point as well.

#include <cstddef>
#include <cstdint>

#ifdef QUILLET_LIBFUZZER
#define QUILLET_FUZZ_ENTRY(name)                                                      \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return name(data, size);                                                          \
  }
#else
#define QUILLET_FUZZ_ENTRY(name)
#endif

// `name` becomes a function (const std::uint8_t*, std::size_t) -> int; its body follows.
#define QUILLET_FUZZ_TARGET(name)                       \
  int name(const std::uint8_t* data, std::size_t size); \
  QUILLET_FUZZ_ENTRY(name)                              \
  int name(const std::uint8_t* data, std::size_t size)
