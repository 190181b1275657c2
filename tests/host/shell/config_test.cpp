// The configuration compiled into the executable.

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace {

// Pins the compiled-in configuration to literal values, so a changed size, flag, policy or grant
// fails here until the test is changed with it. The first two tests load the real document and
// read its windows and its grants per window. The third feeds the parser small broken documents,
// and the last checks version parsing and ordering by themselves.
TEST(Configuration, WindowsAndPolicyAsShipped) {
  shell::AppConfig c = fakes::load_real_config();
  EXPECT_EQ(c.identifier, "app.tavrinapp.desktop");
  EXPECT_EQ(c.version, "0.1.1");
  EXPECT_EQ(c.content_policy_text(),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; connect-src 'none'");

  const shell::WindowConfig* main = c.window("main");
  // The lookup gives a pointer that the lines below dereference, so a missing window must end the
  // test here.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "TAVRIN");
  EXPECT_EQ(main->width, 1100);
  EXPECT_EQ(main->height, 720);
  EXPECT_EQ(main->min_width, 900);
  EXPECT_EQ(main->min_height, 600);
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->center);

  const shell::WindowConfig* zuki = c.window("zuki");
  ASSERT_NE(zuki, nullptr);
  EXPECT_EQ(zuki->page, "zuki.html");
  EXPECT_EQ(zuki->width, 112);
  EXPECT_EQ(zuki->height, 136);
  EXPECT_TRUE(zuki->transparent);
  EXPECT_TRUE(zuki->always_on_top);
  EXPECT_TRUE(zuki->skip_taskbar);
  EXPECT_FALSE(zuki->visible);
  EXPECT_FALSE(zuki->focused);
  EXPECT_FALSE(zuki->decorations);
}

TEST(Configuration, EveryHostCommandHasItsGrants) {
  shell::AppConfig c = fakes::load_real_config();
  const std::set<std::string> zuki_commands = {"get_desktop_state", "set_zuki_visible",
                                               "set_zuki_suppressed", "set_zuki_always_on_top"};
  // The list is written by hand, so a new command is checked only once it is added here.
  for (const char* cmd : {"auth_cancel_sign_in",    "auth_sign_in",
                          "auth_sign_out",          "auth_status",
                          "backup_active_database", "claim_user_database",
                          "db_transaction",         "get_desktop_state",
                          "get_zuki_visible",       "keep_drafts",
                          "open_user_database",     "quit_app",
                          "recover_drafts",         "set_companion_shortcut",
                          "set_zuki_always_on_top", "set_zuki_suppressed",
                          "set_zuki_visible",       "show_main_window",
                          "show_nudge_toast",       "update_tray"}) {
    SCOPED_TRACE(cmd);
    EXPECT_TRUE(c.is_granted(cmd, "main"));
    // Compared as equal booleans, so a grant too many fails just like a missing one: "quit_app" is
    // not in the set, its count is 0, and "zuki" must be refused.
    EXPECT_EQ(c.is_granted(cmd, "zuki"), zuki_commands.count(cmd) == 1);
  }
}

TEST(Configuration, MalformedDocumentsFail) {
  // Apart from the empty text and the wrong root type, these are well-formed objects that break a
  // rule: missing fields, a two-part version, a window with only a label, a grant to an undeclared
  // window, a repeated key.
  for (const char* text :
       {"", "[]", R"({"productName":"T"})",
        R"({"productName":"T","identifier":"i","version":"1.0"})",
        R"({"productName":"T","identifier":"i","version":"1.0.0","windows":[{"label":"a"}]})",
        R"({"productName":"T","identifier":"i","version":"1.0.0","grants":{"x":["nowhere"]}})",
        R"({"productName":"T","productName":"U","identifier":"i","version":"1.0.0"})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(shell::parse_app_config(text).ok());
  }
}

TEST(SemVer, OrdersVersions) {
  struct Case {
    const char* a;
    const char* b;
    // The exact result expected of compare, not just its sign.
    int order;
  };
  // Numeric pre-release parts compare as numbers, so alpha.2 comes before alpha.10 although "10"
  // sorts first as text. A pre-release comes before its release, and build metadata does not
  // count.
  const Case cases[] = {
      {"0.1.1", "0.1.2", -1},
      {"0.2.0", "0.1.9", 1},
      {"1.0.0", "1.0.0", 0},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-beta", "1.0.0-alpha", 1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"10.0.0", "9.9.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = shell::SemVer::parse(c.a);
    auto b = shell::SemVer::parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), c.order);
  }
  // Parsing is strict: three numbers without leading zeros, no empty part after "-" or "+", and no
  // path characters, even in the build metadata.
  for (const char* bad : {"", "1", "1.0", "01.0.0", "1.0.0-", "1.0.0-a..b", "../../x", "v1.0.0",
                          "1.0.0.0", "1.2.3+../x", "1.0.0-01", "1.0.0+", "1.0.0+a..b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::SemVer::parse(bad));
  }
}

}  // namespace
