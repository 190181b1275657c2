#pragma once
// JSON for the whole host: objects keep their key order (parameters bound as JSON text and the
// configuration must come out as they went in), and parsing from outside is strict.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quillet {

using Json = nlohmann::ordered_json;

struct StrictJson {
  Json value;
  // JSON pointers ("/args/visible") of object keys that appeared more than once. The value kept
  // for such a key is unspecified; callers refuse input whose keys they read were duplicated.
  std::vector<std::string> duplicate_keys;

  bool has_duplicate_under(std::string_view pointer_prefix) const;
  // The first duplicated key directly inside the object at `object_pointer`, if any.
  const std::string* duplicate_in(std::string_view object_pointer) const;
};

// Deeper documents are refused before they are parsed: every JSON this host reads from outside
// (page messages, service answers) is a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses text as JSON, recording duplicated object keys instead of silently keeping one of them.
// Fails with a short description on malformed text, on nesting beyond kMaxJsonDepth and when
// memory runs out.
Result<StrictJson> parse_json_strict(std::string_view text);

// Parses and fails on any duplicated key anywhere.
Result<Json> parse_json_no_duplicates(std::string_view text);

// Describes the JSON type of a value for error messages ("a string", "the number 1", "null");
// a long string is shown cut.
std::string describe_json(const Json& value);

// Escapes a key segment for a JSON pointer (RFC 6901).
std::string json_pointer_segment(std::string_view key);

}  // namespace quillet
