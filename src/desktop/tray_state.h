#pragma once
// The main window's summary of its focus state, sent with update_tray, and its strict decoding.
// Kept apart from the tray itself so that the decoder can be fuzzed on its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace quillet {

enum class TraySession { None, Running, Paused, Distracted, Break, Away };

std::string_view tray_session_name(TraySession s);

struct TrayState {
  TraySession session = TraySession::None;
  bool has_mission = false;
  bool reflection_due = false;
  std::optional<std::string> mission_title;
  bool snoozed = false;
  bool click_through = false;
  friend bool operator==(const TrayState&, const TrayState&) = default;
};

// Reads the argument "state" of update_tray: an object (keys in any order, unknown keys skipped)
// or an array in declared order. `duplicates` are pointers relative to the value ("/session").
Result<TrayState> decode_tray_state(const Json& value, const std::vector<std::string>& duplicates);

}  // namespace quillet
