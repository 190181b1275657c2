// Replays the checked-in fuzzing corpus of the loopback callback parser in every build, with the
// fuzz target's own checks, so that a change that breaks a known input fails here and not only
// in a fuzzing run.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(CallbackCorpus, EveryInputKeepsTheParsersPromises) {
  std::filesystem::path dir =
      std::filesystem::path(QUILLET_SOURCE_DIR) / "tests/fuzz/corpus/callback_request";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    SCOPED_TRACE(entry.path().filename().string());
    // The target aborts on any broken promise.
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
