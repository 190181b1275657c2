#include "shell/window_geometry.h"

#include <algorithm>
#include <cstdint>

namespace shell {

std::optional<ScreenRect> virtual_screen(const std::vector<ScreenRect>& monitors) {
  std::optional<ScreenRect> out;
  // 64-bit sums: monitor rectangles come from the display server and may sit far out.
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (const auto& m : monitors) {
    if (m.width <= 0 || m.height <= 0) continue;
    std::int64_t r = std::int64_t{m.x} + m.width, b = std::int64_t{m.y} + m.height;
    if (!out) {
      left = m.x, top = m.y, right = r, bottom = b;
      out = ScreenRect{};
    } else {
      left = std::min<std::int64_t>(left, m.x);
      top = std::min<std::int64_t>(top, m.y);
      right = std::max(right, r);
      bottom = std::max(bottom, b);
    }
  }
  if (!out) return out;
  auto narrow = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return ScreenRect{narrow(left), narrow(top), narrow(right - left), narrow(bottom - top)};
}

WindowSize clamp_window_size(WindowSize asked, const ScreenRect& screen, int scale) {
  scale = std::max(scale, 1);
  return {std::clamp(asked.width, 1, std::max(screen.width / scale, 1)),
          std::clamp(asked.height, 1, std::max(screen.height / scale, 1))};
}

WindowPoint clamp_window_position(WindowPoint asked, WindowSize outer, const ScreenRect& screen) {
  auto axis = [](int value, int length, int start, int extent) {
    std::int64_t last = std::int64_t{start} + extent - length;  // the last start that still fits
    if (last < start) return start;
    return static_cast<int>(std::clamp<std::int64_t>(value, start, last));
  };
  return {axis(asked.x, outer.width, screen.x, screen.width),
          axis(asked.y, outer.height, screen.y, screen.height)};
}

}  // namespace shell
