// The router in front of every page message, against hostile pages: bounded size and nesting,
// short echoes of long arguments, host-only events, and memory running out.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>

#include "app/shared_state.h"
#include "companion/window_control.h"
#include "desktop/desktop_state.h"
#include "desktop/tray.h"
#include "shell/router.h"
#include "support/fake_app.h"
#include "update/update_loop.h"

namespace {

using fakes::FakeApp;
using quillet::Json;

// A message whose argument is an array nested `levels` deep: the message is two levels more.
std::string nested(std::size_t levels) {
  return R"({"cmd":"set_zuki_visible","args":{"visible":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

// The test framework builds a new fixture for each test, so events, window operations and a
// replaced handler from one test do not reach the next.
class RouterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Done before each test so that messages meet an open gate. A fatal failure in the tray step
    // below skips the test body.
    quillet::register_shared_state(app.state()).gate->open = true;
    ASSERT_TRUE(quillet::create_tray(app).ok());
  }
  FakeApp app;
};

TEST_F(RouterTest, OversizedAndDeepMessagesAreRefusedNamingTheLimit) {
  struct Case {
    std::string what;
    std::string message;
    std::string error_part;
  };
  // The payload alone is as long as the limit, so the JSON around it is what takes the message
  // over.
  std::string big_payload(shell::kMaxMessageBytes, 'x');
  // The boundary is exact: nested(63) makes 63 arrays inside two objects, 65 levels, and is
  // refused, while nested(62) makes 64 and passes further down.
  const Case cases[] = {
      // Each of these once froze the loop for seconds or ended the process.
      {"30,000 levels", nested(30'000), "nested deeper than 64 levels"},
      {"60,000 levels", nested(60'000), "nested deeper than 64 levels"},
      {"just over the limit", nested(63), "nested deeper than 64 levels"},
      {"over the size limit",
       R"({"cmd":"event:emit","args":{"event":"zuki://card","payload":")" + big_payload + "\"}}",
       "more than the limit of 16777216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = app.invoke_raw("main", c.message);
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find("invalid message"), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
  }
  // A refusal must come before any effect. The oversized message was an emit and the deep ones
  // addressed the window, so both traces are checked.
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(app.fake_window("zuki")->ops.empty());

  // Depth within the limit reaches the command (which refuses the array as not a boolean).
  auto shallow = app.invoke_raw("main", nested(62));
  // This error comes from the argument check, which shows that 64 levels got past the nesting
  // limit.
  EXPECT_NE(shallow.error().find("expected a boolean"), std::string::npos) << shallow.error();
}

TEST_F(RouterTest, LongArgumentsAreEchoedCut) {
  // Large, yet below the 16777216-byte limit even in the case that carries it twice (about 8 MiB),
  // so each message gets past the size check and fails for its own reason.
  const std::string huge(4 * 1024 * 1024, 'A');
  struct Case {
    std::string what;
    std::string window;
    std::string message;
    std::string error_start;
  };
  // The target case names an event that pages may emit, so its refusal can only be about the
  // target.
  const Case cases[] = {
      {"an unknown command", "main", R"({"cmd":")" + huge + R"("})", "unknown command `AAAA"},
      {"a tray session", "main",
       R"({"cmd":"update_tray","args":{"state":{"session":")" + huge + R"(","hasMission":true}}})",
       "invalid args `state`"},
      {"a duplicated tray key", "main",
       R"({"cmd":"update_tray","args":{"state":{")" + huge + R"(":1,")" + huge +
           R"(":2,"session":"none","hasMission":true}}})",
       "invalid args `state`"},
      {"a toast kind", "main", R"({"cmd":"show_nudge_toast","args":{"kind":")" + huge + R"("}})",
       "no toast for AAAA"},
      {"a boolean given as text", "main",
       R"({"cmd":"set_zuki_visible","args":{"visible":")" + huge + R"("}})",
       "invalid args `visible`"},
      {"an event target", "main",
       R"({"cmd":"event:emit_to","args":{"target":")" + huge +
           R"(","event":"zuki://card","payload":true}})",
       "window `AAAA"},
      {"an event name", "zuki", R"({"cmd":"event:emit","args":{"event":")" + huge + R"("}})",
       "event `AAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = app.invoke_raw(c.window, c.message);
    ASSERT_FALSE(answer.ok);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The printed text is cut so that a failure does not dump megabytes.
    EXPECT_EQ(answer.error().rfind(c.error_start, 0), 0u) << answer.error().substr(0, 200);
    EXPECT_LT(answer.error().size(), 300u);
  }
}

