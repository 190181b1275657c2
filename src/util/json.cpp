#include "util/json.h"

#include <set>

#include "util/encoding.h"

namespace quillet {

namespace {

// One open object or array. The pointer of the value being read is the shared path text up to
// `path_length`; frames keep only that length, so a deep document costs memory in proportion to
// its depth, not to the square of it.
struct Frame {
  bool is_array = false;
  std::size_t index = 0;
  std::size_t path_length = 0;
  std::set<std::string> keys;
  std::string current_key;
};

// Whether brackets outside strings open more than `limit` levels. Malformed text is left to the
// parser; this only keeps a deep document from reaching it.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string json_pointer_segment(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

bool StrictJson::has_duplicate_under(std::string_view prefix) const {
  for (const auto& p : duplicate_keys) {
    if (p.size() >= prefix.size() && std::string_view(p).substr(0, prefix.size()) == prefix &&
        (p.size() == prefix.size() || p[prefix.size()] == '/' || prefix.empty())) {
      return true;
    }
  }
  return false;
}

const std::string* StrictJson::duplicate_in(std::string_view object_pointer) const {
  for (const auto& p : duplicate_keys) {
    auto slash = p.rfind('/');
    if (slash != std::string::npos && std::string_view(p).substr(0, slash) == object_pointer) {
      return &p;
    }
  }
  return nullptr;
}

Result<StrictJson> parse_json_strict(std::string_view text) {
  if (nested_deeper_than(text, kMaxJsonDepth)) {
    return fail_text("JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                     " levels is refused");
  }
  StrictJson out;
  std::vector<Frame> stack;
  std::string path;  // pointer of the innermost open container

  // Opens a container at the current position: the path grows by the position's segment.
  auto open = [&](bool is_array) {
    if (!stack.empty()) {
      const Frame& top = stack.back();
      path += '/';
      path += top.is_array ? std::to_string(top.index) : json_pointer_segment(top.current_key);
    }
    Frame f;
    f.is_array = is_array;
    f.path_length = path.size();
    stack.push_back(std::move(f));
  };
  auto value_done = [&]() {
    if (!stack.empty() && stack.back().is_array) stack.back().index++;
  };

  using Event = Json::parse_event_t;
  Json::parser_callback_t cb = [&](int /*depth*/, Event event, Json& parsed) -> bool {
    switch (event) {
      case Event::object_start: open(false); break;
      case Event::array_start: open(true); break;
      case Event::key: {
        Frame& top = stack.back();
        top.current_key = parsed.get<std::string>();
        if (!top.keys.insert(top.current_key).second) {
          out.duplicate_keys.push_back(path + "/" + json_pointer_segment(top.current_key));
        }
        break;
      }
      case Event::object_end:
      case Event::array_end:
        stack.pop_back();
        // Back to the parent's pointer: it ends where the closed container's segment began.
        path.resize(stack.empty() ? 0 : stack.back().path_length);
        value_done();
        break;
      case Event::value: value_done(); break;
    }
    return true;
  };

  try {
    out.value = Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true,
                            /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    // The parser quotes what it last read, which may be most of a long text.
    return fail_text("malformed JSON: " + shorten_for_message(e.what(), 200));
  } catch (const std::bad_alloc&) {
    return fail_text("the JSON text is too large to read");
  }
  return out;
}

Result<Json> parse_json_no_duplicates(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return fail(parsed.error());
  if (!parsed.value().duplicate_keys.empty()) {
    return fail_text("malformed JSON: key given twice at " + parsed.value().duplicate_keys.front());
  }
  return std::move(parsed.value().value);
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "the boolean true" : "the boolean false";
    case Json::value_t::string: {
      std::string s = shorten_for_message(value.get_ref<const std::string&>(), 40);
      return "the string " + Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "the number " + value.dump();
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

}  // namespace quillet
