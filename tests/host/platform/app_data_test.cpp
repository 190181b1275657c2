// The one rule for the application's data folder: the XDG data home, then the identifier. The
// databases and the web views' storage both come from it, so they cannot part ways.

#include <gtest/gtest.h>

#include "platform/app_data.h"
#include "support/fake_platform.h"

namespace {

// Tests the folder choice in two layers. The first test hands the two environment values to a pure
// function as arguments, so the process environment is never changed. The second joins that home
// with an identifier over fake services, and its steps run in order on one fake: a good home, bad
// identifiers, a home taken away, and last no system service at all.
TEST(XdgDataHome, FollowsTheBaseDirectoryRule) {
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // A value counts only if it is absolute, and the fallback obeys the same rule: "data" with
  // "/home/ann" gives "/home/ann/.local/share", but "" with "ann" gives nothing.
  const Case cases[] = {
      {"XDG_DATA_HOME set", "/srv/data", "/home/ann", "/srv/data"},
      {"XDG_DATA_HOME set without a home", "/srv/data", nullptr, "/srv/data"},
      {"XDG_DATA_HOME unset", nullptr, "/home/ann", "/home/ann/.local/share"},
      {"XDG_DATA_HOME empty", "", "/home/ann", "/home/ann/.local/share"},
      {"XDG_DATA_HOME relative is ignored", "data", "/home/ann", "/home/ann/.local/share"},
      {"XDG_DATA_HOME dot-relative is ignored", "./data", "/home/ann", "/home/ann/.local/share"},
      {"neither set", nullptr, nullptr, std::nullopt},
      {"home empty", nullptr, "", std::nullopt},
      {"home relative", "", "ann", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::xdg_data_home(c.xdg, c.home), c.expected);
  }
}

TEST(AppDataDir, JoinsTheDataHomeWithTheIdentifier) {
  fakes::FakePlatform fake;
  platform::Services services = fake.services();
  fake.system->data = "/srv/data";
  auto dir = platform::app_data_dir(services, "app.tavrinapp.desktop");
  ASSERT_TRUE(dir.ok()) << dir.error().text;
  EXPECT_EQ(dir.value(), std::filesystem::path("/srv/data/app.tavrinapp.desktop"));

  // Joined as they are, these would leave the one folder below the home: "." is the home itself,
  // ".." its parent, and appending "/abs" to a path replaces it entirely.
  for (const char* bad : {"", ".", "..", "a/b", "/abs"}) {
    SCOPED_TRACE(bad);
    auto refused = platform::app_data_dir(services, bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "the application identifier cannot name a folder");
  }

  fake.system->data.reset();
  auto none = platform::app_data_dir(services, "app.tavrinapp.desktop");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text, "no application-data folder");

  // This comes last because the services have no system to ask from here on; a null one must give
  // an error, not a crash.
  services.system = nullptr;
  EXPECT_FALSE(platform::app_data_dir(services, "app.tavrinapp.desktop").ok());
}

}  // namespace
