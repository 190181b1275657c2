#include "util/json.h"

#include <set>

namespace quillet {

namespace {

struct Frame {
  bool is_array = false;
  std::size_t index = 0;
  std::string pointer;  // pointer of this container
  std::set<std::string> keys;
  std::string current_key;
};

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
  StrictJson out;
  std::vector<Frame> stack;

  auto child_pointer = [&]() -> std::string {
    if (stack.empty()) return "";
    Frame& top = stack.back();
    if (top.is_array) return top.pointer + "/" + std::to_string(top.index);
    return top.pointer + "/" + json_pointer_segment(top.current_key);
  };
  auto value_done = [&]() {
    if (!stack.empty() && stack.back().is_array) stack.back().index++;
  };

  using Event = Json::parse_event_t;
  Json::parser_callback_t cb = [&](int /*depth*/, Event event, Json& parsed) -> bool {
    switch (event) {
      case Event::object_start: {
        Frame f;
        f.pointer = child_pointer();
        stack.push_back(std::move(f));
        break;
      }
      case Event::array_start: {
        Frame f;
        f.is_array = true;
        f.pointer = child_pointer();
        stack.push_back(std::move(f));
        break;
      }
      case Event::key: {
        Frame& top = stack.back();
        top.current_key = parsed.get<std::string>();
        if (!top.keys.insert(top.current_key).second) {
          out.duplicate_keys.push_back(top.pointer + "/" + json_pointer_segment(top.current_key));
        }
        break;
      }
      case Event::object_end:
      case Event::array_end:
        stack.pop_back();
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
    return fail_text(std::string("malformed JSON: ") + e.what());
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
      std::string s = value.get<std::string>();
      if (s.size() > 40) s = s.substr(0, 40) + "...";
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
