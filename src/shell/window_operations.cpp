// The window operations' table: decoding and checks here, the clamping in shell::Window, the
// carrying out in the backend.

#include "shell/window_operations.h"

#include <array>
#include <string>
#include <vector>

#include "shell/args.h"

namespace shell {

namespace {

using quillet::fail_text;
using quillet::Result;

// Ends an operation that has no value to return: JSON null on success, else the Status's error. It
// uses up the answer, so a row must return after calling it.
void answer(Invocation& inv, const Status& st) {
  if (st.ok()) {
    inv.responder.resolve(Json());
  } else {
    inv.responder.reject(st.error());
  }
}

// A whole number of pixels: any JSON number within ±10,000,000, its fraction dropped.
Result<int> pixels(const Args& args, const char* key) {
  auto v = args.value(key);
  if (!v.ok()) return quillet::fail(v.error());
  if (!v.value().is_number()) {
    return args.invalid(key, "expected a number, got " + quillet::describe_json(v.value()));
  }
  double d = v.value().get<double>();
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // check must come before the cast, which is undefined for a double outside int's range. The two
  // limits themselves are refused; 99.9 becomes 99 and -0.5 becomes 0.
  if (!(d > -1e7 && d < 1e7)) return args.invalid(key, "out of range");
  return static_cast<int>(d);
}

// Two numbers of pixels; the first key that fails is the one named.
Result<std::pair<int, int>> pixel_pair(const Args& args, const char* first, const char* second) {
  auto a = pixels(args, first);
  if (!a.ok()) return quillet::fail(a.error());
  auto b = pixels(args, second);
  if (!b.ok()) return quillet::fail(b.error());
  return std::pair{a.value(), b.value()};
}

Json point_json(WindowPoint p) {
  return Json{{"x", p.x}, {"y", p.y}};
}

Json size_json(WindowSize s) {
  return Json{{"width", s.width}, {"height", s.height}};
}

// Nests the same point and size objects that the outer_position and outer_size rows answer with,
// so a page reads one shape everywhere.
Json rect_json(const ScreenRect& r) {
  return Json{{"position", point_json({r.x, r.y})}, {"size", size_json({r.width, r.height})}};
}

// Every monitor carries the window's own scale: one X screen has one scale for all of them.
Json monitor_json(const Monitor& m, int scale) {
  // Starts from the rectangle's two members and adds the rest beside them. The primary flag is not
  // passed on; a page learns it from window:primary_monitor.
  Json out = rect_json(m.rect);
  out["name"] = m.name;
  out["scaleFactor"] = scale;
  out["workArea"] = rect_json(m.work_area);
  return out;
}

// Having no monitor is an answer, JSON null, and not a rejection.
Json monitor_or_null(const std::optional<Monitor>& m, int scale) {
  return m ? monitor_json(*m, scale) : Json();
}

// A row decodes its arguments, calls its Window member and answers, during the call or (for a
// read that waits for the window manager) later.
using Body = void (*)(Window&, Invocation&);

// One row of the table. A plain function pointer and a view of a literal let the whole table be
// constexpr, so a body cannot capture any state.
struct Operation {
  std::string_view name;
  Body body;
};

// The pattern for a row with neither arguments nor a value: the member's Status goes straight to
// answer.
void op_close(Window& w, Invocation& inv) {
  answer(inv, w.request_close());
}
void op_minimize(Window& w, Invocation& inv) {
  answer(inv, w.minimize());
}
void op_toggle_maximize(Window& w, Invocation& inv) {
  answer(inv, w.toggle_maximize());
}
// A plain read resolves at once and has no way to fail.
void op_is_maximized(Window& w, Invocation& inv) {
  inv.responder.resolve(Json(w.is_maximized()));
}
void op_is_visible(Window& w, Invocation& inv) {
  inv.responder.resolve(Json(w.is_visible()));
}
void op_start_dragging(Window& w, Invocation& inv) {
  answer(inv, w.start_dragging());
}
void op_set_focus(Window& w, Invocation& inv) {
  answer(inv, w.set_focus());
}

// A row with arguments rejects and returns on the first bad one, before the window is touched.
void op_set_ignore_cursor_events(Window& w, Invocation& inv) {
  auto ignore = Args(inv).boolean("ignore");
  if (!ignore.ok()) return inv.responder.reject(ignore.error());
  answer(inv, w.set_ignore_cursor_events(ignore.value()));
}

void op_set_position(Window& w, Invocation& inv) {
  auto at = pixel_pair(Args(inv), "x", "y");
  if (!at.ok()) return inv.responder.reject(at.error());
  answer(inv, w.set_position({at.value().first, at.value().second}));
}

// The arguments' width and height, both positive.
Result<WindowSize> positive_size(const Args& args) {
  auto size = pixel_pair(args, "width", "height");
  if (!size.ok()) return quillet::fail(size.error());
  auto [width, height] = size.value();
  // This runs after the fraction is dropped, so a width of 0.5 has become 0 and is refused. When
  // both are bad, the width is named.
  if (width <= 0 || height <= 0) {
    return args.invalid(width <= 0 ? "width" : "height", "the size must be positive");
  }
  return WindowSize{width, height};
}

void op_set_size(Window& w, Invocation& inv) {
  auto size = positive_size(Args(inv));
  if (!size.ok()) return inv.responder.reject(size.error());
  answer(inv, w.set_size(size.value()));
}

// Position and size are both decoded before the single call to the window, so a bad height cannot
// leave it moved but not resized.
void op_move_resize(Window& w, Invocation& inv) {
  Args args(inv);
  auto at = pixel_pair(args, "x", "y");
  if (!at.ok()) return inv.responder.reject(at.error());
  auto size = positive_size(args);
  if (!size.ok()) return inv.responder.reject(size.error());
  answer(inv, w.move_resize({at.value().first, at.value().second}, size.value()));
}

// A whole number of pixels from a member of an object inside the arguments; `where` names it
// in the error ("rects[2].width").
Result<int> member_pixels(const Json& object, const char* key, const std::string& where) {
  // Same limits and rounding as pixels, but for a Json object in hand; the error is plain text
  // that the caller ties to an argument's key.
  auto it = object.find(key);
  if (it == object.end()) return fail_text(where + ": the key is missing");
  if (!it->is_number()) {
    return fail_text(where + ": expected a number, got " + quillet::describe_json(*it));
  }
  double d = it->get<double>();
  if (!(d > -1e7 && d < 1e7)) return fail_text(where + ": out of range");
  return static_cast<int>(d);
}

// An object's positive size, {width, height}; `where` names the object in the error.
Result<WindowSize> size_member(const Json& value, const std::string& where) {
  // Checked first, so that a value of the wrong type is reported as such and not as a missing key.
  if (!value.is_object()) {
    return fail_text(where + ": expected an object, got " + quillet::describe_json(value));
  }
  auto width = member_pixels(value, "width", where + ".width");
  if (!width.ok()) return quillet::fail(width.error());
  auto height = member_pixels(value, "height", where + ".height");
  if (!height.ok()) return quillet::fail(height.error());
  // Names the whole object, not the member at fault: "item 2: the size must be positive".
  if (width.value() <= 0 || height.value() <= 0) {
    return fail_text(where + ": the size must be positive");
  }
  return WindowSize{width.value(), height.value()};
}

// {x, y, width, height}, the size positive.
Result<ScreenRect> rect_member(const Json& value, const std::string& where) {
  // The size goes first because size_member also checks that the value is an object, which the
  // lookups of x and y rely on. An item with both a bad width and a bad x is therefore reported
  // for its width.
  auto size = size_member(value, where);
  if (!size.ok()) return quillet::fail(size.error());
  auto x = member_pixels(value, "x", where + ".x");
  if (!x.ok()) return quillet::fail(x.error());
  auto y = member_pixels(value, "y", where + ".y");
  if (!y.ok()) return quillet::fail(y.error());
  return ScreenRect{x.value(), y.value(), size.value().width, size.value().height};
}

// A list of at most kMaxShapeRects rectangles under `key`; `what` is the list or the error text.
Result<std::vector<ScreenRect>> rect_list(const Args& args, const std::string& key,
                                          const Json& value) {
  if (!value.is_array()) {
    return args.invalid(key, "expected an array, got " + quillet::describe_json(value));
  }
  // Checked before any item is decoded, so an oversized list costs no work. Exactly kMaxShapeRects
  // items pass, and so does an empty array, which gives an empty list.
  if (value.size() > kMaxShapeRects) {
    return args.invalid(key, "at most " + std::to_string(kMaxShapeRects) + " rectangles");
  }
  std::vector<ScreenRect> list;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto r = rect_member(value[i], "item " + std::to_string(i));
    // The first bad item ends the decoding and the items read so far are dropped. Items count from
    // 0, so the third one's error begins with "item 2".
    if (!r.ok()) return args.invalid(key, r.error().text);
    list.push_back(r.value());
  }
  return list;
}

// Decodes rects, then exact, then page, and calls the window only when all three are good. That
// order also decides which error a page sees when several are wrong.
void op_set_shape(Window& w, Invocation& inv) {
  Args args(inv);
  auto rects = args.value("rects");
  if (!rects.ok()) return inv.responder.reject(rects.error());
  auto input = rect_list(args, "rects", rects.value());
  if (!input.ok()) return inv.responder.reject(input.error());
  // What is drawn exactly (the bounding shape without a compositor): the same parts when absent.
  auto exact = args.optional_value("exact");
  if (!exact.ok()) return inv.responder.reject(exact.error());
  // A copy, not a move: input is still needed as the first argument of set_shape, even when drawn
  // is not replaced below.
  std::vector<ScreenRect> drawn = input.value();
  if (exact.value()) {
    auto list = rect_list(args, "exact", *exact.value());
    if (!list.ok()) return inv.responder.reject(list.error());
    drawn = std::move(list.value());
  }
  auto page_value = args.value("page");
  if (!page_value.ok()) return inv.responder.reject(page_value.error());
  auto page = size_member(page_value.value(), "the page");
  // size_member's text names only "the page"; args.invalid ties it to the argument's key, as
  // rect_list does for its items.
  if (!page.ok()) return inv.responder.reject(args.invalid("page", page.error().text).error);
  answer(inv, w.set_shape(std::move(input.value()), std::move(drawn), page.value()));
}

void op_outer_position(Window& w, Invocation& inv) {
  // The callback may run after this function has returned, when inv may be gone, so the responder
  // moves into shared ownership held by the lambda. inv.responder must not be used after the move.
  auto responder = std::make_shared<Responder>(std::move(inv.responder));
  w.outer_position([responder](WindowPoint at) { responder->resolve(point_json(at)); });
}

void op_outer_size(Window& w, Invocation& inv) {
  // Moved out for the same reason as in op_outer_position: the size may arrive after the call.
  auto responder = std::make_shared<Responder>(std::move(inv.responder));
  w.outer_size([responder](WindowSize size) { responder->resolve(size_json(size)); });
}

void op_scale_factor(Window& w, Invocation& inv) {
  inv.responder.resolve(Json(w.scale_factor()));
}

void op_current_monitor(Window& w, Invocation& inv) {
  auto monitor = w.current_monitor();
  inv.responder.resolve(monitor_or_null(monitor, w.scale_factor()));
}

void op_primary_monitor(Window& w, Invocation& inv) {
  auto monitor = w.primary_monitor();
  inv.responder.resolve(monitor_or_null(monitor, w.scale_factor()));
}

void op_available_monitors(Window& w, Invocation& inv) {
  // Read once, so every entry in the list carries the same scale. With no monitors the answer is
  // an empty array, not null.
  int scale = w.scale_factor();
  Json list = Json::array();
  for (const auto& m : w.available_monitors()) list.push_back(monitor_json(m, scale));
  inv.responder.resolve(std::move(list));
}

// The count must match the rows. One row too many does not compile, but one too few leaves a last
// row with an empty name and a null body, which run_window_operation would call for an empty
// command. The row order is also the order of window_operation_names.
constexpr std::array<Operation, 18> kOperations{{
    {"window:close", op_close},
    {"window:minimize", op_minimize},
    {"window:toggle_maximize", op_toggle_maximize},
    {"window:is_maximized", op_is_maximized},
    {"window:is_visible", op_is_visible},
    {"window:start_dragging", op_start_dragging},
    {"window:set_focus", op_set_focus},
    {"window:set_ignore_cursor_events", op_set_ignore_cursor_events},
    {"window:set_position", op_set_position},
    {"window:set_size", op_set_size},
    {"window:move_resize", op_move_resize},
    {"window:set_shape", op_set_shape},
    {"window:outer_position", op_outer_position},
    {"window:outer_size", op_outer_size},
    {"window:scale_factor", op_scale_factor},
    {"window:current_monitor", op_current_monitor},
    {"window:primary_monitor", op_primary_monitor},
    {"window:available_monitors", op_available_monitors},
}};

}  // namespace

// Searches the table for the exact command, then finds the caller's window and runs the row. True
// means that the name belongs to this table and the invocation is taken care of: answered already,
// or to be answered by a callback.
bool run_window_operation(App& app, Invocation& inv) {
  for (const auto& op : kOperations) {
    if (op.name != inv.command) continue;
    auto window = app.window(inv.caller_label);
    if (!window) {
      inv.responder.reject("window `" + inv.caller_label + "` not found",
                           quillet::ErrorCode::NotFound);
      // Still true, since the rejection above is the answer; false would tell the caller that
      // nobody has answered yet.
      return true;
    }
    op.body(*window, inv);
    return true;
  }
  return false;
}

// The views point at the table's string literals, so they stay valid for the life of the program.
std::vector<std::string_view> window_operation_names() {
  std::vector<std::string_view> names;
  for (const auto& op : kOperations) names.push_back(op.name);
  return names;
}

}  // namespace shell
