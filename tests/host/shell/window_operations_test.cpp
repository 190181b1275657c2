// The window operations' table through the whole gate, without a toolkit: a page's message goes
// through the router's grant check, the table's decoding and shell::Window's clamping to the fake
// window, which records what a backend would have been asked. One table of (window, operation,
// arguments, desktop) → the answer or error text and the backend's calls proves that refused,
// malformed and out-of-range requests reach no backend and that the rest arrive kept on the
// virtual screen.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/args.h"
#include "shell/router.h"
#include "shell/window_operations.h"
#include "support/fake_app.h"

namespace {

using fakes::FakeApp;
using quillet::Json;
using shell::Monitor;
using shell::ScreenRect;

// The work area is 40 pixels shorter than the monitor. The expected positions below still reach
// down to 1080, which shows that clamping goes by the whole monitor and lets a window cover a task
// bar.
const Monitor kLeft{"LEFT", true, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
// Starts where kLeft ends, so the two together make a screen of 3840×1080. Its JSON form is
// written out below and must be changed along with it.
const Monitor kRight{"RIGHT", false, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
// A monitor left of and below the primary's top edge: the virtual screen is (-1280, 0) 3200×1224.
const Monitor kBesideLeft{"BESIDE", false, {-1280, 200, 1280, 1024}, {-1280, 200, 1280, 1024}};

// What the page reads of kRight at scale 1, exactly as ui/shared/host/window.ts decodes it.
const Json kRightJson = Json::parse(R"({
  "name": "RIGHT", "scaleFactor": 1,
  "position": {"x": 1920, "y": 0}, "size": {"width": 1920, "height": 1080},
  "workArea": {"position": {"x": 1920, "y": 0}, "size": {"width": 1920, "height": 1080}}})");

// The desktop the calling window stands on.
struct Desk {
  // The defaults describe the plainest desktop, so a row names just the fields that matter to it.
  // The rows use designated initializers, which must follow the order of these members.
  std::vector<Monitor> monitors{kLeft};
  // Position and outer size in device pixels; the size sets how far right and down the window may
  // be placed.
  ScreenRect frame{0, 0, 112, 136};
  int scale = 1;
  // This flag and the next are what the fake window reports when the page asks for its state.
  bool maximized = false;
  bool visible = false;
  std::map<std::string, std::string> fail;  // backend calls that fail, with their error text
};

// What comes back, and what the backend was asked on the calling window, in order.
struct Outcome {
  std::optional<std::string> error;  // the exact error text; else success with `answer`
  Json answer;
  // The fake's own notation, the operation followed by its values. An empty list is a claim too:
  // nothing may have reached the backend.
  std::vector<std::string> calls;
};

// Without a second argument the request must have stopped before the backend. A failure of the
// backend itself passes the call as well, since the fake records a call even when it fails.
Outcome fails(std::string text, std::vector<std::string> calls = {}) {
  return {std::move(text), Json(), std::move(calls)};
}
// For operations that act: they succeed, answer null and leave a trace in the fake.
Outcome calls(std::vector<std::string> calls) {
  return {std::nullopt, Json(), std::move(calls)};
}
// For operations that just read. The empty call list means that reading state is not recorded as a
// backend operation.
Outcome answers(Json value) {
  return {std::nullopt, std::move(value), {}};
}

struct Case {
  std::string what;
  // The label of the calling window, which decides the grants and also which window is acted on;
  // the arguments never name a window.
  std::string window;
  std::string op;  // the command without "window:"
  // Raw JSON text, not a Json value, so that a row can hold what a parsed object could not keep,
  // such as the same key twice.
  std::string args;
  Desk desk;
  Outcome outcome;
};

// Takes the expected text from the router itself, so these rows check that a request is refused
// and for which command and window, while the wording stays in one place.
std::string refused(const std::string& window, const std::string& op) {
  return shell::Router::not_allowed_text("window:" + op, window);
}

// The command and key are filled into the shared text; the reason is spelled out in each row, so a
// changed reason does fail here.
std::string bad(const std::string& op, const std::string& key, const std::string& reason) {
  return shell::invalid_args_text("window:" + op, key, reason);
}

// Key order is not part of the answer.
nlohmann::json unordered(const Json& value) {
  // Goes through text because nlohmann::json keeps the keys of an object sorted. Two objects with
  // the same members then compare equal whatever order they were written in, while the order of an
  // array still counts.
  return nlohmann::json::parse(value.dump());
}

// Gives the window that did not call, for checking that it was left alone.
std::string other(const std::string& window) {
  return window == "main" ? "zuki" : "main";
}

// Each row runs against its own fake application and checks three things: the answer or exact
// error, the calling window's recorded operations, and that the other window recorded none. A new
// operation needs rows here for its grant, its argument errors and its normal result.
TEST(WindowOperations, TheTableDecidesWhatReachesTheBackend) {
  // With this desk the screen is 1920×1080 and the window 112×136, so positions are kept within 0
  // to 1808 and 0 to 944.
  const Desk one;  // kLeft alone, the window at its top-left corner
  // With kBesideLeft the screen's bottom is 1224, so y = 5000 becomes 1224 - 136 = 1088. A move
  // and resize limits the size first and then places the window by it: 1920 - 380 = 1540, or at
  // scale 2, where 380 logical pixels are 760 device pixels, 1920 - 760 = 1160. A shape part from
  // x = -4, 20 wide, keeps 16 columns from 0; from y = 100, 80 high, it keeps 136 - 100 = 36 rows.
  // A part starting at x = 120 lies off the 112 wide page and is dropped.
  const std::vector<Case> cases = {
      // Refusals: the grants keep each window to its own operations, before any argument is read.
      {"main may not place itself", "main", "set_position", R"({"x":1,"y":2})", one,
       fails(refused("main", "set_position"))},
      {"main may not size itself", "main", "set_size", R"({"width":1,"height":2})", one,
       fails(refused("main", "set_size"))},
      {"main may not take focus", "main", "set_focus", "{}", one,
       fails(refused("main", "set_focus"))},
      {"main may not turn click-through on", "main", "set_ignore_cursor_events",
       R"({"ignore":true})", one, fails(refused("main", "set_ignore_cursor_events"))},
      {"main may not move and resize itself", "main", "move_resize",
       R"({"x":1,"y":2,"width":3,"height":4})", one, fails(refused("main", "move_resize"))},
      {"main may not shape itself", "main", "set_shape",
       R"({"rects":[],"page":{"width":1,"height":1}})", one, fails(refused("main", "set_shape"))},
      {"zuki may not close", "zuki", "close", "{}", one, fails(refused("zuki", "close"))},
      {"zuki may not minimize", "zuki", "minimize", "{}", one, fails(refused("zuki", "minimize"))},
      {"zuki may not maximize", "zuki", "toggle_maximize", "{}", one,
       fails(refused("zuki", "toggle_maximize"))},

      // Argument errors name the key; the first bad key is the one named.
      {"no x", "zuki", "set_position", "{}", one,
       fails(bad("set_position", "x", "the key is missing"))},
      {"no y", "zuki", "set_position", R"({"x":5})", one,
       fails(bad("set_position", "y", "the key is missing"))},
      {"x as text", "zuki", "set_position", R"({"x":"5","y":0})", one,
       fails(bad("set_position", "x", "expected a number, got the string \"5\""))},
      {"x null", "zuki", "set_position", R"({"x":null,"y":"0"})", one,
       fails(bad("set_position", "x", "expected a number, got null"))},
      {"x twice", "zuki", "set_position", R"({"x":1,"x":2,"y":0})", one,
       fails(bad("set_position", "x", "a key is given twice"))},
      {"x at ten million", "zuki", "set_position", R"({"x":10000000,"y":0})", one,
       fails(bad("set_position", "x", "out of range"))},
      {"y far below minus ten million", "zuki", "set_position", R"({"x":0,"y":-1e300})", one,
       fails(bad("set_position", "y", "out of range"))},
      {"a width of nothing", "zuki", "set_size", R"({"width":0,"height":100})", one,
       fails(bad("set_size", "width", "the size must be positive"))},
      {"a negative height names the height", "zuki", "set_size", R"({"width":100,"height":-3})",
       one, fails(bad("set_size", "height", "the size must be positive"))},
      {"a width below one pixel", "zuki", "set_size", R"({"width":0.5,"height":10})", one,
       fails(bad("set_size", "width", "the size must be positive"))},
      {"a width as a boolean", "zuki", "set_size", R"({"width":true,"height":1})", one,
       fails(bad("set_size", "width", "expected a number, got the boolean true"))},
      {"no height", "zuki", "set_size", R"({"width":10})", one,
       fails(bad("set_size", "height", "the key is missing"))},
      {"a move and resize without a height", "zuki", "move_resize", R"({"x":1,"y":2,"width":3})",
       one, fails(bad("move_resize", "height", "the key is missing"))},
      {"a move and resize to no width", "zuki", "move_resize",
       R"({"x":1,"y":2,"width":0,"height":3})", one,
       fails(bad("move_resize", "width", "the size must be positive"))},
      {"a move and resize with y as text", "zuki", "move_resize",
       R"({"x":1,"y":"2","width":3,"height":4})", one,
       fails(bad("move_resize", "y", "expected a number, got the string \"2\""))},
      {"a shape without rectangles", "zuki", "set_shape", R"({"page":{"width":1,"height":1}})", one,
       fails(bad("set_shape", "rects", "the key is missing"))},
      {"rectangles that are not a list", "zuki", "set_shape",
       R"({"rects":{"x":0},"page":{"width":1,"height":1}})", one,
       fails(bad("set_shape", "rects", "expected an array, got an object"))},
      {"a rectangle without its height", "zuki", "set_shape",
       R"({"rects":[{"x":0,"y":0,"width":5,"height":5},{"x":0,"y":0,"width":5}],"page":{"width":9,"height":9}})",
       one, fails(bad("set_shape", "rects", "item 1.height: the key is missing"))},
      {"an empty rectangle", "zuki", "set_shape",
       R"({"rects":[{"x":0,"y":0,"width":5,"height":0}],"page":{"width":9,"height":9}})", one,
       fails(bad("set_shape", "rects", "item 0: the size must be positive"))},
      {"a rectangle far out", "zuki", "set_shape",
       R"({"rects":[{"x":1e9,"y":0,"width":5,"height":5}],"page":{"width":9,"height":9}})", one,
       fails(bad("set_shape", "rects", "item 0.x: out of range"))},
      {"a rectangle given as a list", "zuki", "set_shape",
       R"({"rects":[[0,0,5,5]],"page":{"width":9,"height":9}})", one,
       fails(bad("set_shape", "rects", "item 0: expected an object, got an array"))},
      {"a key of a rectangle given twice", "zuki", "set_shape",
       R"({"rects":[{"x":0,"x":1,"y":0,"width":5,"height":5}],"page":{"width":9,"height":9}})", one,
       fails(bad("set_shape", "rects", "a key is given twice"))},
      {"exact parts that are not a list", "zuki", "set_shape",
       R"({"rects":[],"exact":5,"page":{"width":9,"height":9}})", one,
       fails(bad("set_shape", "exact", "expected an array, got the number 5"))},
      {"an exact part without its width", "zuki", "set_shape",
       R"({"rects":[],"exact":[{"x":0,"y":0,"height":5}],"page":{"width":9,"height":9}})", one,
       fails(bad("set_shape", "exact", "item 0.width: the key is missing"))},
      {"a shape without its page", "zuki", "set_shape", R"({"rects":[]})", one,
       fails(bad("set_shape", "page", "the key is missing"))},
      {"an empty page", "zuki", "set_shape", R"({"rects":[],"page":{"width":0,"height":9}})", one,
       fails(bad("set_shape", "page", "the page: the size must be positive"))},
      {"click-through without a flag", "zuki", "set_ignore_cursor_events", "{}", one,
       fails(bad("set_ignore_cursor_events", "ignore", "the key is missing"))},
      {"click-through as a number", "zuki", "set_ignore_cursor_events", R"({"ignore":1})", one,
       fails(bad("set_ignore_cursor_events", "ignore", "expected a boolean, got the number 1"))},

      // Positions and sizes arrive kept on the virtual screen.
      {"a position that fits", "zuki", "set_position", R"({"x":300,"y":200})", one,
       calls({"set_position:300,200"})},
      {"far out to the right and above", "zuki", "set_position", R"({"x":9000000,"y":-9000000})",
       one, calls({"set_position:1808,0"})},
      {"fractions are dropped", "zuki", "set_position", R"({"x":10.9,"y":-0.5})", one,
       calls({"set_position:10,0"})},
      {"onto a monitor left of the primary",
       "zuki",
       "set_position",
       R"({"x":-5000,"y":5000})",
       {.monitors = {kLeft, kBesideLeft}},
       calls({"set_position:-1280,1088"})},
      {"the window's own size counts",
       "zuki",
       "set_position",
       R"({"x":1900,"y":1000})",
       {.frame = {0, 0, 224, 272}},
       calls({"set_position:1696,808"})},
      {"no monitor: a 1920×1080 screen",
       "zuki",
       "set_position",
       R"({"x":5000,"y":5000})",
       {.monitors = {}},
       calls({"set_position:1808,944"})},
      {"a size that fits", "zuki", "set_size", R"({"width":232,"height":300})", one,
       calls({"set_size:232,300"})},
      {"a size larger than every monitor",
       "zuki",
       "set_size",
       R"({"width":9999999,"height":9999999})",
       {.monitors = {kLeft, kRight}},
       calls({"set_size:3840,1080"})},
      {"logical pixels at scale 2",
       "zuki",
       "set_size",
       R"({"width":9999999,"height":100})",
       {.scale = 2},
       calls({"set_size:960,100"})},

      // A move and resize keeps the window, at its new size, on the virtual screen.
      {"a move and resize that fits", "zuki", "move_resize",
       R"({"x":1540,"y":903,"width":380,"height":177})", one,
       calls({"move_resize:1540,903,380,177"})},
      {"grown past the right edge: kept on the screen at its new size", "zuki", "move_resize",
       R"({"x":1800,"y":903,"width":380,"height":177})", one,
       calls({"move_resize:1540,903,380,177"})},
      {"at scale 2 the new size counts in device pixels",
       "zuki",
       "move_resize",
       R"({"x":1800,"y":0,"width":380,"height":177})",
       {.scale = 2},
       calls({"move_resize:1160,0,380,177"})},
      {"a size larger than every monitor, moved to the corner",
       "zuki",
       "move_resize",
       R"({"x":500,"y":500,"width":9999999,"height":50})",
       {.monitors = {kLeft, kRight}},
       calls({"move_resize:0,500,3840,50"})},

      // A shape is cut to the page it was measured on; what lies off it goes.
      {"a shape", "zuki", "set_shape",
       R"({"rects":[{"x":8,"y":8,"width":96,"height":96},{"x":14.7,"y":108,"width":84,"height":20}],"page":{"width":112,"height":136}})",
       one, calls({"set_shape:112x136 8,8,96,96 14,108,84,20"})},
      {"no drawn part at all", "zuki", "set_shape",
       R"({"rects":[],"page":{"width":112,"height":136}})", one, calls({"set_shape:112x136"})},
      {"what is drawn exactly beside the boxes", "zuki", "set_shape",
       R"({"rects":[{"x":8,"y":8,"width":96,"height":96}],"exact":[{"x":40,"y":10,"width":30,"height":3},{"x":30,"y":13,"width":50,"height":90},{"x":120,"y":0,"width":5,"height":5}],"page":{"width":112,"height":136}})",
       one, calls({"set_shape:112x136 8,8,96,96 drawn 40,10,30,3 30,13,50,90"})},
      {"parts cut to the page, or dropped off it", "zuki", "set_shape",
       R"({"rects":[{"x":-4,"y":100,"width":20,"height":80},{"x":200,"y":0,"width":5,"height":5}],"page":{"width":112,"height":136}})",
       one, calls({"set_shape:112x136 0,100,16,36"})},

      // The other operations, and what the page reads.
      {"close as the close button", "main", "close", "{}", one, calls({"close"})},
      {"minimize", "main", "minimize", "{}", one, calls({"minimize"})},
      {"maximize", "main", "toggle_maximize", "{}", one, calls({"toggle_maximize"})},
      {"dragging the companion", "zuki", "start_dragging", "{}", one, calls({"start_dragging"})},
      {"dragging the main window", "main", "start_dragging", "{}", one, calls({"start_dragging"})},
      {"focus", "zuki", "set_focus", "{}", one, calls({"focus"})},
      {"click-through on", "zuki", "set_ignore_cursor_events", R"({"ignore":true})", one,
       calls({"ignore_cursor:true"})},
      {"click-through off", "zuki", "set_ignore_cursor_events", R"({"ignore":false})", one,
       calls({"ignore_cursor:false"})},
      {"is maximized", "main", "is_maximized", "{}", {.maximized = true}, answers(true)},
      {"is visible", "zuki", "is_visible", "{}", {.visible = true}, answers(true)},
      {"is hidden", "main", "is_visible", "{}", one, answers(false)},
      {"outer position",
       "zuki",
       "outer_position",
       "{}",
       {.frame = {-40, 700, 112, 136}},
       answers({{"x", -40}, {"y", 700}})},
      {"outer size",
       "main",
       "outer_size",
       "{}",
       {.frame = {0, 0, 2200, 1440}},
       answers({{"width", 2200}, {"height", 1440}})},
      {"scale factor", "zuki", "scale_factor", "{}", {.scale = 2}, answers(2)},
      {"a scale below one reads as one", "zuki", "scale_factor", "{}", {.scale = 0}, answers(1)},
      {"the monitor holding most of the window",
       "zuki",
       "current_monitor",
       "{}",
       {.monitors = {kLeft, kRight}, .frame = {1900, 10, 112, 136}},
       answers(kRightJson)},
      {"a window on no monitor",
       "zuki",
       "current_monitor",
       "{}",
       {.monitors = {kLeft, kRight}, .frame = {-500, -500, 112, 136}},
       answers(Json())},
      {"the primary monitor",
       "zuki",
       "primary_monitor",
       "{}",
       {.monitors = {{"LEFT", false, kLeft.rect, kLeft.work_area},
                     {"RIGHT", true, kRight.rect, kRight.work_area}}},
       answers(kRightJson)},
      {"no primary monitor", "main", "primary_monitor", "{}", {.monitors = {}}, answers(Json())},
      {"every monitor",
       "main",
       "available_monitors",
       "{}",
       {.monitors = {kRight, kRight}},
       answers(Json::array({kRightJson, kRightJson}))},
      {"no monitor", "zuki", "available_monitors", "{}", {.monitors = {}}, answers(Json::array())},

      // A backend's failure is the page's answer.
      {"a move the backend cannot make",
       "zuki",
       "set_position",
       R"({"x":1,"y":2})",
       {.fail = {{"set_position", "the window is gone"}}},
       fails("the window is gone", {"set_position:1,2"})},
      {"a close the backend cannot make",
       "main",
       "close",
       "{}",
       {.fail = {{"close", "no close today"}}},
       fails("no close today", {"close"})},
  };
  // The loop goes on after a failed expectation, so one run shows every row that is wrong.
  for (const auto& c : cases) {
    // Puts the whole request into each failure message, since the rows share the same few checks
    // and a line number alone would not tell them apart.
    SCOPED_TRACE(c.what + ": " + c.window + " window:" + c.op + " " + c.args);
    // A fresh application per row keeps recorded calls and planned failures from leaking into the
    // next one.
    FakeApp app;
    // The fake behind the label that is about to call; the same object is read again after the
    // request to see what was recorded.
    auto window = app.fake_window(c.window);
    // The desktop has to be in place before the request, because clamping reads the monitors,
    // frame and scale while the message is handled.
    window->monitors = c.desk.monitors;
    window->frame = c.desk.frame;
    // Passed on as it is, even zero: the row with scale 0 relies on the code above the fake to
    // turn it into 1.
    window->scale = c.desk.scale;
    window->maximized = c.desk.maximized;
    window->visible = c.desk.visible;
    // Maps an operation's name to the error it shall give. An operation without an entry succeeds.
    window->fail = c.desk.fail;

    // The full path a page's message takes, from the grant check through decoding and clamping to
    // the fake window.
    auto answer = app.invoke(c.window, "window:" + c.op, c.args);
    if (c.outcome.error) {
      EXPECT_FALSE(answer.ok);
      // Compares the whole text, since the page receives it as it is, and a wrong key or item
      // number would otherwise go unnoticed.
      EXPECT_EQ(answer.error(), *c.outcome.error);
    } else {
      // On a surprise failure the error text is printed, which usually tells which stage turned
      // the request down.
      EXPECT_TRUE(answer.ok) << answer.error();
      // Both sides are converted alike. For acting operations the expected value is a null Json,
      // so an unexpected answer fails here as well.
      EXPECT_EQ(unordered(answer.value), unordered(c.outcome.answer));
    }
    // Checked after failures as well as successes: for a refused or malformed request the expected
    // list is empty, and this line proves that nothing was carried out. Being a comparison of
    // whole lists, it also catches an extra, repeated or reordered call.
    EXPECT_EQ(window->ops, c.outcome.calls);
    // Catches an operation that goes to a fixed window instead of the caller's. The error text
    // alone would not show it.
    EXPECT_TRUE(app.fake_window(other(c.window))->ops.empty()) << "only the caller's window";
  }
}

// Holds the configuration and the operations' table together in both directions. A grant without a
// row would let a page call something that does not exist, and a row without a grant could never
// be reached.
TEST(WindowOperations, EveryGrantedOperationHasARowAndEveryRowAGrant) {
  // The application's real configuration, not a made-up one, so a forgotten grant fails the test.
  auto config = fakes::load_real_config();
  std::set<std::string> granted;
  // The list of windows is not used: who may call what is covered by the refusal rows above, and
  // here just the command's name counts.
  for (const auto& [command, windows] : config.grants) {
    // rfind with position 0 can match at the very start only, so this is a prefix test. Commands
    // of other groups are passed over.
    if (command.rfind("window:", 0) == 0) granted.insert(command);
  }
  std::set<std::string> rows;
  // Copied into strings so that both sets have the same element type and can be compared directly.
  for (auto name : shell::window_operation_names()) rows.insert(std::string(name));
  // A set drops duplicates silently, so a name listed twice shows up as a smaller set. Without
  // this check the comparison below would still pass.
  EXPECT_EQ(rows.size(), shell::window_operation_names().size()) << "a name given twice";
  // Equal sets mean nothing is missing on either side; a failure prints both, which shows the odd
  // name.
  EXPECT_EQ(granted, rows);
}

// Covers the case between grant and backend: the caller is allowed the operation, but no window
// carries its label.
TEST(WindowOperations, ACallerWithoutAWindowIsToldSo) {
  // The second argument lists the windows that exist, so here there is a main window and no zuki.
  FakeApp app({}, {"main"});
  // Granted to zuki and with valid arguments, as the table above shows, so neither a refusal nor
  // an argument error can hide the missing window.
  auto answer = app.invoke("zuki", "window:set_position", R"({"x":1,"y":2})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "window `zuki` not found");
  // The request must not fall back to the one window that does exist.
  EXPECT_TRUE(app.fake_window("main")->ops.empty());
}

}  // namespace
