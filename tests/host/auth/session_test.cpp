// The stored session's text form, the refresh expiry, and what the service's answers tell of
// this computer's clock.

#include <gtest/gtest.h>

#include "auth/manager.h"
#include "util/time.h"

namespace {

using namespace quillet::auth;
using namespace std::chrono_literals;
using quillet::parse_http_date;
using quillet::parse_rfc3339;

// Runs the auth code's text forms and clock judgement through tables of cases, without a network
// or a real clock. A session goes to JSON and back, then hand-written texts are decoded to see
// which are usable. Expiry and Date texts are turned into Unix seconds and compared with known
// instants. The last test drives a ServiceClock over a FakeClock: each case plays its steps in
// order and then reads the verdict and the service's time.
TEST(StoredSession, IsWrittenAsCompactJsonInDeclaredOrder) {
  StoredSession s{
      1,           "trt_abc", 1893456000, "3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f", "a@example.com",
      std::nullopt};
  EXPECT_EQ(
      encode_stored_session(s).value(),
      R"({"version":1,"refresh_token":"trt_abc","refresh_expires_at":1893456000,)"
      R"("user_id":"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f","email":"a@example.com","display_name":null})");
  // The null written for display_name has to read back as an empty optional, or the round trip
  // would not compare equal.
  EXPECT_EQ(decode_stored_session(encode_stored_session(s).value()), s);
  // A lone 0xFF byte never occurs in UTF-8, so the name has no valid JSON form and encoding must
  // answer an error instead of text.
  s.display_name = std::string("bad \xFF");
  EXPECT_FALSE(encode_stored_session(s).ok());
}

TEST(StoredSession, ReadsOnlyTextsThatFollowTheReadingRules) {
  struct Case {
    const char* text;
    bool usable;
  };
  // An unknown key is allowed, but a key given twice refuses the text, even an unknown one.
  // Numbers must be integers that fit: 9223372036854775807 is the largest signed 64-bit value and
  // passes, one more is refused. The version 4294967297 is 2^32 + 1, which would pass for 1 if it
  // were cut to 32 bits.
  const Case cases[] = {
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u"})", true},
      {R"(  {"version":1,"refresh_token":"t","refresh_expires_at":-5,"user_id":"u","display_name":null,"x":[1]}
)",
       true},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":9223372036854775807,"user_id":"u"})",
       true},
      {R"({"version":2,"refresh_token":"t","refresh_expires_at":5,"user_id":"u"})", false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u"}x)", false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u","user_id":"v"})",
       false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u","x":1,"x":2})",
       false},
      {R"({"version":-1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u"})", false},
      {R"({"version":4294967297,"refresh_token":"t","refresh_expires_at":5,"user_id":"u"})", false},
      {R"({"version":1.0,"refresh_token":"t","refresh_expires_at":5,"user_id":"u"})", false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":9223372036854775808,"user_id":"u"})",
       false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5.5,"user_id":"u"})", false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":7})", false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5})", false},
      {R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u","email":false})",
       false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_stored_session(c.text).has_value(), c.usable);
  }
  auto s = decode_stored_session(
      R"({"version":1,"refresh_token":"t","refresh_expires_at":5,"user_id":"u","display_name":null})");
  ASSERT_TRUE(s);
  EXPECT_EQ(auth_user_from_session(*s), (quillet::AuthUser{"u", std::nullopt, std::nullopt}));
}

TEST(RefreshExpiry, ReadsRfc3339AndCountsAnythingElseAsSixtyDays) {
  struct Case {
    const char* text;
    std::int64_t seconds;  // -1: not RFC 3339
  };
  // Offsets are taken off to reach UTC: 19:30 at -04:30 is 24:00 UTC, the midnight that starts
  // 2030. Fractions are cut, not rounded, so .999 keeps the same second. The leap second 23:59:60
  // counts as 23:59:59, one less than the 1483228800 that starts 2017.
  const Case cases[] = {
      {"2030-01-01T00:00:00Z", 1893456000},
      {"2030-01-01t00:00:00z", 1893456000},
      {"2030-01-01T02:00:00+02:00", 1893456000},
      {"2029-12-31T19:30:00-04:30", 1893456000},
      {"2030-01-01T00:00:00.999Z", 1893456000},
      {"2016-12-31T23:59:60Z", 1483228799},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2023-02-29T00:00:00Z", -1},
      {"2030-13-01T00:00:00Z", -1},
      {"2030-01-01T24:00:00Z", -1},
      {"2030-01-01T00:00:00", -1},
      {"2030-01-01 00:00:00+0000", -1},
      {"2030-01-01T00:00:00.Z", -1},
      {"tomorrow", -1},
      {"", -1},
  };
  const std::int64_t now = 1'767'225'600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A row marked -1 expects the fallback of now plus 5,184,000 seconds, which is 60 * 86,400.
    // With this now that is 1,772,409,600.
    EXPECT_EQ(parse_refresh_expiry(c.text, now), c.seconds >= 0 ? c.seconds : now + 5'184'000);
  }
  // Here -1 is the real answer, one second before the epoch, and not the table's mark for a
  // refused text.
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59Z"), -1);  // an instant before 1970 is read as it is
  // Ten seconds before the epoch gives 0 and not -10, so a clock set before 1970 yields no
  // negative seconds.
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point{} - std::chrono::seconds(10)), 0);
}

