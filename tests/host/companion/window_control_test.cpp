// The companion window's four flags, its commands, the shortcut and the nudge toasts.

#include <gtest/gtest.h>

#include "app/links.h"
#include "app/shared_state.h"
#include "companion/window_control.h"
#include "desktop/tray.h"
#include "support/fake_app.h"
#include "update/update_loop.h"

namespace {

using fakes::FakeApp;
using quillet::Json;

// Drives the companion window's commands and functions against a fake app and checks what reached
// the window, the events, the tray, the shortcut service and the notifier. Tests change the four
// flags either straight through the shared pointer or by a command, then read the fake window's
// ops, the ordered list of calls made on it. Writing a flag directly does not touch the window; a
// command, write_domain_open or apply_zuki_visibility has to follow.
class ZukiTest : public testing::Test {
 protected:
  // The flags come from the app's own state, so a test that writes them changes what the commands
  // read. A tray that cannot be built is a fatal failure, and gtest then skips the test body.
  void SetUp() override {
    flags = quillet::register_shared_state(app.state()).zuki;
    quillet::connect_subsystems(app, std::make_shared<quillet::UserDataOwner>());
    ASSERT_TRUE(quillet::create_tray(app).ok());
    zuki = app.fake_window("zuki");
  }
  FakeApp app;
  std::shared_ptr<quillet::ZukiWindowState> flags;
  std::shared_ptr<fakes::FakeWindow> zuki;
};

TEST_F(ZukiTest, VisibilityRuleOverEveryCombination) {
  for (int bits = 0; bits < 16; ++bits) {
    // Each bit of the counter is one flag. For example bits = 13 is 8 + 4 + 1: visible, domain
    // open and top disabled, so the window is shown with on_top:false.
    bool visible = bits & 1, suppressed = bits & 2, domain = bits & 4, no_top = bits & 8;
    SCOPED_TRACE(testing::Message() << "visible=" << visible << " suppressed=" << suppressed
                                    << " domain=" << domain << " top_disabled=" << no_top);
    flags->visible = visible;
    flags->suppressed = suppressed;
    flags->domain_open = domain;
    flags->always_on_top_disabled = no_top;
    zuki->ops.clear();
    ASSERT_TRUE(quillet::apply_zuki_visibility(app).ok());
    bool shown = visible && !suppressed && domain;
    EXPECT_EQ(zuki->visible, shown);
    if (shown) {
      // The on-top setting is applied again at each show, right after it; the hidden branch
      // expects hide alone.
      EXPECT_EQ(zuki->ops,
                (std::vector<std::string>{"show", no_top ? "on_top:false" : "on_top:true"}));
    } else {
      EXPECT_EQ(zuki->ops, (std::vector<std::string>{"hide"}));
    }
  }
}

// The domain flag has not been opened here, so visible=true still ends in hide. The command
// answers success and get_zuki_visible reports the flag, not what is on screen.
TEST_F(ZukiTest, SetVisibleWithoutDataStaysHiddenButIsAnnouncedAndNamedInTheTray) {
  auto answer = app.invoke("main", "set_zuki_visible", R"({"visible":true})");
  ASSERT_TRUE(answer.ok);
  EXPECT_FALSE(zuki->visible);
  auto events = app.emitted("zuki://visibility");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "*");
  EXPECT_EQ(app.invoke("main", "get_zuki_visible").value, Json(true));
  // The same value again runs everything again.
  ASSERT_TRUE(app.invoke("zuki", "set_zuki_visible", R"({"visible":true})").ok);
  EXPECT_EQ(app.emitted("zuki://visibility").size(), 2u);
  EXPECT_EQ(zuki->ops, (std::vector<std::string>{"hide", "hide"}));
}

TEST_F(ZukiTest, SetVisibleFailureKeepsTheFlagAndSkipsEventAndTray) {
  // visible=false leads to hide, so failing that call stops the command at the window step, before
  // the event and the tray menu.
  zuki->fail["hide"] = "window is gone";
  int menus = app.fake_tray()->menu_sets;
  auto answer = app.invoke("main", "set_zuki_visible", R"({"visible":false})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "window is gone");
  EXPECT_TRUE(app.emitted("zuki://visibility").empty());
  EXPECT_EQ(app.fake_tray()->menu_sets, menus);

  zuki->fail.clear();
  // Now the window step works and the broadcast fails. The menu count still stands, so the tray
  // refresh comes after the event, and the flag set earlier is not rolled back.
  app.failing_emit_targets = {"*"};
  answer = app.invoke("main", "set_zuki_visible", R"({"visible":true})");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(flags->visible);
  EXPECT_EQ(app.fake_tray()->menu_sets, menus);
}

TEST_F(ZukiTest, SuppressedActsOnlyOnChanges) {
  flags->visible = true;
  flags->domain_open = true;
  // The first call changes the flag and hides; the second finds it already true and does nothing,
  // hence a single hide. set_zuki_visible, by contrast, repeats its work for an equal value.
  ASSERT_TRUE(app.invoke("zuki", "set_zuki_suppressed", R"({"suppressed":true})").ok);
  ASSERT_TRUE(app.invoke("zuki", "set_zuki_suppressed", R"({"suppressed":true})").ok);
  EXPECT_EQ(zuki->ops, (std::vector<std::string>{"hide"}));
  ASSERT_TRUE(app.invoke("zuki", "set_zuki_suppressed", R"({"suppressed":false})").ok);
  EXPECT_TRUE(zuki->visible);
  EXPECT_TRUE(app.emitted().empty()) << "no event, no tray refresh";
}

TEST_F(ZukiTest, AlwaysOnTopAppliesAtOnceEvenWhileHidden) {
  // The argument and the flag are opposites: onTop=false sets always_on_top_disabled to true.
  ASSERT_TRUE(app.invoke("main", "set_zuki_always_on_top", R"({"onTop":false})").ok);
  EXPECT_TRUE(flags->always_on_top_disabled);
  EXPECT_EQ(zuki->ops, (std::vector<std::string>{"on_top:false"}));
  EXPECT_FALSE(zuki->visible);
  flags->visible = true;
  flags->domain_open = true;
  ASSERT_TRUE(quillet::apply_zuki_visibility(app).ok());
  EXPECT_EQ(zuki->ops.back(), "on_top:false");
}

TEST(ZukiWithoutWindow, OperationsSucceedAndFlagsKeepTheirValues) {
  // Only a main window exists here, so there is no companion to act on; the flags must still be
  // stored.
  FakeApp app({}, {"main"});
  auto flags = quillet::register_shared_state(app.state()).zuki;
  EXPECT_TRUE(quillet::set_zuki_always_on_top(app, false).ok());
  EXPECT_TRUE(flags->always_on_top_disabled);
  EXPECT_TRUE(quillet::set_zuki_suppressed(app, true).ok());
  EXPECT_TRUE(flags->suppressed);
}

TEST_F(ZukiTest, DomainWritersHideAgainAndTellOnlyTheCompanion) {
  quillet::write_domain_open(app, false);
  quillet::write_domain_open(app, false);
  auto events = app.emitted("zuki://domain");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.target, "zuki");
    EXPECT_EQ(e.payload, Json(false));
  }
  EXPECT_EQ(zuki->ops, (std::vector<std::string>{"hide", "hide"}));
  flags->visible = true;
  quillet::write_domain_open(app, true);
  EXPECT_TRUE(zuki->visible);
}

