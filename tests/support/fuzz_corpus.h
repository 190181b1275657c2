#pragma once
// Replays a checked-in fuzzing corpus (tests/fuzz/corpus/<name>) through its fuzz target's own
// checks in every build, so that a change that breaks a known input fails here and not only in a
// fuzzing run. A target aborts on any broken promise.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fakes {

using FuzzTarget = int (*)(const std::uint8_t*, std::size_t);

inline void replay_corpus(const std::string& name, FuzzTarget target) {
  std::filesystem::path dir =
      std::filesystem::path(QUILLET_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    SCOPED_TRACE(entry.path().filename().string());
    target(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace fakes