TEST(HttpDate, ReadsOnlyTheFormServersSend) {
  struct Case {
    const char* text;
    std::int64_t seconds;  // -1: not read
  };
  // The day itself must exist: 29 Feb 2023 rolled over would be 1 March, which was a Wednesday, so
  // the weekday check alone would let that row through. The first instant of 1970 must give 0,
  // which is a valid answer and not a failure.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Tue, 01 Jan 2030 00:00:00 GMT", 1893456000},
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228799},
      {"Mon, 06 Nov 1994 08:49:37 GMT", -1},   // the wrong weekday
      {"Sunday, 06-Nov-94 08:49:37 GMT", -1},  // the obsolete forms
      {"Sun Nov  6 08:49:37 1994", -1},
      {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
      {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
      {"Wed, 29 Feb 2023 00:00:00 GMT", -1},
      {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", -1},
      {"Sun, 06 Now 1994 08:49:37 GMT", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_http_date(c.text);
    EXPECT_EQ(got.value_or(-1), c.seconds);
  }
}

// The service's clock against ours, through the moves of this computer's clocks.
TEST(ServiceClock, TellsWhenThisComputersClockLooksWrong) {
  using Step = std::function<void(quillet::FakeClock&, ServiceClock&)>;
  const auto t0 = std::chrono::system_clock::time_point{1'767'225'600s};
  const std::int64_t s0 = 1'767'225'600;
  // Thu, 01 Jan 2026 00:00:00 GMT and an hour later.
  const Step answer_at_t0 = [](auto&, ServiceClock& s) {
    s.answered("Thu, 01 Jan 2026 00:00:00 GMT");
  };
  struct Case {
    const char* name;
    // Order matters: a clock moved before answer_at_t0 is already off when the answer arrives,
    // while one moved after it departs from a service time already known.
    std::vector<Step> steps;
    bool looks_wrong;
    std::optional<std::int64_t> service;      // the service's time now, in seconds after t0
    std::optional<bool> reached_a_minute_on;  // reached(t0's service time + 60 s)
  };
  // set_wall moves only the wall clock, so the service's time stays at 0 even after a jump of 31
  // days. advance and suspend let time pass for both: 30 s and 1 h make 3630, which is past the 60
  // s mark.
  const Case cases[] = {
      {"no answer yet", {}, false, std::nullopt, false},
      {"an answer agreeing with the clock", {answer_at_t0}, false, 0, false},
      {"an answer without a Date tells nothing",
       {[](auto&, ServiceClock& s) { s.answered(std::nullopt); }},
       false,
       std::nullopt,
       false},
      {"an unreadable Date tells nothing",
       {[](auto&, ServiceClock& s) { s.answered("yesterday"); }},
       false,
       std::nullopt,
       false},
      {"a clock 4 minutes ahead is within the tolerance",
       {answer_at_t0, [](quillet::FakeClock& c, auto&) { c.set_wall(c.wall_now() + 4min); }},
       false,
       0,
       false},
      {"a clock set 31 days ahead after the answer",
       {answer_at_t0, [](quillet::FakeClock& c, auto&) { c.set_wall(c.wall_now() + 31 * 24h); }},
       true,
       0,
       false},
      {"a clock 6 minutes behind at the answer",
       {[](quillet::FakeClock& c, auto&) { c.set_wall(c.wall_now() - 6min); }, answer_at_t0},
       true,
       0,
       false},
      {"time goes on for both, a sleep too",
       {answer_at_t0, [](quillet::FakeClock& c, auto&) { c.advance(30s); },
        [](quillet::FakeClock& c, auto&) { c.suspend(1h); }},
       false,
       3630,
       true},
      {"a clock set right after it was seen wrong",
       {[](quillet::FakeClock& c, auto&) { c.set_wall(c.wall_now() + 2h); }, answer_at_t0,
        [](quillet::FakeClock& c, auto&) { c.set_wall(c.wall_now() - 2h); }},
       false,
       0,
       false},
      {"a certificate refused on its dates: wrong, and nothing can be judged",
       {[](auto&, ServiceClock& s) { s.refused_certificate_dates(); }},
       true,
       std::nullopt,
       std::nullopt},
      {"the service's time, once known, outweighs the certificate",
       {answer_at_t0, [](auto&, ServiceClock& s) { s.refused_certificate_dates(); }},
       false,
       0,
       false},
      {"a connection made after a refusal shows the dates fine again",
       {[](auto&, ServiceClock& s) { s.refused_certificate_dates(); },
        [](auto&, ServiceClock& s) { s.answered(std::nullopt); }},
       false,
       std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared with the service, so the steps move the very clock it reads. A new pair for each case
    // keeps earlier answers and refusals out.
    auto clock = std::make_shared<quillet::FakeClock>(t0);
    ServiceClock service(clock);
    for (const Step& step : c.steps) step(*clock, service);
    EXPECT_EQ(service.looks_wrong(), c.looks_wrong);
    auto now = service.service_seconds();
    EXPECT_EQ(now ? std::optional<std::int64_t>(*now - s0) : std::nullopt, c.service);
    EXPECT_EQ(service.reached(s0 + 60), c.reached_a_minute_on);
  }
}

}  // namespace
