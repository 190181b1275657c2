// A page's operations on its own window, kept on the virtual screen once for every backend.

#include "shell/window.h"

#include <algorithm>

namespace shell {

ScreenRect Window::virtual_screen_now() {
  // Read anew on each call, so a changed monitor layout counts from the next move or resize.
  return virtual_screen(monitor_rects_impl()).value_or(kFallbackScreen);
}

Status Window::set_position(WindowPoint asked) {
  // The frame as it is now: a resize still on its way is not counted in the clamp.
  ScreenRect frame = frame_impl();
  return set_position_impl(
      clamp_window_position(asked, {frame.width, frame.height}, virtual_screen_now()));
}

Status Window::set_size(WindowSize asked) {
  return set_size_impl(clamp_window_size(asked, virtual_screen_now(), scale_factor()));
}

Status Window::move_resize(WindowPoint asked_at, WindowSize asked_size) {
  ScreenRect screen = virtual_screen_now();
  int scale = scale_factor();
  WindowSize logical = clamp_window_size(asked_size, screen, scale);
  // The size is clamped first because the corner's limits depend on it, not on the present frame.
  // Positions are physical pixels, so 400x300 logical at scale 2 is placed as 800x600.
  WindowSize outer{logical.width * scale, logical.height * scale};
  return move_resize_impl(clamp_window_position(asked_at, outer, screen), logical);
}

Status Window::set_shape(std::vector<ScreenRect> input, std::vector<ScreenRect> drawn,
                         WindowSize page) {
  // Only what lies on the page counts: parts cut to it, and those left empty dropped.
  const ScreenRect whole{0, 0, page.width, page.height};
  auto cut = [&whole](const std::vector<ScreenRect>& rects) {
    std::vector<ScreenRect> kept;
    for (const auto& r : rects) {
      // A rectangle at x -10, 30 wide, keeps only x 0 to 20.
      if (auto part = intersection(r, whole)) kept.push_back(*part);
    }
    return kept;
  };
  return set_shape_impl(cut(input), cut(drawn), page);
}

void Window::outer_position(std::function<void(WindowPoint)> answer) {
  outer_position_impl(std::move(answer));
}

void Window::outer_size(std::function<void(WindowSize)> answer) {
  outer_size_impl(std::move(answer));
}

int Window::scale_factor() {
  // A backend's 0 or negative scale becomes 1, so move_resize cannot multiply a size down to
  // nothing.
  return std::max(scale_factor_impl(), 1);
}

std::optional<Monitor> Window::current_monitor() {
  auto monitors = monitors_impl();
  std::vector<ScreenRect> rects;
  // Same order as monitors, so the index found among the rectangles also picks the full Monitor.
  for (const auto& m : monitors) rects.push_back(m.rect);
  auto index = monitor_of_window(rects, frame_impl());
  if (!index) return std::nullopt;
  return monitors[*index];
}

std::optional<Monitor> Window::primary_monitor() {
  auto monitors = monitors_impl();
  auto it =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  // With no monitor flagged primary the answer is empty, not the first monitor.
  if (it == monitors.end()) return std::nullopt;
  return *it;
}

}  // namespace shell
