#pragma once
// How WebKit draws the windows' pages, decided once at start-up. Without a GPU, WebKit's default
// (accelerated compositing) composites every frame in software, which costs a running session's
// clock several times the CPU of drawing the page directly; with a GPU the compositor is cheap.
// So the pages are drawn without compositing where no GPU render node can be opened, and with
// WebKit's default otherwise. TAVRIN_COMPOSITING forces either: "on" (WebKit's default), "off"
// (non-composited), "auto" or unset (decide from the render nodes).

#include <filesystem>
#include <functional>
#include <string>

namespace shell {

enum class DrawingMode {
  webkit_default,  // accelerated compositing where WebKit chooses it
  non_composited,  // every page drawn straight into its window
};

struct DrawingDecision {
  DrawingMode mode = DrawingMode::webkit_default;
  // One line for the log: the mode and why it was chosen, or why a forced value was ignored.
  std::string why;
};

inline constexpr const char* kCompositingVariable = "TAVRIN_COMPOSITING";

// `forced` is the variable's value (nullptr when unset). `render_node_opens` is asked only when
// nothing valid is forced. A value other than on, off or auto is ignored, and `why` says so.
DrawingDecision decide_drawing_mode(const char* forced,
                                    const std::function<bool()>& render_node_opens);

// Whether a GPU render node (renderD*) in `dri_folder` can be opened for reading and writing, as
// a GL or Vulkan driver would open it. A missing folder has none.
bool render_node_opens(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace shell
