// The gate in front of every command and the strict decoding of arguments, as tables of
// (window, message) → answer.

#include <gtest/gtest.h>

#include "app/links.h"
#include "app/shared_state.h"
#include "companion/window_control.h"
#include "data/user_database.h"
#include "desktop/desktop_state.h"
#include "desktop/tray.h"
#include "shell/router.h"
#include "support/fake_app.h"
#include "update/update_loop.h"

namespace {

using fakes::FakeApp;
using quillet::Json;

// Each test gets a fresh app with shared state registered first, the subsystems connected next and
// the tray created last. GoogleTest builds a new fixture object per test, so flags, emitted events
// and exit counts never carry over.
class CommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto shared = quillet::register_shared_state(app.state());
    gate = shared.gate;
    flags = shared.zuki;
    quillet::connect_subsystems(app, std::make_shared<quillet::UserDataOwner>());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an app
    // without its tray.
    ASSERT_TRUE(quillet::create_tray(app).ok());
  }
  FakeApp app;
  std::shared_ptr<quillet::TrayGate> gate;
  // The same object the commands write to, so a test sees a command's effect without asking
  // another command.
  std::shared_ptr<quillet::ZukiWindowState> flags;
};

// Each row sends one call through the router and looks only at whether the answer is the refusal
// for that window and command.
TEST_F(CommandsTest, GrantTableDecidesBeforeAnyHostCodeRuns) {
  struct Case {
    const char* window;
    const char* command;
    bool admitted;
  };
  // Quitting appears only in a refused row; an admitted one would exit the app and break the exit
  // count checked at the end.
  const Case cases[] = {
      // The companion window may use exactly four host commands.
      {"zuki", "get_desktop_state", true},
      {"zuki", "set_zuki_visible", true},
      {"zuki", "set_zuki_suppressed", true},
      {"zuki", "set_zuki_always_on_top", true},
      {"zuki", "update_tray", false},
      {"zuki", "quit_app", false},
      {"zuki", "db_transaction", false},
      {"zuki", "get_zuki_visible", false},
      {"zuki", "auth_status", false},
      {"zuki", "sql:select", false},
      {"zuki", "window:close", false},
      {"zuki", "window:set_position", true},
      {"zuki", "window:move_resize", true},
      {"zuki", "window:set_shape", true},
      // The main window may use all 20, but not the companion's window placement operations.
      {"main", "update_tray", true},
      {"main", "show_main_window", true},
      {"main", "window:set_position", false},
      {"main", "window:set_size", false},
      {"main", "window:move_resize", false},
      {"main", "window:set_shape", false},
      {"main", "window:set_focus", false},
      {"main", "window:set_ignore_cursor_events", false},
      {"main", "window:minimize", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    // One argument object serves all rows: each command picks out its own keys and ignores the
    // rest.
    auto answer = app.invoke(
        c.window, c.command,
        R"({"visible":false,"suppressed":false,"onTop":true,"state":{"session":"none","hasMission":false}})");
    std::string refused = shell::Router::not_allowed_text(c.command, c.window);
    if (c.admitted) {
      // An admitted command may still fail for its own reasons, as window:move_resize may, since
      // no position or size is passed here. Only the exact refusal text counts against it.
      EXPECT_FALSE(!answer.ok && answer.error() == refused) << answer.error();
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error(), refused);
    }
  }
  // Refused calls ran no body: quit_app from zuki did not exit, update_tray stored nothing.
  EXPECT_EQ(app.exit_calls(), 0);
}

// Names must match exactly: a router that folded case or trimmed the trailing space would reach
// quit_app and raise the exit count.
TEST_F(CommandsTest, UnknownNamesAreUnknownIncludingOtherLetterCase) {
  for (const char* name : {"Quit_App", "quit_app ", "QUIT_APP", "not_a_command", ""}) {
    SCOPED_TRACE(name);
    auto answer = app.invoke("main", name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), shell::Router::unknown_command_text(name));
  }
  EXPECT_EQ(app.exit_calls(), 0);
}

// The repeated cmd key is refused even though both values agree; a parser that kept either one
// would run quit_app. Arguments must be an object, so an array is refused before the command sees
// it.
TEST_F(CommandsTest, MalformedMessagesAreRefused) {
  for (const char* message :
       {"", "not json", "[]", R"({"args":{}})", R"({"cmd":1})",
        R"({"cmd":"quit_app","cmd":"quit_app"})", R"({"cmd":"set_zuki_visible","args":[true]})"}) {
    SCOPED_TRACE(message);
    auto answer = app.invoke_raw("main", message);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find("invalid message"), std::string::npos) << answer.error();
  }
  EXPECT_EQ(app.exit_calls(), 0);
}

