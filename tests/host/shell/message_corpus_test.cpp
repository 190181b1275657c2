// Replays the checked-in fuzzing corpora of the command gate and of the TrayState decoder with
// the fuzz targets' own checks.

#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"

int fuzz_command_message(const std::uint8_t* data, std::size_t size);
int fuzz_tray_state(const std::uint8_t* data, std::size_t size);

namespace {

TEST(CommandMessageCorpus, EveryInputKeepsTheGatesPromises) {
  fakes::replay_corpus("command_message", fuzz_command_message);
}

TEST(TrayStateCorpus, EveryInputKeepsTheDecodersPromises) {
  fakes::replay_corpus("tray_state", fuzz_tray_state);
}

}  // namespace
