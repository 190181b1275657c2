// The account-service client without a network: origin validation, request bodies, the token
// reply checks, the start address, the installation identity and the device description.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/api.h"
#include "support/fake_system_info.h"
#include "support/fault_vfs_files.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "util/encoding.h"

namespace {

using namespace quillet;
using namespace quillet::auth;
namespace fs = std::filesystem;

// The result column holds either the normalised origin or the exact error message, so one string
// comparison covers accepted and rejected rows alike. A changed error text therefore fails here
// even when the decision behind it stays the same.
TEST(ParseApiOrigin, NormalisesAcceptedOriginsAndNamesTheFirstBrokenRule) {
  struct Case {
    const char* text;
    bool allow_local_http;
    const char* result;  // the origin, or the error message
  };
  const char* kNotUrl = "API origin is not a URL";
  const char* kNoHost = "API origin has no host";
  const char* kHttps = "API origin must be https (plain http only for 127.0.0.1 in development)";
  const char* kBare = "API origin must be scheme://host[:port] with nothing else";
  const Case cases[] = {
      {"https://accounts.example.com", false, "https://accounts.example.com"},
      {"https://accounts.example.com/", false, "https://accounts.example.com"},
      {"  https://accounts.example.com \t\n", false, "https://accounts.example.com"},
      {"\xE2\x80\x83https://accounts.example.com\xC2\xA0", false, "https://accounts.example.com"},
      {"https://Accounts.Example.COM", false, "https://accounts.example.com"},
      {"HTTPS://accounts.example.com", false, "https://accounts.example.com"},
      {"https://accounts.example.com:443", false, "https://accounts.example.com"},
      {"https://accounts.example.com:8443/", false, "https://accounts.example.com:8443"},
      {"https://127.0.0.1:40123", false, "https://127.0.0.1:40123"},
      {"https://[::1]:9000", false, "https://[::1]:9000"},
      {"https://accounts.example.com/v1", false, kBare},
      {"https://accounts.example.com/?", false, kBare},
      {"https://accounts.example.com?x=1", false, kBare},
      {"https://accounts.example.com#", false, kBare},
      {"https://accounts.example.com#top", false, kBare},
      {"https://user@accounts.example.com", false, kBare},
      {"https://user:pw@accounts.example.com", false, kBare},
      {"http://127.0.0.1:8080", false, kHttps},
      {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080"},
      {"http://localhost:8080", true, kHttps},
      {"http://accounts.example.com", false, kHttps},
      {"ftp://accounts.example.com", false, kHttps},
      {"accounts.example.com", false, kNotUrl},
      {"", false, kNotUrl},
      {"https://exa mple.com", false, kNotUrl},
      {"https://b\xC3\xA4r.example", false, kNotUrl},
      {"https://", false, kNotUrl},
      {"mailto:accounts@example.com", false, kNoHost},
      {"urn:isbn:0451450523", false, kNoHost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_api_origin(c.text, c.allow_local_http);
    // Success and failure are folded into one string, so a row that is accepted by mistake shows
    // the origin it produced in the failure output.
    std::string got = r.ok() ? r.value() : r.error().text;
    EXPECT_EQ(got, c.result);
  }
}

// The prefix comes from the build's macro, so the rows follow the configured value. The row for a
// short token cuts the prefix to three characters and needs a prefix longer than that, or the cut
// would leave it whole and equal to the accepted "prefix only" row.
const char* kPrefix = QUILLET_REFRESH_TOKEN_PREFIX;

// The braces are added last, so a row can append further members such as a user to the field list
// before the object is closed.
std::string reply(const std::string& fields) {
  return "{" + fields + "}";
}
// Returns the members without braces, all valid, so that a row can spoil or extend a single thing.
// The caller's refresh token is pasted in unescaped and must not contain a quote or a backslash.
std::string good_fields(const std::string& refresh = std::string(QUILLET_REFRESH_TOKEN_PREFIX) +
                                                     "abc") {
  return R"("token_type":"Bearer","access_token":"at","expires_in":3600,"refresh_token":")" +
         refresh + R"(","refresh_expires_at":"2026-03-01T00:00:00Z")";
}

// The status is judged before the body: 401 gives Unauthorized even for text that is not JSON, and
// 302 or 500 gives Invalid even with a perfect body. Within a 200 reply, unknown keys and trailing
// JSON white space are tolerated, but a repeated "user" key is refused instead of letting one of
// the two win. A user may be absent or null; one that is present needs an id.
TEST(ReadTokenResponse, AcceptsOnlyReplicesThatPassEveryCheck) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::optional<ApiErrorKind> error;  // none: accepted
  };
  const Case cases[] = {
      {"plain reply", 200, reply(good_fields()), std::nullopt},
      {"with a user", 200, reply(good_fields() + R"(,"user":{"id":"u","email":null})"),
       std::nullopt},
      {"user null", 200, reply(good_fields() + R"(,"user":null)"), std::nullopt},
      {"unknown keys", 200, reply(good_fields() + R"(,"scope":"x","user":{"id":"u","extra":1})"),
       std::nullopt},
      {"prefix only", 200, reply(good_fields(kPrefix)), std::nullopt},
      {"trailing white space", 200, reply(good_fields()) + " \r\n\t", std::nullopt},
      {"401 whatever the body", 401, "not json", ApiErrorKind::Unauthorized},
      {"302 not followed", 302, reply(good_fields()), ApiErrorKind::Invalid},
      {"500", 500, reply(good_fields()), ApiErrorKind::Invalid},
      {"lower-case bearer", 200, reply(R"("token_type":"bearer")" + good_fields().substr(22)),
       ApiErrorKind::Invalid},
      {"empty access token", 200,
       reply(R"("token_type":"Bearer","access_token":"","expires_in":1,"refresh_token":")" +
             std::string(kPrefix) + R"(","refresh_expires_at":"x")"),
       ApiErrorKind::Invalid},
      {"short refresh token", 200, reply(good_fields(std::string(kPrefix).substr(0, 3))),
       ApiErrorKind::Invalid},
      {"other prefix", 200, reply(good_fields("zzz_abc")), ApiErrorKind::Invalid},
      {"negative expires_in", 200,
       reply(R"("token_type":"Bearer","access_token":"a","expires_in":-1,"refresh_token":")" +
             std::string(kPrefix) + R"(","refresh_expires_at":"x")"),
       ApiErrorKind::Invalid},
      {"fractional expires_in", 200,
       reply(R"("token_type":"Bearer","access_token":"a","expires_in":1.5,"refresh_token":")" +
             std::string(kPrefix) + R"(","refresh_expires_at":"x")"),
       ApiErrorKind::Invalid},
      {"no refresh_expires_at", 200,
       reply(R"("token_type":"Bearer","access_token":"a","expires_in":1,"refresh_token":")" +
             std::string(kPrefix) + "\""),
       ApiErrorKind::Invalid},
      {"user twice", 200, reply(good_fields() + R"(,"user":{"id":"a"},"user":{"id":"b"})"),
       ApiErrorKind::Invalid},
      {"user without id", 200, reply(good_fields() + R"(,"user":{"email":"e"})"),
       ApiErrorKind::Invalid},
      {"email a number", 200, reply(good_fields() + R"(,"user":{"id":"u","email":5})"),
       ApiErrorKind::Invalid},
      {"trailing garbage", 200, reply(good_fields()) + "x", ApiErrorKind::Invalid},
      {"array", 200, "[]", ApiErrorKind::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_token_response(c.status, c.body);
    if (c.error) {
      // The assertion leaves the test at once, because reading the error of an accepted reply on
      // the next line would make no sense. The rows after it are then not run.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.ok());
    }
  }
}

