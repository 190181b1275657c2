// Our minisign verifier against signatures made by the real minisign tool: it must accept and
// refuse exactly what `minisign -V` accepts and refuses, and on top check the signed version.

#include <gtest/gtest.h>

#include <functional>

#include "support/update_fixtures.h"
#include "update/feed_and_package.h"
#include "util/encoding.h"
#include "util/minisign.h"

namespace {

namespace fs = std::filesystem;
using fakes::MinisignKey;
using quillet::Base64Alphabet;
using quillet::UpdateError;

std::string replace_line(const std::string& text, std::size_t index,
                         const std::function<std::string(const std::string&)>& change) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Stops at the end of the text, so a final line feed does not add an empty line.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.at(index) = change(lines.at(index));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Decodes a Base64 line, lets `change` alter the bytes and encodes it again.
std::string alter_base64(const std::string& line, const std::function<void(std::string&)>& change) {
  auto bytes = quillet::base64_decode(line, Base64Alphabet::Standard);
  // An ASSERT_ macro returns without a value, which a function returning a string cannot do, so
  // this has to be EXPECT_.
  EXPECT_TRUE(bytes.has_value());
  std::string b = bytes.value_or("");
  change(b);
  return quillet::base64_encode(b, Base64Alphabet::Standard);
}

// Gives each test its own folder, two key pairs and a small package to sign. The two accept
// helpers take the same three texts, so one case can be put to the minisign tool and to our
// verifier and the answers compared.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so machines without the tool report
    // these tests as skipped, not failed.
    if (!fakes::have_program("minisign")) GTEST_SKIP() << "minisign is not installed";
    key_ = fakes::make_minisign_key(dir_.path(), "ours");
    // Makes signatures that are well formed but do not belong to key_.
    other_ = fakes::make_minisign_key(dir_.path(), "other");
    package_ = dir_.path() / "package.run";
    fakes::write_file(package_, "#!/bin/sh\necho installing\n");
  }

  // minisign's own verdict on a signature text, public-key text and message.
  bool minisign_accepts(const std::string& signature, const std::string& public_text,
                        const std::string& message) {
    // The file names are fixed, so each call overwrites the files of the call before.
    fs::path sig = dir_.path() / "check.minisig";
    fs::path pub = dir_.path() / "check.pub";
    fs::path msg = dir_.path() / "check.bin";
    fakes::write_file(sig, signature);
    fakes::write_file(pub, public_text);
    fakes::write_file(msg, message);
    auto r = fakes::run_command(
        {"minisign", "-V", "-q", "-p", pub.string(), "-x", sig.string(), "-m", msg.string()});
    // Only the exit code counts; a bad key, a malformed signature and a failed check are all plain
    // refusals here.
    return r.exit_code == 0;
  }

  bool we_accept(const std::string& signature, const std::string& public_text,
                 const std::string& message) {
    auto key = quillet::parse_minisign_public_key(public_text);
    // The tool reads the key and checks the signature in one run, so a key we cannot parse has to
    // count as a refusal too.
    if (!key.ok()) return false;
    return quillet::minisign_verify(key.value(), signature, message).ok();
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  fakes::TempDir dir_;
  MinisignKey key_;
  MinisignKey other_;
  fs::path package_;
};

