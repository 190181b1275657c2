// The drawing mode at start-up: what the environment variable forces, what the render nodes
// decide when nothing is forced, and which folders count as having a GPU.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/gtk/drawing_mode.h"

namespace {

using shell::DrawingMode;

TEST(DrawingMode, TheVariableForcesEitherModeAndOtherwiseTheRenderNodesDecide) {
  struct Case {
    const char* forced;
    bool gpu;
    DrawingMode mode;
    bool probed;         // whether the render nodes were looked at
    const char* in_why;  // a part of the log line
  };
  const Case cases[] = {
      {nullptr, true, DrawingMode::webkit_default, true, "a GPU render node opens"},
      {nullptr, false, DrawingMode::non_composited, true, "no GPU render node opens"},
      {"", false, DrawingMode::non_composited, true, "no GPU render node opens"},
      {"auto", true, DrawingMode::webkit_default, true, "a GPU render node opens"},
      {"auto", false, DrawingMode::non_composited, true, "no GPU render node opens"},
      {"on", false, DrawingMode::webkit_default, false, "TAVRIN_COMPOSITING=on"},
      {"off", true, DrawingMode::non_composited, false, "TAVRIN_COMPOSITING=off"},
      // A value it does not know is said in the log and changes nothing.
      {"OFF", true, DrawingMode::webkit_default, true, "TAVRIN_COMPOSITING=OFF is not on, off"},
      {"0", false, DrawingMode::non_composited, true, "=0 is not on, off or auto and is ignored"},
      {" on", false, DrawingMode::non_composited, true, "is ignored; no GPU render node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forced ? c.forced : "(unset)");
    bool probed = false;
    auto decision = shell::decide_drawing_mode(c.forced, [&] {
      probed = true;
      return c.gpu;
    });
    EXPECT_EQ(decision.mode, c.mode);
    EXPECT_EQ(probed, c.probed);
    EXPECT_NE(decision.why.find(c.in_why), std::string::npos) << decision.why;
  }
}

TEST(DrawingMode, OnlyARenderNodeThatOpensCountsAsAGpu) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::vector<const char*> files;    // plain files that open for reading and writing
    std::vector<const char*> folders;  // entries that do not open as a device would
    bool gpu;
  };
  const Case cases[] = {
      {"no entries", {}, {}, false},
      {"a render node", {"renderD128"}, {}, true},
      {"a display card only", {"card0"}, {}, false},
      {"a render node that does not open", {"card0"}, {"renderD128"}, false},
      {"one of two render nodes opens", {"renderD129"}, {"renderD128"}, true},
      {"the node's folder of links", {}, {"by-path"}, false},
  };
  const fs::path base = fs::temp_directory_path() / ("quillet-dri-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base);
    fs::create_directories(base);
    for (const char* f : c.files) std::ofstream(base / f) << "";
    for (const char* d : c.folders) fs::create_directory(base / d);
    EXPECT_EQ(shell::render_node_opens(base), c.gpu);
  }
  fs::remove_all(base);
  EXPECT_FALSE(shell::render_node_opens(base)) << "a missing folder has no render node";
}

}  // namespace