// The lifetime is 2^64 - 1, the largest unsigned 64-bit value. A signed integer cannot hold it and
// a double would round it up to 2^64, so the exact comparison shows that the number passes through
// neither.
TEST(ReadTokenResponse, KeepsTheUserAndAVeryLongLifetime) {
  auto r = read_token_response(
      200,
      R"({"token_type":"Bearer","access_token":"at","expires_in":18446744073709551615,"refresh_token":")" +
          std::string(kPrefix) +
          R"(x","refresh_expires_at":"2026-03-01T00:00:00Z","user":{"id":"u1","display_name":"Ann"}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().expires_in, 18446744073709551615ull);
  ASSERT_TRUE(r.value().user);
  // The reply has no email key, which must read as no email and not as an empty string.
  EXPECT_EQ(*r.value().user, (UserInfo{"u1", std::nullopt, "Ann"}));
}

// The bodies are compared as text, not as parsed JSON, so key order and the lack of white space
// are part of the check.
TEST(RequestBodies, AreCompactWithTheirKeysInFixedOrder) {
  // The fields are filled by position. The missing OS version must be sent as an explicit null,
  // not left out, and the quotes in the device name must come out escaped.
  TokenRequest t{"tac_code",     "verifier",   "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a",
                 "desk \"one\"", std::nullopt, "0.1.1"};
  EXPECT_EQ(
      token_request_json(t).dump(),
      R"({"app_code":"tac_code","code_verifier":"verifier","installation_id":"0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a",)"
      R"("device_name":"desk \"one\"","os_version":null,"app_version":"0.1.1"})");
  EXPECT_EQ(refresh_request_json("id", "trt_x").dump(),
            R"({"installation_id":"id","refresh_token":"trt_x"})");
}