TEST_F(CommandsTest, ArgumentsAreDecodedStrictlyAndBadOnesChangeNothing) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;  // named by the error
  };
  // Nothing is converted: 1 and "true" are not booleans, and null counts as no value. A fault
  // deeper inside is reported under its top-level key, so expectRows of -1 names statements and a
  // missing hasMission names state.
  const Case cases[] = {
      {"set_zuki_visible", R"({})", "visible"},
      {"set_zuki_visible", R"({"visible":"true"})", "visible"},
      {"set_zuki_visible", R"({"visible":1})", "visible"},
      {"set_zuki_visible", R"({"visible":null})", "visible"},
      {"set_zuki_visible", R"({"visible":true,"visible":true})", "visible"},
      {"set_zuki_visible", R"({"Visible":true})", "visible"},
      {"set_zuki_suppressed", R"({"suppressed":"no"})", "suppressed"},
      {"set_zuki_always_on_top", R"({"on_top":true})", "onTop"},
      {"set_companion_shortcut", R"({"enabled":0})", "enabled"},
      {"show_nudge_toast", R"({"kind":5})", "kind"},
      {"show_nudge_toast", R"({})", "kind"},
      {"backup_active_database", R"({})", "label"},
      {"update_tray", R"({})", "state"},
      {"update_tray", R"({"state":{"session":"focusing","hasMission":true}})", "state"},
      {"update_tray", R"({"state":{"session":"none"}})", "state"},
      {"update_tray", R"({"state":{"session":"none","hasMission":true,"hasMission":false}})",
       "state"},
      {"db_transaction", R"({"statements":[]})", "db"},
      {"db_transaction", R"({"db":"x","statements":{}})", "statements"},
      {"db_transaction", R"({"db":"x","statements":[{"params":[]}]})", "statements"},
      {"db_transaction", R"({"db":"x","statements":[{"sql":"SELECT 1","expectRows":-1}]})",
       "statements"},
      {"db_transaction", R"({"db":"x","statements":[],"foreignKeys":1})", "foreignKeys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto answer = app.invoke("main", c.command, c.args);
    // Ends the whole test at the first accepted row, because there is then no error text to
    // compare.
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find("invalid args `" + std::string(c.key) + "` for command `" +
                                  c.command + "`"),
              std::string::npos)
        << answer.error();
  }
  // Checked once after all rows: had the doubled visible:true been accepted, the flag would now be
  // true.
  EXPECT_FALSE(flags->visible);
  EXPECT_TRUE(app.fake_window("zuki")->ops.empty()) << "no window operation may have run";
  EXPECT_TRUE(app.emitted().empty());
}

// Extra keys are harmless, but a misspelled one is also just an extra key: "Visible" in the table
// above fails because visible is then missing.
TEST_F(CommandsTest, UnknownKeysAreIgnored) {
  auto answer = app.invoke("main", "set_zuki_visible", R"({"visible":true,"extra":[1,2]})");
  EXPECT_TRUE(answer.ok) << answer.error();
  EXPECT_TRUE(flags->visible);
}

TEST_F(CommandsTest, AnswersOfTheSimpleCommands) {
  auto desktop = app.invoke("zuki", "get_desktop_state");
  ASSERT_TRUE(desktop.ok);
  // Comparing the dumped text also pins the key order and the explicit nulls, which the page
  // receives as written.
  EXPECT_EQ(
      desktop.value.dump(),
      R"({"fullscreen":{"fullscreen":false,"monitor":null},"batterySaver":false,"lockedSinceMs":null})");

  auto visible = app.invoke("main", "get_zuki_visible");
  ASSERT_TRUE(visible.ok);
  EXPECT_EQ(visible.value, Json(false));

  // A string of unknown kind passes decoding and is refused by the command in its own words,
  // unlike the number 5, which fails as an invalid argument.
  auto toast = app.invoke("main", "show_nudge_toast", R"({"kind":"Break_over"})");
  EXPECT_FALSE(toast.ok);
  EXPECT_EQ(toast.error(), "no toast for Break_over");

  // The state may also come as an array in field order, here session "running" and then hasMission
  // true.
  auto tray = app.invoke("main", "update_tray", R"({"state":["running",true]})");
  EXPECT_TRUE(tray.ok);
  EXPECT_TRUE(tray.value.is_null());
}

}  // namespace
