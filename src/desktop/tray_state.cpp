/*
 * Decodes the tray state the page sends, given either as an object with named keys or as an array
 * in a fixed field order. Both forms go through decode_field by index, so they share the same type
 * checks and messages. The first error ends the decoding, and the partly filled state is discarded
 * with it.
 */
#include "desktop/tray_state.h"

#include <array>

#include "util/encoding.h"

namespace quillet {

namespace {

// Read in both directions, by decode_session and tray_session_name, so a session added here also
// belongs in the error text that lists the variants.
constexpr std::array<std::pair<TraySession, std::string_view>, 6> kSessions{{
    {TraySession::None, "none"},
    {TraySession::Running, "running"},
    {TraySession::Paused, "paused"},
    {TraySession::Distracted, "distracted"},
    {TraySession::Break, "break"},
    {TraySession::Away, "away"},
}};

Result<TraySession> decode_session(const Json& v) {
  if (!v.is_string()) return fail_text("session: expected a string, got " + describe_json(v));
  for (const auto& [s, name] : kSessions) {
    if (v.get<std::string>() == name) return s;
  }
  return fail_text("session: unknown variant " + describe_json(v) +
                   ", expected one of none, running, paused, distracted, break, away");
}

Status decode_bool(const char* key, const Json& v, bool& out) {
  if (!v.is_boolean())
    return fail_text(std::string(key) + ": expected a boolean, got " + describe_json(v));
  out = v.get<bool>();
  return {};
}

Status decode_title(const Json& v, std::optional<std::string>& out) {
  // Null is accepted and means no title, the same as leaving the key out.
  if (v.is_null()) {
    out.reset();
  } else if (v.is_string()) {
    out = v.get<std::string>();
  } else {
    return fail_text("missionTitle: expected a string or null, got " + describe_json(v));
  }
  return {};
}

// Field i of the declared order.
Status decode_field(std::size_t i, const Json& v, TrayState& s) {
  // These numbers are positions in kKeys and in the array form; changing the order in one place
  // means changing it in all. The default case is index 5.
  switch (i) {
    case 0: {
      auto session = decode_session(v);
      if (!session.ok()) return fail(session.error());
      s.session = session.value();
      return {};
    }
    case 1: return decode_bool("hasMission", v, s.has_mission);
    case 2: return decode_bool("reflectionDue", v, s.reflection_due);
    case 3: return decode_title(v, s.mission_title);
    case 4: return decode_bool("snoozed", v, s.snoozed);
    default: return decode_bool("clickThrough", v, s.click_through);
  }
}

constexpr std::array<const char*, 6> kKeys{"session",      "hasMission", "reflectionDue",
                                           "missionTitle", "snoozed",    "clickThrough"};

}  // namespace

std::string_view tray_session_name(TraySession s) {
  for (const auto& [session, name] : kSessions) {
    if (session == s) return name;
  }
  return "none";
}

Result<TrayState> decode_tray_state(const Json& value, const std::vector<std::string>& duplicates) {
  TrayState s;
  if (value.is_object()) {
    for (const auto& d : duplicates) {
      // Only the object's own keys matter; nothing below them is an object.
      if (d.find('/', 1) == std::string::npos) {
        return fail_text("duplicate field `" + shorten_for_message(d.substr(1)) + "`");
      }
    }
    // Walks the known keys rather than the object's own, so an unknown key is ignored.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) {
        // Only "session" and "hasMission" are required; a later key that is missing keeps the
        // default in s.
        if (i < 2) return fail_text(std::string("missing field `") + kKeys[i] + "`");
        continue;
      }
      if (Status st = decode_field(i, *it, s); !st.ok()) return fail(st.error());
    }
    return s;
  }
  if (value.is_array()) {
    if (value.size() < 2)
      return fail_text("expected at least 2 elements, got " + std::to_string(value.size()));
    // Without this bound a seventh element would reach decode_field's default case and overwrite
    // click_through.
    if (value.size() > 6)
      return fail_text("expected at most 6 elements, got " + std::to_string(value.size()));
    // A shorter array fills fields from the front: three elements set the session, has_mission and
    // reflection_due, and the rest keep their defaults.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (Status st = decode_field(i, value[i], s); !st.ok()) return fail(st.error());
    }
    return s;
  }
  return fail_text("expected a TrayState object or array, got " + describe_json(value));
}

}  // namespace quillet