TEST(SignInStartUrl, ListsTheFiveParametersFormEncoded) {
  // The installation identity travels as device_id. The redirect address is a value inside the
  // query, so its colons and slashes must be escaped, while the "-" and "_" of the challenge and
  // state pass unchanged.
  EXPECT_EQ(
      sign_in_start_url("https://a.example", "CH-_a", "ST_b", "http://127.0.0.1:5000/callback",
                        "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a"),
      "https://a.example/v1/auth/google/"
      "start?code_challenge=CH-_a&code_challenge_method=S256&state=ST_b"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&device_id=0d6c4a4e-8b7e-4f55-a5b1-"
      "1f0c2f3e4d5a");
  // Form encoding differs from plain percent-encoding: a space becomes "+", "*" stays and "~" is
  // escaped. Non-ASCII text is escaped byte by byte, so the two UTF-8 bytes of one letter give
  // %C3%A9.
  EXPECT_EQ(form_urlencode("a b*-._~/\xC3\xA9"), "a+b*-._%7E%2F%C3%A9");
}

// The steps are order-dependent: controls go, the ends are trimmed, the text is cut, and the ends
// are trimmed again. "ab  cd" with a limit of 3 is cut to "ab" and one space, then becomes "ab".
// When nothing is left the result is no value, which lets a caller choose a fallback.
TEST(CleanText, RemovesControlsTrimsAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"  desk-1  ", 100, "desk-1"},
      {"de\x01sk\x7F\xC2\x85-1", 100, "desk-1"},  // C0, DEL and C1 controls go
      {"\x01\x02 \t\n", 100, std::nullopt},
      {"", 100, std::nullopt},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
      {"ab  cd", 3, "ab"},                                  // trimmed again after the cut
      {std::string(150, 'x'), 100, std::string(100, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_text(c.text, c.max), c.result);
  }
}

// PRETTY_NAME wins over NAME, and NAME is joined with VERSION_ID when there is no pretty name; ID
// alone gives no version. A host name that is missing, not UTF-8 or empty after cleaning becomes
// "Linux PC", whereas a missing OS version stays empty because the request can carry null. The
// host is cut to 100 characters and the version to 64.
TEST(DeviceInfo, DescribesThisComputerWithFallbacks) {
  struct Case {
    const char* name;
    std::optional<std::string> host;
    std::optional<std::string> release;
    std::string device_name;
    std::optional<std::string> os_version;
  };
  const Case cases[] = {
      {"plain", "desk", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=Debian\n", "desk",
       "Debian GNU/Linux 12 (bookworm)"},
      {"name and version", "desk", "# comment\nNAME='Arch Linux'\nVERSION_ID=rolling\n", "desk",
       "Arch Linux rolling"},
      {"escapes", "desk", "PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"\n", "desk", "Say \"hi\" $x"},
      {"no release", "desk", std::nullopt, "desk", std::nullopt},
      {"release without names", "desk", "ID=debian\n", "desk", std::nullopt},
      {"controls only", "\x01 \x02", std::nullopt, "Linux PC", std::nullopt},
      {"not UTF-8", "d\xFFsk", std::nullopt, "Linux PC", std::nullopt},
      {"no host name", std::nullopt, std::nullopt, "Linux PC", std::nullopt},
      {"long", std::string(120, 'h'), "PRETTY_NAME=" + std::string(80, 'r') + "\n",
       std::string(100, 'h'), std::string(64, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeSystemInfo system;
    system.host = c.host;
    system.release = c.release;
    DeviceInfo info = device_info(system, "0.1.1");
    EXPECT_EQ(info.device_name, c.device_name);
    EXPECT_EQ(info.os_version, c.os_version);
    EXPECT_EQ(info.app_version, "0.1.1");
  }
}

class InstallationId : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random name gives each test its own folder, so runs side by side cannot see each other's
    // identity file.
    dir_ = fs::temp_directory_path() / ("quillet-install-" + uuid_v4());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / "installation.json"; }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the code under test opens it. Opening also truncates, which lets a loop write one case over
  // another.
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(InstallationId, CreatesTheFileWhenMissing) {
  auto sub = dir_ / "a" / "b";
  auto id = load_or_create_installation_id(sub);
  ASSERT_TRUE(id.ok()) << id.error().text;
  EXPECT_TRUE(is_lower_hyphenated_uuid(id.value()));
  // In the 8-4-4-4-12 layout, index 14 (8+1+4+1) is the version digit and index 19 (14+4+1) the
  // variant digit. A random UUID has 4 in the first and one of 8, 9, a or b in the second.
  EXPECT_EQ(id.value()[14], '4');
  EXPECT_TRUE(std::string("89ab").find(id.value()[19]) != std::string::npos);
  std::ifstream in(sub / "installation.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // The exact bytes are fixed: two-space indent, version first and no newline at the end.
  EXPECT_EQ(ss.str(), "{\n  \"version\": 1,\n  \"installation_id\": \"" + id.value() + "\"\n}");
  EXPECT_FALSE(fs::exists(sub / "installation.json.tmp"));

  auto again = load_or_create_installation_id(sub);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), id.value());
}