TEST_F(RouterTest, PagesEmitOnlyThePageEvents) {
  // The events the two windows send each other; everything else comes from the host alone.
  const char* page_events[] = {"companion://command", "companion://request", "companion://snapshot",
                               "zuki://card",         "zuki://dock",         "zuki://open-card",
                               "zuki://placement"};
  const char* host_events[] = {"app://quit-requested",
                               "auth://state",
                               "power://event",
                               "desktop://fullscreen",
                               "desktop://battery-saver",
                               "zuki://visibility",
                               "zuki://domain",
                               "window://moved",
                               "window://resized",
                               "window://monitors",
                               "App://quit-requested",
                               "app://quit-requested ",
                               ""};
  for (const char* window : {"main", "zuki"}) {
    for (const char* command : {"event:emit", "event:emit_to"}) {
      for (const char* event : host_events) {
        SCOPED_TRACE(std::string(window) + " " + command + " " + event);
        // Both commands get the same arguments, so the plain emit carries a target too; the
        // admitted events below show that this does not make it fail.
        auto answer =
            app.invoke(window, command,
                       Json{{"target", "main"}, {"event", event}, {"payload", nullptr}}.dump());
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.error(), shell::Router::host_event_text(event));
      }
      // Seven events from two windows through two commands make 28 emits, the total expected after
      // the loops. A refused event that still went out would raise it.
      for (const char* event : page_events) {
        SCOPED_TRACE(std::string(window) + " " + command + " " + event);
        auto answer = app.invoke(window, command,
                                 Json{{"target", "main"}, {"event", event}, {"payload", 1}}.dump());
        EXPECT_TRUE(answer.ok) << answer.error();
      }
    }
  }
  // Only the admitted ones went out; the main window never heard a quit request.
  EXPECT_EQ(app.emitted().size(), 2u * 2u * std::size(page_events));
  EXPECT_TRUE(app.emitted("app://quit-requested").empty());
  // Refusing the quit event is not enough: none of these messages may end the app either.
  EXPECT_EQ(app.exit_calls(), 0);
}

TEST_F(RouterTest, RunningOutOfMemoryAnswersTheMessageAndGoesOn) {
  std::atomic<int> thrown{0};
  // Throws for one command only. Returning false leaves any other message to the usual handling,
  // which the unknown command below relies on.
  app.handler = [&](shell::App&, shell::Invocation& inv) -> bool {
    if (inv.command == "quit_app") {
      ++thrown;
      throw std::bad_alloc();
    }
    return false;
  };
  auto answer = app.invoke("main", "quit_app");
  // Shows that the command really reached the throw, once, so the failed answer is not from an
  // earlier refusal.
  EXPECT_EQ(thrown, 1);
  ASSERT_FALSE(answer.ok);
  // Only the word is checked, so the rest of the message may change freely.
  EXPECT_NE(answer.error().find("memory"), std::string::npos) << answer.error();
  // The next message is served as usual.
  auto next = app.invoke("main", "not_a_command");
  EXPECT_EQ(next.error(), shell::Router::unknown_command_text("not_a_command"));
}

TEST(Runtime, ATaskThatRunsOutOfMemoryEndsAlone) {
  auto runtime = shell::make_thread_pool_runtime(1, 1);
  std::promise<void> second_ran;
  // An exception that leaves a thread's function ends the whole process, so the runtime has to
  // catch this one around the task.
  runtime->spawn([] { throw std::bad_alloc(); });
  runtime->spawn([&] { second_ran.set_value(); });
  // The bounded wait turns a lost worker into a failed check instead of a test that hangs forever.
  EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
