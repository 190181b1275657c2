// The stored session's text form and the refresh expiry.

#include <gtest/gtest.h>

#include "auth/manager.h"
#include "util/time.h"

namespace {

using namespace quillet::auth;
using quillet::parse_rfc3339;

TEST(StoredSession, IsWrittenAsCompactJsonInDeclaredOrder) {
  StoredSession s{
      1,           "trt_abc", 1893456000, "3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f", "a@example.com",
      std::nullopt};
  EXPECT_EQ(
      encode_stored_session(s).value(),
      R"({"version":1,"refresh_token":"trt_abc","refresh_expires_at":1893456000,)"
      R"("user_id":"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f","email":"a@example.com","display_name":null})");
  EXPECT_EQ(decode_stored_session(encode_stored_session(s).value()), s);
  s.display_name = std::string("bad \xFF");
  EXPECT_FALSE(encode_stored_session(s).ok());
}

TEST(StoredSession, ReadsOnlyTextsThatFollowTheReadingRules) {
  struct Case {
    const char* text;
    bool usable;
  };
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
    EXPECT_EQ(parse_refresh_expiry(c.text, now), c.seconds >= 0 ? c.seconds : now + 5'184'000);
  }
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59Z"), -1);  // an instant before 1970 is read as it is
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point{} - std::chrono::seconds(10)), 0);
}

}  // namespace
