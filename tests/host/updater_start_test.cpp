// Whether updates run at all: the start-up check of the configured public key.

#include <gtest/gtest.h>

#include "support/fake_app.h"
#include "updater.h"
#include "util/encoding.h"

namespace {

using quillet::Json;

std::string b64(const std::string& s) {
  return quillet::base64_encode(s, quillet::Base64Alphabet::Standard);
}

// Builds the key line of a minisign public key file: the letter E and `second` name the algorithm,
// and filler brings the total to `size` bytes. A real key has 42: 2 letters, 8 bytes of key id and
// 32 of key. `size` must be at least 2, because size - 2 is unsigned and would wrap round.
std::string key_line(char second, std::size_t size = 42) {
  std::string bytes = "E";
  bytes += second;
  bytes += std::string(size - 2, '\x11');
  return b64(bytes);
}

// The setting is the whole two-line file in Base64, so the output of key_line() ends up encoded
// twice.
std::string key_file(const std::string& line) {
  return b64("untrusted comment: minisign public key 1111111111111111\n" + line + "\n");
}

Json plugins_with(Json pubkey) {
  return Json{{"updater", {{"pubkey", std::move(pubkey)}}}};
}

TEST(UpdateKeyCheck, DecidesDisabledOrUsable) {
  struct Case {
    const char* name;
    Json plugins;
    bool usable;
  };
  // The row that is not UTF-8 has a good key on its second line, so only the bytes of its first
  // line can get it refused. The 41 and 43 byte rows sit on either side of the right length. The
  // usable rows hold filler, so they pass on form alone.
  const Case cases[] = {
      {"empty settings", Json::object(), false},
      {"no updater entry", Json{{"other", 1}}, false},
      {"updater is a string", Json{{"updater", "x"}}, false},
      {"updater is an array", Json{{"updater", Json::array()}}, false},
      {"pubkey null", plugins_with(nullptr), false},
      {"pubkey boolean", plugins_with(true), false},
      {"pubkey number", plugins_with(5), false},
      {"pubkey object", plugins_with(Json::object()), false},
      {"placeholder", plugins_with("REPLACE_WITH_TAVRIN_UPDATER_PUBLIC_KEY"), false},
      {"placeholder with a line feed", plugins_with("REPLACE_WITH_TAVRIN_UPDATER_PUBLIC_KEY\n"),
       false},
      {"not base64", plugins_with("@@@@"), false},
      {"missing padding", plugins_with("YWJjZA"), false},
      {"not UTF-8", plugins_with(b64("\xff\xfe\n" + key_line('d') + "\n")), false},
      {"one line only", plugins_with(b64("untrusted comment: x")), false},
      {"41-byte key", plugins_with(key_file(key_line('d', 41))), false},
      {"43-byte key", plugins_with(key_file(key_line('d', 43))), false},
      {"wrong algorithm", plugins_with(key_file(key_line('x'))), false},
      {"legacy Ed key", plugins_with(key_file(key_line('d'))), true},
      {"prehashed ED key", plugins_with(key_file(key_line('D'))), true},
      {"any first line", plugins_with(b64("hello\n" + key_line('d'))), true},
      {"CRLF line ends", plugins_with(b64("c\r\n" + key_line('D') + "\r\n")), true},
      {"white space around the key", plugins_with("\t " + key_file(key_line('d')) + "\n"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quillet::update_key_usable(c.plugins), c.usable);
  }
}

TEST(UpdateKeyCheck, PlaceholderLeavesUpdatesDisabled) {
  fakes::FakeApp app;
  // Emplaced before init_updater() runs and read through the same handle afterwards. The test sets
  // no key itself, so the result rests on the settings FakeApp starts with.
  auto state = app.state().emplace<quillet::UpdateState>();
  quillet::init_updater(app);
  EXPECT_EQ(state->status.kind, quillet::UpdateStatus::Kind::Disabled);
}

}  // namespace
