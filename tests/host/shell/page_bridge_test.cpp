// What each page is told before its scripts run: its window's label and whether the app runs
// under --automation, which decides whether the page hands its raw channel to end-to-end tests.

#include "shell/page_bridge.h"

#include <gtest/gtest.h>

namespace {

TEST(PageBridge, TellsThePageItsLabelAndWhetherAutomationRuns) {
  struct Case {
    const char* label;
    bool automation;
    const char* label_told;
    const char* automation_told;
  };
  const Case cases[] = {
      {"main", true, R"(label: "main",)", "value: true,"},
      {"zuki", false, R"(label: "zuki",)", "value: false,"},
      {"a\"b</script>", false, R"(label: "a\"b</script>",)", "value: false,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string script = shell::page_bridge_script(c.label, c.automation);
    EXPECT_NE(script.find(c.label_told), std::string::npos) << script;
    std::string told = std::string("Object.defineProperty(bridge, 'automation', { ") +
                       c.automation_told + " enumerable: true, writable: false";
    EXPECT_NE(script.find(told), std::string::npos) << script;
    EXPECT_EQ(script.find('%'), std::string::npos) << "a marker left in\n" << script;
  }
}

}  // namespace
