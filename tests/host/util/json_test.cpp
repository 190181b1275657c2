// The strict JSON parser that decodes every command message: duplicate keys with their pointers,
// malformed text and the order of keys.

#include <gtest/gtest.h>

#include "util/json.h"

namespace {

using quillet::parse_json_strict;

TEST(StrictJson, RecordsDuplicateKeysWithTheirPointers) {
  struct Case {
    const char* text;
    std::vector<std::string> duplicates;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2})", {"/a"}},
      {R"({"args":{"visible":true,"visible":false}})", {"/args/visible"}},
      {R"({"x":[{"k":1},{"k":1,"k":2}]})", {"/x/1/k"}},
      {R"({"a/b":{"~":1,"~":2}})", {"/a~1b/~0"}},
      {R"([{"a":1},{"a":1}])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json_strict(c.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().duplicate_keys, c.duplicates);
  }
}

TEST(StrictJson, MalformedTextFailsWithADescription) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{'a':1}", "nul"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_json_strict(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().text.find("malformed JSON"), std::string::npos);
  }
}

TEST(StrictJson, ObjectsKeepTheirKeyOrder) {
  auto parsed = parse_json_strict(R"({"z":1,"a":[1,2],"m":{"y":1,"b":2}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().value.dump(), R"({"z":1,"a":[1,2],"m":{"y":1,"b":2}})");
}

}  // namespace