TEST_F(ZukiTest, ShowMainWindowRunsEveryStepDespiteFailures) {
  auto main = app.fake_window("main");
  main->fail["unminimize"] = "x";
  main->fail["show"] = "y";
  auto answer = app.invoke("main", "show_main_window");
  EXPECT_TRUE(answer.ok);
  // The fake lists failed calls too, so the list proves that focus was still tried after both
  // failures, and the command answers ok regardless.
  EXPECT_EQ(main->ops, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST_F(ZukiTest, ShortcutRegistersOnceAndPassesServiceErrors) {
  auto& keys = *app.fake.shortcut;
  ASSERT_TRUE(app.invoke("main", "set_companion_shortcut", R"({"enabled":true})").ok);
  // A repeated enable must not reach the service again, and likewise a repeated disable below; the
  // call counters show it.
  ASSERT_TRUE(app.invoke("main", "set_companion_shortcut", R"({"enabled":true})").ok);
  EXPECT_EQ(keys.register_calls, 1);
  EXPECT_TRUE(keys.is_registered(quillet::companion_shortcut()));
  ASSERT_TRUE(app.invoke("main", "set_companion_shortcut", R"({"enabled":false})").ok);
  ASSERT_TRUE(app.invoke("main", "set_companion_shortcut", R"({"enabled":false})").ok);
  EXPECT_EQ(keys.unregister_calls, 1);

  keys.fail_register = "the key combination is already registered by another application";
  auto answer = app.invoke("main", "set_companion_shortcut", R"({"enabled":true})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), *keys.fail_register);
  EXPECT_FALSE(keys.is_registered(quillet::companion_shortcut()));
}

TEST_F(ZukiTest, OnlyAPressOfCtrlAltKSendsTheShortcutCommand) {
  auto ctrl_alt_k = quillet::companion_shortcut();
  auto other = ctrl_alt_k;
  other.shift = true;
  quillet::handle_companion_shortcut(app, ctrl_alt_k, platform::ShortcutState::Released);
  quillet::handle_companion_shortcut(app, other, platform::ShortcutState::Pressed);
  EXPECT_TRUE(app.emitted().empty());
  quillet::handle_companion_shortcut(app, ctrl_alt_k, platform::ShortcutState::Pressed);
  // Presses do not toggle or merge: two presses send two commands.
  quillet::handle_companion_shortcut(app, ctrl_alt_k, platform::ShortcutState::Pressed);
  auto sent = app.emitted("companion://command");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "main");
  EXPECT_EQ(sent[0].payload.dump(), R"({"type":"shortcut"})");
}

TEST_F(ZukiTest, NudgeToasts) {
  struct Case {
    const char* kind;
    const char* error;  // "" for shown
    const char* body;
  };
  // The kind must match exactly, so a capital B is refused. The empty kind leaves the error text
  // ending in a space after "for".
  const Case cases[] = {
      {"break_over", "", "Break's done. Ready to get back to it?"},
      {"reflection_time", "", "Ready to wrap up the day?"},
      {"", "no toast for ", ""},
      {"Break_over", "no toast for Break_over", ""},
      {"focus_check_in", "no toast for focus_check_in", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    app.fake.notifier->shown.clear();
    auto answer = app.invoke("main", "show_nudge_toast", Json{{"kind", c.kind}}.dump());
    if (*c.error) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error(), c.error);
      EXPECT_TRUE(app.fake.notifier->shown.empty());
    } else {
      ASSERT_TRUE(answer.ok);
      ASSERT_EQ(app.fake.notifier->shown.size(), 1u);
      EXPECT_EQ(app.fake.notifier->shown[0].first, "TAVRIN");
      EXPECT_EQ(app.fake.notifier->shown[0].second, c.body);
    }
  }
  // A known kind gets as far as the notifier, whose error text becomes the command's answer.
  app.fake.notifier->fail = "no notification server";
  auto answer = app.invoke("main", "show_nudge_toast", R"({"kind":"break_over"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "no notification server");
}

}  // namespace
