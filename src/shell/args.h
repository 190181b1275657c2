#pragma once
// Strict decoding of command arguments: a boolean must be a JSON boolean, a key given twice
// fails, unknown keys are ignored. Every failure names the key and the command.

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell {

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

class Args {
 public:
  explicit Args(const Invocation& inv) : inv_(inv) {}

  // The raw value of a required key (duplicates refused anywhere inside it).
  quillet::Result<Json> value(std::string_view key) const;
  // Absent (or null when `null_is_absent`) gives nothing.
  quillet::Result<std::optional<Json>> optional_value(std::string_view key,
                                                      bool null_is_absent = true) const;
  quillet::Result<bool> boolean(std::string_view key) const;
  quillet::Result<std::string> text(std::string_view key) const;

  // The same text as a failure of kind InvalidArguments.
  quillet::Unexpected<quillet::Error> invalid(std::string_view key, std::string_view reason) const {
    return quillet::fail_text(error(key, reason), quillet::ErrorCode::InvalidArguments);
  }
  std::string error(std::string_view key, std::string_view reason) const {
    return invalid_args_text(inv_.command, key, reason);
  }
  // Duplicated keys at or below `key`, as pointers relative to it ("" for the key itself).
  bool duplicated(std::string_view key) const;

 private:
  const Invocation& inv_;
};

}  // namespace shell
