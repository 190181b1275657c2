// The strict JSON parser that decodes every command message: duplicate keys with their pointers,
// malformed text and the order of keys.

#include <gtest/gtest.h>

#include "util/json.h"

namespace {

using quillet::parse_json_strict;

TEST(StrictJson, RecordsDuplicateKeysWithTheirPointers) {
  struct Case {
    const char* text;
    // Order counts, since vectors compare element by element.
    std::vector<std::string> duplicates;
  };
  // Array elements appear in a pointer by their index from zero, so a repeat in the second object
  // of "x" gives /x/1/k. Inside a key, "~" is written ~0 and "/" is written ~1, which turns "a/b"
  // into a~1b. The same key in two sibling objects is no duplicate.
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2})", {"/a"}},
      {R"({"args":{"visible":true,"visible":false}})", {"/args/visible"}},
      {R"({"x":[{"k":1},{"k":1,"k":2}]})", {"/x/1/k"}},
      {R"({"a/b":{"~":1,"~":2}})", {"/a~1b/~0"}},
      {R"([{"a":1},{"a":1}])", {}},
      // Pointers after closed containers of several depths.
      {R"({"a":[[{"x":1}],{"b":{"c":[1,{"d":1,"d":2}]}}],"e":{"f":1,"f":1}})",
       {"/a/1/b/c/1/d", "/e/f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json_strict(c.text);
    // A duplicate key does not fail the parse; it is only reported beside the value.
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
  // Sorted keys would come out as a, m, z, and b before y, so a sorting container would fail here.
  auto parsed = parse_json_strict(R"({"z":1,"a":[1,2],"m":{"y":1,"b":2}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().value.dump(), R"({"z":1,"a":[1,2],"m":{"y":1,"b":2}})");
}

TEST(StrictJson, NestingIsBoundedBeforeParsing) {
  auto deep = [](std::size_t levels) {
    // For example, deep(3) gives [[[]]].
    return std::string(levels, '[') + std::string(levels, ']');
  };
  EXPECT_TRUE(parse_json_strict(deep(quillet::kMaxJsonDepth)).ok());
  // The first count is one past the limit; the second is deep enough to strain the stack of a
  // parser that recurses for each level.
  for (std::size_t levels : {quillet::kMaxJsonDepth + 1, std::size_t{100'000}}) {
    SCOPED_TRACE(levels);
    auto parsed = parse_json_strict(deep(levels));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().text, "JSON nested deeper than 64 levels is refused");
  }
  // Brackets inside strings, escaped quotes included, are text.
  std::string quoted = "{\"a\":\"\\\"" + std::string(200, '[') + "\"}";
  // The value starts with an escaped quote. A depth count that took it for the end of the string
  // would see 200 open brackets and refuse the text.
  EXPECT_TRUE(parse_json_strict(quoted).ok()) << quoted;
}

}  // namespace