// A power cut may keep a rename whose file's bytes never reached the disk, or lose a name whose
// folder was not synced: either would give the next start a new identity.
TEST_F(InstallationId, ANewIdentityIsOnTheDiskBeforeItIsReported) {
  fakes::RecordingFileSystem files(dir_);
  auto id = load_or_create_installation_id(dir_ / "a" / "b");
  ASSERT_TRUE(id.ok()) << id.error().text;
  // Paths are relative to the test folder, with "." for the folder itself. Each new folder is
  // followed by a sync of its parent, the file is synced before the rename and its folder after
  // it. Moving the file's sync behind the rename could leave the final name pointing at incomplete
  // bytes.
  EXPECT_EQ(files.calls(), (std::vector<std::string>{
                               "mkdir a",
                               "sync .",
                               "mkdir a/b",
                               "sync a",
                               "write a/b/installation.json.tmp",
                               "sync a/b/installation.json.tmp",
                               "rename a/b/installation.json.tmp a/b/installation.json replace",
                               "sync a/b",
                           }));
  // A usable file is only read.
  files.clear();
  ASSERT_TRUE(load_or_create_installation_id(dir_ / "a" / "b").ok());
  EXPECT_TRUE(files.calls().empty());
}

TEST_F(InstallationId, KeepsAUsableFileByteForByte) {
  // An upper-case identity, reordered keys, an unknown key and trailing white space are all
  // usable. The identity is returned in lower case, but the file must not be rewritten just to
  // tidy it.
  const std::string text =
      "{\"installation_id\" : \"0D6C4A4E-8B7E-4F55-A5B1-1F0C2F3E4D5A\",\n\t\"version\":1, "
      "\"note\": [1]}  \n";
  write(text);
  auto id = load_or_create_installation_id(dir_);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id.value(), "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a");
  EXPECT_EQ(read(), text);
}

TEST_F(InstallationId, ReplacesUnusableContent) {
  // Each row breaks one rule, among them a repeated key, a version written as 1.0 instead of the
  // integer 1, an identity without hyphens and text after the object.
  const char* cases[] = {
      R"({"version": 2, "installation_id": "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a"})",
      R"({"version": 1, "installation_id": "0d6c4a4e-8b7e-1f55-a5b1-1f0c2f3e4d5a"})",  // version-1
                                                                                       // UUID
      R"({"version": 1, "installation_id": "0d6c4a4e8b7e4f55a5b11f0c2f3e4d5a"})",
      R"({"version": 1})",
      R"({"version": 1, "installation_id": "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a"} x)",
      R"({"version": 1, "version": 1, "installation_id": "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a"})",
      R"({"version": 1.0, "installation_id": "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a"})",
      "{not json",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    write(text);
    auto id = load_or_create_installation_id(dir_);
    ASSERT_TRUE(id.ok());
    EXPECT_NE(id.value(), "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a");
    // This shows that the file was really rewritten. The rows whose own identity is spelled
    // differently from the constant above depend on it, since the inequality would hold for them
    // anyway.
    EXPECT_EQ(read(), "{\n  \"version\": 1,\n  \"installation_id\": \"" + id.value() + "\"\n}");
  }
}

