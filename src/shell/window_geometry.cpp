/*
 * Plain integer arithmetic that decides where windows may lie, with no state kept between calls.
 * Edges are summed in 64 bits and cut back to int at the end, and a rectangle's right and bottom
 * edges are the first pixels outside it. The functions build on one another: monitor_of_window
 * compares the areas that intersection gives, and rescue_position leaves the actual move to
 * clamp_window_position.
 */
#include "shell/window_geometry.h"

#include <algorithm>
#include <cstdint>

namespace shell {

std::optional<ScreenRect> virtual_screen(const std::vector<ScreenRect>& monitors) {
  std::optional<ScreenRect> out;
  // 64-bit sums: monitor rectangles come from the display server and may sit far out.
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (const auto& m : monitors) {
    // A monitor without a size is skipped, so one reported as 0x0 at the origin cannot stretch the
    // box to (0, 0).
    if (m.width <= 0 || m.height <= 0) continue;
    std::int64_t r = std::int64_t{m.x} + m.width, b = std::int64_t{m.y} + m.height;
    // The first usable monitor sets the bounds. Starting from the zeros above would pull the
    // origin in: a lone monitor at x = 1920 must give left = 1920, not 0.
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
  // Saturates instead of wrapping: edges at -2,000,000,000 and 2,000,000,000 lie 4,000,000,000
  // apart, and the width becomes 2,147,483,647.
  auto narrow = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return ScreenRect{narrow(left), narrow(top), narrow(right - left), narrow(bottom - top)};
}

WindowSize clamp_window_size(WindowSize asked, const ScreenRect& screen, int scale) {
  // Guards the divisions below against a zero or negative scale.
  scale = std::max(scale, 1);
  // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
  // bounds cross. On a screen 3840 wide at scale 2 the limit is 1920: 5000 becomes 1920 and 0
  // becomes 1.
  return {std::clamp(asked.width, 1, std::max(screen.width / scale, 1)),
          std::clamp(asked.height, 1, std::max(screen.height / scale, 1))};
}

WindowPoint clamp_window_position(WindowPoint asked, WindowSize outer, const ScreenRect& screen) {
  auto axis = [](int value, int length, int start, int extent) {
    std::int64_t last = std::int64_t{start} + extent - length;  // the last start that still fits
    // With start 0 and extent 1920, a window of 800 has last = 1120, so 1500 becomes 1120. A
    // window of 2500 has last = -580 and stays at the start, which also keeps the clamp's bounds
    // in order.
    if (last < start) return start;
    return static_cast<int>(std::clamp<std::int64_t>(value, start, last));
  };
  return {axis(asked.x, outer.width, screen.x, screen.width),
          axis(asked.y, outer.height, screen.y, screen.height)};
}

ScreenRect work_area_of(const ScreenRect& monitor, WindowSize screen,
                        const std::vector<Strut>& struts) {
  std::int64_t left = monitor.x, top = monitor.y;
  std::int64_t right = std::int64_t{monitor.x} + monitor.width;
  std::int64_t bottom = std::int64_t{monitor.y} + monitor.height;
  // Does the band [from, to) across and the span [start, end] along an edge reach the monitor?
  auto reaches = [&](std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    // Strict comparisons on half-open ranges: a band that only touches the monitor's edge does not
    // reach it. Struts include their end pixel, hence the + 1 in the calls below.
    return x0 < std::int64_t{monitor.x} + monitor.width && monitor.x < x1 &&
           y0 < std::int64_t{monitor.y} + monitor.height && monitor.y < y1;
  };
  for (const auto& s : struts) {
    // The thickness counts from the screen's edge, so a left strut of 40 misses a monitor that
    // starts at x = 1920. Several struts on one edge do not add up; the deepest wins.
    if (s.left > 0 && reaches(0, s.left, s.left_start_y, std::int64_t{s.left_end_y} + 1))
      left = std::max<std::int64_t>(left, s.left);
    if (s.right > 0 && reaches(std::int64_t{screen.width} - s.right, screen.width, s.right_start_y,
                               std::int64_t{s.right_end_y} + 1))
      right = std::min<std::int64_t>(right, std::int64_t{screen.width} - s.right);
    if (s.top > 0 && reaches(s.top_start_x, std::int64_t{s.top_end_x} + 1, 0, s.top))
      top = std::max<std::int64_t>(top, s.top);
    if (s.bottom > 0 && reaches(s.bottom_start_x, std::int64_t{s.bottom_end_x} + 1,
                                std::int64_t{screen.height} - s.bottom, screen.height))
      bottom = std::min<std::int64_t>(bottom, std::int64_t{screen.height} - s.bottom);
  }
  // A dock as large as the monitor leaves nothing; the monitor itself is the better answer then.
  if (right <= left || bottom <= top) return monitor;
  return ScreenRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
}

std::optional<ScreenRect> intersection(const ScreenRect& a, const ScreenRect& b) {
  std::int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return std::nullopt;
  // The common part is no larger than either rectangle, so these differences fit an int.
  return ScreenRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
}

std::optional<std::size_t> monitor_of_window(const std::vector<ScreenRect>& monitors,
                                             const ScreenRect& window) {
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    auto common = intersection(monitors[i], window);
    if (!common) continue;
    std::int64_t area = std::int64_t{common->width} * common->height;
    // The strict comparison keeps the lower index when two areas are equal.
    if (area > best_area) best = i, best_area = area;
  }
  return best;
}

std::optional<WindowPoint> rescue_position(const std::vector<ScreenRect>& monitors,
                                           const ScreenRect& window, const ScreenRect& work_area) {
  std::int64_t cx = std::int64_t{window.x} + window.width / 2;
  std::int64_t cy = std::int64_t{window.y} + window.height / 2;
  for (const auto& m : monitors) {
    if (cx >= m.x && cx < std::int64_t{m.x} + m.width && cy >= m.y &&
        cy < std::int64_t{m.y} + m.height)
      return std::nullopt;
  }
  // A window larger than the work area ends up at its left or top edge, where
  // clamp_window_position puts it.
  return clamp_window_position({window.x, window.y}, {window.width, window.height}, work_area);
}

}  // namespace shell
