#pragma once
// Time texts from outside: the account service's refresh expiry and the Date of its answers, and
// the update feed's date.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

// An RFC 3339 date-time with its offset ("2026-05-01T12:00:00Z", "2026-05-01T14:00:00.5+02:00"),
// as Unix seconds (a leap second counts as the second before it); none when the text is not one.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// An HTTP Date header in the form servers send ("Sun, 06 Nov 1994 08:49:37 GMT", RFC 9110's
// IMF-fixdate), as Unix seconds; none for any other text, a weekday that does not match the date
// included.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace quillet
