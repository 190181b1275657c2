// The update service's parts without the network: the feed format, version order, the updater
// settings, the installer's arguments and the start of the installer from a private file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/update_fixtures.h"
#include "update/feed_and_package.h"

namespace {

namespace fs = std::filesystem;
using quillet::Json;
using quillet::UpdateError;
using K = quillet::UpdateError::Kind;

// The version and platforms go in as raw JSON, so callers write the quotes themselves and can also
// pass a number, as the row "version not a text" does. `extra` must end with a comma or be empty,
// because "platforms" follows it directly.
std::string feed(const std::string& version, const std::string& platforms,
                 const std::string& extra = R"("notes":"Fixes","date":"2026-05-01T12:00:00Z",)") {
  return "{\"version\":" + version + "," + extra + "\"platforms\":" + platforms + "}";
}
// The two platforms differ in both address and signature, so reading the wrong entry changes the
// result that the tests compare.
const std::string kEntry =
    R"({"linux-x86_64":{"url":"https://u.example/p.run","signature":"c2ln"},"windows-x86_64":{"url":"https://u.example/p.exe","signature":"eA=="}})";

// The rows also fix the order of the checks. An older version without an entry for this platform
// gives no update and no error, while a newer one gives TargetNotFound; the version is therefore
// compared before the platform is looked up.
TEST(UpdateFeed, ReadsTheReleaseForThisPlatformWhenStrictlyNewer) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<K> error;  // else: a record when `newer`, none otherwise
    // Read only when no error is expected, so the error rows leave it at its default.
    bool newer = false;
  };
  // Versions are ordered as semantic versions against 0.1.1: 0.1.2-rc.1 is newer, 0.1.1-rc.1 comes
  // before 0.1.1, and build metadata does not count. The "no version" row replaces the nine
  // characters of the quoted key after the opening brace, leaving the rest of the feed intact.
  const Case cases[] = {
      {"newer", feed("\"0.2.0\"", kEntry), {}, true},
      {"newer patch", feed("\"0.1.2\"", kEntry), {}, true},
      {"newer pre-release of the next patch", feed("\"0.1.2-rc.1\"", kEntry), {}, true},
      {"same version", feed("\"0.1.1\"", kEntry), {}, false},
      {"same version with build metadata", feed("\"0.1.1+build.7\"", kEntry), {}, false},
      {"pre-release of the running version", feed("\"0.1.1-rc.1\"", kEntry), {}, false},
      {"older", feed("\"0.0.9\"", kEntry), {}, false},
      {"older, without this platform", feed("\"0.0.9\"", R"({"windows-x86_64":{}})"), {}, false},
      {"without notes and date", feed("\"0.2.0\"", kEntry, ""), {}, true},
      {"malformed JSON", "{\"version\":", K::FeedJson},
      {"not an object", "[1,2]", K::FeedJson},
      {"a duplicated key", R"({"version":"0.2.0","version":"0.3.0","platforms":{}})", K::FeedJson},
      {"no version", feed("\"0.2.0\"", kEntry).replace(1, 9, "\"versio\""), K::FeedJson},
      {"version not a text", feed("2", kEntry), K::FeedJson},
      {"notes not a text", feed("\"0.2.0\"", kEntry, R"("notes":5,)"), K::FeedJson},
      {"date not RFC 3339", feed("\"0.2.0\"", kEntry, R"("date":"yesterday",)"), K::FeedJson},
      {"date of a day that does not exist",
       feed("\"0.2.0\"", kEntry, R"("date":"2026-02-30T00:00:00Z",)"), K::FeedJson},
      {"no platforms", R"({"version":"0.2.0"})", K::FeedJson},
      {"a platform entry not an object", feed("\"0.2.0\"", R"({"linux-x86_64":"x"})"), K::FeedJson},
      {"version ../../x", feed("\"../../x\"", kEntry), K::Semver},
      {"build metadata with a slash", feed("\"1.2.3+../x\"", kEntry), K::Semver},
      {"leading zero", feed("\"1.02.3\"", kEntry), K::Semver},
      {"pre-release with a leading zero", feed("\"1.2.3-01\"", kEntry), K::Semver},
      {"a v in front", feed("\"v1.2.3\"", kEntry), K::Semver},
      {"no entry for this platform",
       feed("\"0.2.0\"", R"({"windows-x86_64":{"url":"https://u/p","signature":"x"}})"),
       K::TargetNotFound},
      {"no url", feed("\"0.2.0\"", R"({"linux-x86_64":{"signature":"x"}})"), K::FeedJson},
      {"no signature", feed("\"0.2.0\"", R"({"linux-x86_64":{"url":"https://u/p"}})"), K::FeedJson},
      {"http package address",
       feed("\"0.2.0\"", R"({"linux-x86_64":{"url":"http://u.example/p","signature":"x"}})"),
       K::UrlParse},
      {"package address that does not parse",
       feed("\"0.2.0\"", R"({"linux-x86_64":{"url":"https://","signature":"x"}})"), K::UrlParse},
      {"relative package address",
       feed("\"0.2.0\"", R"({"linux-x86_64":{"url":"/p.run","signature":"x"}})"), K::UrlParse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Platform and running version are the same for every row, so the body alone decides the
    // outcome.
    auto r = quillet::parse_update_feed(c.body, "linux-x86_64", "0.1.1");
    if (c.error) {
      // An ASSERT, because there is no error to read from a result that succeeded.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, *c.error) << r.error().message;
      continue;
    }
    // Has to come before value() is used; on failure it leaves the test with the message of the
    // unexpected error.
    ASSERT_TRUE(r.ok()) << r.error().message;
    // No update is a successful result holding an empty optional. Checking it here keeps the
    // dereferences below from touching an empty one.
    ASSERT_EQ(r.value().has_value(), c.newer);
    if (c.newer) {
      EXPECT_EQ(r.value()->url, "https://u.example/p.run");
      EXPECT_EQ(r.value()->signature, "c2ln");
    }
  }
}

TEST(UpdateFeed, RecordCarriesTheFeedFields) {
  auto r = quillet::parse_update_feed(feed("\"0.2.0\"", kEntry), "linux-x86_64", "0.1.1");
  ASSERT_TRUE(r.ok());
  // The first check is about the result, this one about the optional inside it; both must hold
  // before the record is read.
  ASSERT_TRUE(r.value());
  // Compares the complete record in the order version, notes, date, address, signature, so a
  // mixed-up or lost field is noticed.
  EXPECT_EQ(*r.value(), (quillet::UpdateRecord{"0.2.0", "Fixes", "2026-05-01T12:00:00Z",
                                               "https://u.example/p.run", "c2ln"}));
}

// Each bad setting is refused while the updater is built, before check() is called, and the kind
// of error tells which setting it was.
TEST(UpdateService, BuildRefusesUnusableSettings) {
  struct Case {
    const char* name;
    Json settings;
    // An empty value stands for a processor that no package is made for; it goes into the
    // service's options, not into the settings.
    std::optional<std::string> platform = "linux-x86_64";
    std::optional<K> error;
  };
  // The smallest settings that build accepts. The test starts no server at this address.
  const Json good = {{"endpoints", {"https://127.0.0.1:1/latest.json"}}, {"pubkey", "x"}};
  // Changes one key in a copy of the good settings, so each row has a single reason to be refused.
  auto with = [&](const char* key, Json value) {
    Json s = good;
    s[key] = std::move(value);
    return s;
  };
  // An absent endpoint list and an empty one give the same error. One http address is enough to
  // refuse the whole list, even with a good https address in front of it.
  const Case cases[] = {
      {"usable", good, "linux-x86_64", std::nullopt},
      {"no endpoints", Json{{"pubkey", "x"}}, "linux-x86_64", K::NoEndpoints},
      {"an empty endpoint list", with("endpoints", Json::array()), "linux-x86_64", K::NoEndpoints},
      {"an http endpoint",
       with("endpoints", {"https://a.example/f.json", "http://a.example/f.json"}), "linux-x86_64",
       K::InsecureEndpoint},
      {"an endpoint that does not parse", with("endpoints", {"not a url"}), "linux-x86_64",
       K::UrlParse},
      {"an endpoint that is not a text", with("endpoints", {5}), "linux-x86_64", K::UrlParse},
      {"requireSignedVersion not a boolean", with("requireSignedVersion", "yes"), "linux-x86_64",
       K::Other},
      {"no package platform for this processor", good, std::nullopt, K::UnsupportedArch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillet::UpdateServiceOptions options;
    options.platform_key = c.platform;
    auto service = quillet::make_update_service(options);
    auto r = service->build({c.settings, "0.1.1", std::chrono::seconds(600)});
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, *c.error) << r.error().message;
    } else {
      EXPECT_TRUE(r.ok()) << r.error().message;
    }
  }
}

// The mode lies under "windows" and may be left out, which means passive. A mode that is unknown
// or not a text is an error and does not fall back to the default.
TEST(UpdateService, InstallerArgumentsFollowTheInstallMode) {
  struct Case {
    const char* name;
    Json settings;
    bool ok;
  };
  const Case cases[] = {
      {"no mode: passive", Json::object(), true},
      {"passive", Json{{"windows", {{"installMode", "passive"}}}}, true},
      {"another mode", Json{{"windows", {{"installMode", "basicUi"}}}}, false},
      {"a mode that is not a text", Json{{"windows", {{"installMode", 1}}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = quillet::installer_arguments(c.settings);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), std::vector<std::string>{"--passive"});
    }
  }
}

// A test installer: records its arguments, its standard input and whether it leads its session.
std::string recording_installer(const fs::path& marker) {
  // The script writes one argument per line, then where its standard input points, then
  // "own-session" if the session id, field 6 of its stat file, equals its own pid. That last test
  // also sets the exit code: a script that does not lead its session ends with a failure. The
  // marker's path stands in single quotes, so it may hold spaces but no single quote.
  return "#!/bin/sh\n"
         "{ printf '%s\\n' \"$@\"; readlink /proc/$$/fd/0; "
         "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session; } > '" +
         marker.string() + "'\n";
}

int wait_exit(int pid) {
  int status = 0;
  // A signal can interrupt waitpid before the child has ended; just that case is tried again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit code of a child that ended by itself, or -1 for one killed by a signal, which no exit
  // code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lists folders as well as files, at every depth, so an empty result means that nothing at all was
// left behind.
std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  return out;
}

TEST(Installer, RunsThePackageFromAPrivateFileWithThePassiveArgument) {
  // The marker goes into a second folder, so that whatever turns up in `base` was written by
  // start_installer.
  fakes::TempDir base, elsewhere;
  fs::path marker = elsewhere.path() / "installer-ran";
  auto started = quillet::start_installer(recording_installer(marker), {"--passive"}, base.path());
  ASSERT_TRUE(started.ok()) << started.error().message;
  // Waiting comes first: the installer runs beside the test, and the marker is complete only when
  // it has ended.
  EXPECT_EQ(wait_exit(started.value().pid), 0);
  // The one argument, an input that cannot block on a terminal, and a session of its own, which
  // detaches the installer from the session of the process that started it.
  EXPECT_EQ(fakes::read_file(marker), "--passive\n/dev/null\nown-session\n");

  // Exactly one new folder holding the one file, both private to this user.
  auto written = entries(base.path());
  ASSERT_EQ(written.size(), 2u);
  fs::path file = started.value().file;
  // The new folder lies directly in the given base, with the file directly inside it.
  EXPECT_EQ(file.parent_path().parent_path(), base.path());
  struct stat st {};
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
  // these would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The file needs the owner's execute bit to be started; group and others get nothing.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The package is written unchanged, and the file is still there after the installer has ended.
  EXPECT_EQ(fakes::read_file(file), recording_installer(marker));
}

TEST(Installer, FailureToStartRemovesWhatWasWritten) {
  fakes::TempDir base;
  struct Case {
    const char* name;
    std::string package;
    fs::path base;
    K error;
  };
  // The first package holds a zero byte, so its length is given; without it the string would stop
  // there. Its literal is split after \x7f because the E that follows is a hex digit and would be
  // read as part of the escape. The last row fails earlier than the others, when the folder is
  // made, hence Io instead of InstallerStart.
  const Case cases[] = {
      {"not an executable format",
       std::string("\x7f"
                   "ELF garbage\0\x01",
                   15),
       base.path(), K::InstallerStart},
      {"an empty package", "", base.path(), K::InstallerStart},
      {"no temporary folder", "#!/bin/sh\n", base.path() / "missing", K::Io},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = quillet::start_installer(c.package, {"--passive"}, c.base);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.error) << r.error().message;
    // Looks at the outer folder in every row, so it also shows that the missing one was not
    // created on the way.
    EXPECT_TRUE(entries(base.path()).empty());
  }
}

// Three installs share one service and one folder: a package that cannot start, a refused mode,
// and a good one. The first two must leave no files and must not end the process.
TEST(Installer, ServiceEndsTheProcessOnlyAfterTheInstallerStarted) {
  fakes::TempDir base, elsewhere;
  fs::path marker = elsewhere.path() / "installer-ran";
  std::vector<int> ended;
  quillet::UpdateServiceOptions options;
  options.platform_key = "linux-x86_64";
  options.temp_base = base.path();
  // Takes the place of the real step, which would end the test program itself. It holds a
  // reference to `ended`, so that list must outlive the calls to install.
  options.end_process = [&](int code) { ended.push_back(code); };
  auto service = quillet::make_update_service(options);

  auto failed = service->install(Json::object(), {}, "not a program");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(entries(base.path()).empty());

  // The package is the working one, so the unknown mode is the only reason for the refusal.
  auto refused = service->install(Json{{"windows", {{"installMode", "quiet"}}}}, {},
                                  recording_installer(marker));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(entries(base.path()).empty());

  auto ok = service->install(Json{{"windows", {{"installMode", "passive"}}}}, {},
                             recording_installer(marker));
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  // Ended exactly once, with code 0. Since the list was empty before this call, the entry comes
  // from the successful start.
  EXPECT_EQ(ended, std::vector<int>{0});
  // The installer is this process's child until the process ends; collect it.
  int status = 0;
  // The test has no pid at hand here and waits for any child. The marker may be read only after
  // this.
  ASSERT_GT(waitpid(-1, &status, 0), 0);
  EXPECT_EQ(fakes::read_file(marker), "--passive\n/dev/null\nown-session\n");
}

}  // namespace

namespace {

// tools/dev-update-feed, as the end-to-end harness uses it: make-feed's key, feed and signed test
// installer, served by serve.js, pass the real service's check, download and verification, and
// the installer records its passive run.
TEST(DevUpdateFeedTool, MakesAFeedThatTheServiceAcceptsAndInstalls) {
  // The tool depends on these programs; where one is absent the test is skipped and does not fail.
  for (const char* program : {"node", "openssl", "minisign", "bash"}) {
    if (!fakes::have_program(program)) GTEST_SKIP() << program << " is not installed";
  }
  fakes::TempDir out;
  // The space in the name is deliberate work for the quoting: the path passes through the tool's
  // command line and into the installer it makes.
  fs::path marker = out.path() / "installer ran";
  auto made = fakes::run_command(
      {std::string(QUILLET_SOURCE_DIR) + "/tools/dev-update-feed/make-feed", out.path().string(),
       "--version", "99.0.0", "--marker", marker.string(), "--platform", "linux-x86_64"});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Started after make-feed has succeeded, because it is given the files that the tool has just
  // written.
  fakes::DevFeedServer server(out.path() / "feed", out.path(), out.path() / "requests.log");
  ASSERT_TRUE(server.running());

  quillet::UpdateServiceOptions options;
  // The feed is served with the tool's own certificate, which the system does not know; without
  // this file the https connection would be refused.
  options.http.extra_ca_file = (out.path() / "cert.pem").string();
  options.platform_key = "linux-x86_64";
  auto service = quillet::make_update_service(options);
  // The key comes from the same make-feed run as the package, so the signature can match. The
  // address must be https, or build would refuse it as an insecure endpoint.
  Json settings = {{"endpoints", {server.origin() + "/linux/stable/latest.json"}},
                   {"pubkey", fakes::read_file(out.path() / "pubkey.txt")},
                   {"requireSignedVersion", true}};
  auto updater = service->build({settings, "0.1.1", std::chrono::seconds(600)});
  ASSERT_TRUE(updater.ok()) << updater.error().message;
  // 99.0.0 is newer than the running 0.1.1, so the check has to find a release.
  auto found = updater.value()->check();
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->version, "99.0.0");
  // Gives the package's bytes only if the signature holds for the key in the settings.
  auto package = updater.value()->download_and_verify(*found.value());
  ASSERT_TRUE(package.ok()) << package.error().message;

  fakes::TempDir base;
  // Called directly instead of through the service's install, which would go on to end the
  // process; it also returns the pid to wait for.
  auto started = quillet::start_installer(package.value(), {"--passive"}, base.path());
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(wait_exit(started.value().pid), 0);
  // Shows that the version asked of the tool reached the installer, and that it was run with the
  // passive argument alone.
  EXPECT_EQ(fakes::read_file(marker), "installed 99.0.0\narg --passive\n");
}

}  // namespace
