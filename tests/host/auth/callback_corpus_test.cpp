// Replays the checked-in fuzzing corpus of the loopback callback parser with the fuzz target's own
// checks.

#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"

int fuzz_callback_request(const std::uint8_t* data, std::size_t size);

namespace {

TEST(CallbackCorpus, EveryInputKeepsTheParsersPromises) {
  fakes::replay_corpus("callback_request", fuzz_callback_request);
}

}  // namespace