TEST_F(MinisignTest, AgreesWithMinisignOnEveryCase) {
  const std::string message = fakes::read_file(package_);
  const std::string prehashed = fakes::minisign_sign(key_, package_, "version:0.2.0");
  // The last argument asks for the legacy form, which signs the message itself; the prehashed form
  // signs its BLAKE2b hash.
  const std::string legacy = fakes::minisign_sign(key_, package_, "version:0.2.0", true);
  const std::string by_other = fakes::minisign_sign(other_, package_, "version:0.2.0");
  auto ed_key = replace_line(key_.public_text, 1, [](const std::string& l) {
    return alter_base64(l, [](std::string& b) { b[1] = 'D'; });
  });

  struct Case {
    const char* name;
    std::string signature;
    std::string public_text;
    std::string message;
    bool accepted;
  };
  const Case cases[] = {
      {"prehashed ED signature", prehashed, key_.public_text, message, true},
      {"legacy Ed signature", legacy, key_.public_text, message, true},
      {"CRLF line ends",
       [&] {
         std::string s;
         for (char c : prehashed) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }(),
       key_.public_text, message, true},
      {"lines after the fourth are ignored", prehashed + "trailing\n", key_.public_text, message,
       true},
      {"made with another key", by_other, key_.public_text, message, false},
      {"tampered package, prehashed", prehashed, key_.public_text, message + " ", false},
      {"tampered package, legacy", legacy, key_.public_text, message + " ", false},
      {"tampered trusted comment",
       replace_line(prehashed, 2,
                    [](const std::string&) { return "trusted comment: version:9.9.9"; }),
       key_.public_text, message, false},
      {"tampered global signature",
       replace_line(
           prehashed, 3,
           [](const std::string& l) { return alter_base64(l, [](std::string& b) { b[5] ^= 1; }); }),
       key_.public_text, message, false},
      {"key id changed in the signature",
       replace_line(
           prehashed, 1,
           [](const std::string& l) { return alter_base64(l, [](std::string& b) { b[3] ^= 1; }); }),
       key_.public_text, message, false},
      {"prehashed signature relabelled legacy",
       replace_line(prehashed, 1,
                    [](const std::string& l) {
                      // With this label the verifier checks the signature against the message
                      // itself, while it was made over the hash.
                      return alter_base64(l, [](std::string& b) { b[1] = 'd'; });
                    }),
       key_.public_text, message, false},
      {"no untrusted comment prefix",
       replace_line(prehashed, 0, [](const std::string&) { return "comment: nothing"; }),
       key_.public_text, message, false},
      {"no trusted comment prefix",
       replace_line(prehashed, 2, [](const std::string& l) { return l.substr(8); }),
       key_.public_text, message, false},
      {"signature line not Base64",
       replace_line(prehashed, 1, [](const std::string& l) { return l + "!"; }), key_.public_text,
       message, false},
      {"only three lines", prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2) + 1),
       key_.public_text, message, false},
      {"public key labelled ED", prehashed, ed_key, message, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool theirs = minisign_accepts(c.signature, c.public_text, c.message);
    bool ours = we_accept(c.signature, c.public_text, c.message);
    // Checks the table against the tool first, so that a row whose alteration no longer has its
    // intended effect shows up as such.
    EXPECT_EQ(theirs, c.accepted)
        << "minisign's verdict changed; the case no longer tests what it says";
    // Compared with the tool's answer, not with the table, because agreement with minisign is what
    // is being tested.
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(MinisignTest, VerifiedSignatureYieldsItsTrustedComment) {
  std::string sig =
      fakes::minisign_sign(key_, package_, "timestamp:1\tfile:package.run\tversion:0.2.0");
  auto key = quillet::parse_minisign_public_key(key_.public_text);
  ASSERT_TRUE(key.ok());
  auto comment = quillet::minisign_verify(key.value(), sig, fakes::read_file(package_));
  ASSERT_TRUE(comment.ok()) << comment.error().message;
  // The comment comes back without its "trusted comment: " prefix and with its tabs intact, ready
  // to be split into fields.
  EXPECT_EQ(comment.value(), "timestamp:1\tfile:package.run\tversion:0.2.0");
}

// The whole package check: key and signature texts as configured and announced, then the version
// named in the trusted comment.
TEST_F(MinisignTest, PackageCheckRequiresTheAnnouncedSignedVersion) {
  const std::string message = fakes::read_file(package_);
  auto b64 = [](const std::string& s) {
    return quillet::base64_encode(s, Base64Alphabet::Standard);
  };
  struct Case {
    const char* name;
    std::string pubkey_setting;
    std::string signature_setting;  // Base64 of the signature file, as in the feed
    // Decides only whether a missing version is an error. A version that is present but differs
    // from the announced one fails either way.
    bool require_version;
    // None means the package must pass.
    std::optional<UpdateError::Kind> error;
  };
  auto signed_with = [&](const std::string& comment, bool legacy = false) {
    return b64(fakes::minisign_sign(key_, package_, comment, legacy));
  };
  // The row signed by another key names the right version, so only the key can get it refused.
  // "version: 0.2.0" fails because the space belongs to the value, and a version named twice fails
  // even though both values match. A bad key and a bad signature can give the same error kind, so
  // the row name is what tells them apart.
  const Case cases[] = {
      {"names the announced version", key_.pubkey_setting, signed_with("version:0.2.0"), true,
       std::nullopt},
      {"version among other fields", key_.pubkey_setting,
       signed_with("timestamp:1700000000\tfile:package.run\tversion:0.2.0"), true, std::nullopt},
      {"legacy form with the version", key_.pubkey_setting, signed_with("version:0.2.0", true),
       true, std::nullopt},
      {"key setting with a trailing line feed", key_.pubkey_setting + "\n",
       signed_with("version:0.2.0"), true, std::nullopt},
      {"signed for another version", key_.pubkey_setting, signed_with("version:0.3.0"), true,
       UpdateError::Kind::SignedVersionMismatch},
      {"version with a space", key_.pubkey_setting, signed_with("version: 0.2.0"), true,
       UpdateError::Kind::SignedVersionMismatch},
      {"version named twice", key_.pubkey_setting, signed_with("version:0.2.0\tversion:0.2.0"),
       true, UpdateError::Kind::SignedVersionMismatch},
      {"names no version, required", key_.pubkey_setting, signed_with(""), true,
       UpdateError::Kind::SignedVersionMissing},
      {"names no version, not required", key_.pubkey_setting, signed_with(""), false, std::nullopt},
      {"another version, not required", key_.pubkey_setting, signed_with("version:0.1.0"), false,
       UpdateError::Kind::SignedVersionMismatch},
      {"signed by another key", key_.pubkey_setting,
       b64(fakes::minisign_sign(other_, package_, "version:0.2.0")), true,
       UpdateError::Kind::Minisign},
      {"signature not Base64", key_.pubkey_setting, "not base64!", true, UpdateError::Kind::Base64},
      {"signature not UTF-8", key_.pubkey_setting, b64("untrusted comment: \xff\xfe\n"), true,
       UpdateError::Kind::Utf8},
      {"signature not minisign data", key_.pubkey_setting, b64("hello\n"), true,
       UpdateError::Kind::Minisign},
      {"public key not Base64", "%%%", signed_with("version:0.2.0"), true,
       UpdateError::Kind::Base64},
      {"public key not a key", b64("one line only"), signed_with("version:0.2.0"), true,
       UpdateError::Kind::Minisign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillet::UpdateRecord record;
    // Each row is announced as 0.2.0; only the signed comment varies.
    record.version = "0.2.0";
    record.signature = c.signature_setting;
    auto r = quillet::verify_update_package(c.pubkey_setting, record, message, c.require_version);
    if (c.error) {
      // Must stop the test here, since error() is read next.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, *c.error) << r.error().message;
    } else {
      EXPECT_TRUE(r.ok()) << r.error().message;
    }
  }
}

// A plain TEST without the fixture, so it runs even where minisign is not installed.
TEST(TrustedComment, FieldsAreTabSeparatedNameValuePairs) {
  struct Case {
    const char* comment;
    // None means the field is absent, which is not an error; an empty string means it is there
    // without a value.
    std::optional<std::string> version;
    bool ok;
  };
  // Only a tab separates fields, so "version:1.0.0 version:2.0.0" is one field whose value is
  // "1.0.0 version:2.0.0". The name must match in full, which leaves out "myversion", and needs
  // its colon, which leaves out a bare "version". A repeated name is an error even with equal
  // values.
  const Case cases[] = {
      {"version:1.2.3", "1.2.3", true},
      {"timestamp:1\tfile:a:b\tversion:1.2.3-rc.1", "1.2.3-rc.1", true},
      {"timestamp:1\tfile:x", std::nullopt, true},
      {"", std::nullopt, true},
      {"version", std::nullopt, true},
      {"myversion:1.0.0", std::nullopt, true},
      {"version:", "", true},
      {"version:1.0.0 version:2.0.0", "1.0.0 version:2.0.0", true},
      {"version:1.0.0\tversion:1.0.0", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto r = quillet::trusted_comment_field(c.comment, "version");
    ASSERT_EQ(r.ok(), c.ok);
    // A failed result holds no value to compare.
    if (c.ok) {
      EXPECT_EQ(r.value(), c.version);
    }
  }
}

}  // namespace
