/*
 * Reads one command's JSON arguments by key and turns each unusable one into an error value. The
 * typed readers boolean and text both go through value, which refuses a duplicated key before
 * looking it up, so neither ever picks one of two rival values. Nothing is coerced: the string
 * "true" is no boolean.
 */
#include "shell/args.h"

namespace shell {

using quillet::fail_text;

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

bool Args::duplicated(std::string_view key) const {
  // Appended, not `"/" + …`: GCC 12 at -O3 reports a false -Wrestrict on that operator+.
  std::string prefix = "/";
  prefix += quillet::json_pointer_segment(key);
  for (const auto& p : inv_.duplicate_keys) {
    // The slash required after the prefix keeps siblings apart: for the key "state", "/state" and
    // "/state/session" match but "/stateful" does not.
    if (p == prefix || (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
                        p[prefix.size()] == '/')) {
      return true;
    }
  }
  return false;
}

quillet::Result<Json> Args::value(std::string_view key) const {
  if (duplicated(key)) return invalid(key, "a key is given twice");
  auto it = inv_.args.find(std::string(key));
  if (it == inv_.args.end()) return invalid(key, "the key is missing");
  return *it;
}

quillet::Result<std::optional<Json>> Args::optional_value(std::string_view key,
                                                          bool null_is_absent) const {
  if (duplicated(key)) return invalid(key, "a key is given twice");
  auto it = inv_.args.find(std::string(key));
  // With `null_is_absent` false, an explicit null comes back as a JSON null, so the caller can
  // tell it from a missing key.
  if (it == inv_.args.end() || (null_is_absent && it->is_null())) return std::optional<Json>{};
  return std::optional<Json>{*it};
}

quillet::Result<bool> Args::boolean(std::string_view key) const {
  auto v = value(key);
  if (!v.ok()) return fail(v.error());
  if (!v.value().is_boolean()) {
    return invalid(key, "expected a boolean, got " + quillet::describe_json(v.value()));
  }
  return v.value().get<bool>();
}

quillet::Result<std::string> Args::text(std::string_view key) const {
  auto v = value(key);
  if (!v.ok()) return fail(v.error());
  if (!v.value().is_string()) {
    return invalid(key, "expected a string, got " + quillet::describe_json(v.value()));
  }
  return v.value().get<std::string>();
}

}  // namespace shell