// A file that is there but cannot be read is not a missing identity: replacing it would lose the
// installation's registration because of a passing fault.
TEST_F(InstallationId, AReadFailureIsAnErrorAndReplacesNothing) {
  fs::create_directories(file());  // reading a directory fails with EISDIR, also for root
  auto id = load_or_create_installation_id(dir_);
  EXPECT_FALSE(id.ok());
  EXPECT_TRUE(fs::is_directory(file()));
  // No temporary file may remain either, so the failed read must not leave a half-made replacement
  // behind.
  EXPECT_FALSE(fs::exists(dir_ / "installation.json.tmp"));
}

// What another process may have put under the identity's name or its temporary name. Nothing is
// read or written through a link, nothing waits on a FIFO or reads without end, and the file the
// app is left with is this user's own regular file that nobody else may read (0600).
TEST_F(InstallationId, PlantedFilesAreNeitherFollowedNorWaitedOnAndTheResultIsPrivate) {
  // This text would be accepted in an ordinary file, so a new identity points to how the file was
  // planted and not to what it says.
  const std::string usable =
      R"({"version": 1, "installation_id": "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a"})";
  const std::string victim_text = "a file the app must not touch";
  struct Case {
    const char* name;  // the file planted under
    fakes::Plant what;
    bool keeps_identity;  // the planted identity is used (else a new one replaces it)
  };
  // A file that others can merely read keeps its identity, but must still end up as 0600, so its
  // mode is tightened or the file rewritten. The rows for the temporary name start without an
  // identity file and so expect a new one.
  const Case cases[] = {
      {"installation.json", fakes::Plant::Link, false},
      {"installation.json", fakes::Plant::LinkToZero, false},
      {"installation.json", fakes::Plant::Fifo, false},
      {"installation.json", fakes::Plant::Endless, false},
      {"installation.json", fakes::Plant::OtherOwner, false},
      {"installation.json", fakes::Plant::OpenMode, false},
      {"installation.json", fakes::Plant::ReadableMode, true},
      {"installation.json.tmp", fakes::Plant::Link, false},
      {"installation.json.tmp", fakes::Plant::Fifo, false},
      {"installation.json.tmp", fakes::Plant::OtherOwner, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + fakes::plant_name(c.what));
    fakes::TempDir home;
    const fs::path folder = home / "app";
    fs::create_directories(folder);
    const fs::path victim = home / "victim";
    std::ofstream(victim) << victim_text;
    // Some plants need rights the current user may lack, such as giving a file to another owner.
    // Such a row is reported and skipped, so a passing run does not prove that every row ran.
    if (!fakes::plant(c.what, folder / c.name, victim, usable)) {
      std::printf("skipped: %s cannot be planted by this user\n", fakes::plant_name(c.what));
      continue;
    }
    auto id = load_or_create_installation_id(folder);
    ASSERT_TRUE(id.ok()) << id.error().text;
    EXPECT_EQ(id.value() == "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a", c.keeps_identity);
    const fs::path file = folder / "installation.json";
    struct stat st {};
    // lstat does not follow links, so a link left under the name would be seen as a link and fail
    // the regular-file check, even if its target were a regular file.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (!c.keeps_identity) {
      EXPECT_EQ(fakes::read_text(file),
                "{\n  \"version\": 1,\n  \"installation_id\": \"" + id.value() + "\"\n}");
    }
    // symlink_status looks at the name itself. A plain exists would follow a dangling link and
    // report that nothing is there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "installation.json.tmp")));
    EXPECT_EQ(fakes::read_text(victim), victim_text);
  }
}

// A regular file stands where a parent folder is needed, which fails for root too, unlike a folder
// without write permission. The caller must get an error and not an identity that was never
// stored.
TEST_F(InstallationId, AFolderThatCannotBeCreatedIsAnError) {
  std::ofstream(dir_ / "plain-file") << "x";
  auto id = load_or_create_installation_id(dir_ / "plain-file" / "app");
  EXPECT_FALSE(id.ok());
}

}  // namespace
