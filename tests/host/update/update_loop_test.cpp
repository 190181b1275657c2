// The background update task: its waits on an injected clock, the status it writes per outcome,
// the pending update stored with ready, the one tray refresh, and the whole task against a local
// HTTPS feed whose answers turn hostile cycle by cycle.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/shared_state.h"
#include "desktop/tray.h"
#include "support/fake_update_service.h"
#include "support/update_fixtures.h"
#include "update/feed_and_package.h"
#include "util/encoding.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::Json;
using quillet::UpdateError;
using quillet::UpdateFailureKind;
using quillet::UpdateStatus;
using K = quillet::UpdateError::Kind;
using S = quillet::UpdateStatus::Kind;

// Turns a status into text, so that a failed comparison is easy to read: {Failed, "", Network}
// gives "failed network" and {Ready, "0.2.0"} gives "ready 0.2.0". The enum values index the two
// arrays, so their order must match the enums, and a new enumerator needs an entry at its place or
// the lookup runs past the end.
std::string describe(const UpdateStatus& s) {
  static const char* kinds[] = {"disabled",    "idle",  "checking", "up_to_date",
                                "downloading", "ready", "failed"};
  static const char* failures[] = {"network", "signature", "release_data", "other"};
  std::string out = kinds[static_cast<int>(s.kind)];
  if (s.kind == S::Downloading || s.kind == S::Ready) out += " " + s.version;
  if (s.kind == S::Failed) out += std::string(" ") + failures[static_cast<int>(s.failure)];
  return out;
}

UpdateStatus failed(UpdateFailureKind kind) {
  return {S::Failed, "", kind};
}

// Copies the status out as text under the lock, so a test can call it while the task is running.
std::string status_of(const fakes::UpdateApp& u) {
  std::lock_guard lock(u.state().mutex);
  return describe(u.state().status);
}

// A syntactically usable key setting (the start-up check does not verify anything with it).
std::string usable_pubkey_setting() {
  // The key has the required 2 + 8 + 32 = 42 bytes. It is encoded as the second line of a key
  // file, and then the whole file is encoded again, which is the form the setting has.
  std::string key = "Ed" + std::string(8, '\x01') + std::string(32, '\x02');
  std::string file = "untrusted comment: test key\n" +
                     quillet::base64_encode(key, quillet::Base64Alphabet::Standard) + "\n";
  return quillet::base64_encode(file, quillet::Base64Alphabet::Standard);
}

// Opens the tray gate and applies a tray state with no session, so a ready update is offered.
void open_gate_with_no_session(fakes::UpdateApp& u) {
  auto gate = u.app->state_of<quillet::TrayGate>();
  // The gate comes first: a tray state applied before the gate changes does not count, and a ready
  // update would then show the disabled item.
  u.app->state_of<quillet::TrayStore>()->set_gate(gate->open, true);
  quillet::update_tray(*u.app, quillet::TrayState{});
}

// Compares whole lines, so the enabled item is not mistaken for the disabled one with the same id.
bool menu_has(const fakes::UpdateApp& u, const std::string& line) {
  auto lines = u.fake().fake_tray()->lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(UpdateFailureTable, EachServiceFailureHasItsKind) {
  struct Case {
    K error;
    UpdateFailureKind kind;
  };
  // The kind matters beyond the text shown: in the loop tests a network failure is tried again
  // after 3600 seconds, while the others wait 21600. A package that answers with an HTTP error
  // counts as network, but a release that is not found counts as release data. Base64 and UTF-8
  // errors count as signature failures.
  const Case cases[] = {
      {K::HttpClient, UpdateFailureKind::Network},
      {K::PackageHttpStatus, UpdateFailureKind::Network},
      {K::Minisign, UpdateFailureKind::Signature},
      {K::Base64, UpdateFailureKind::Signature},
      {K::Utf8, UpdateFailureKind::Signature},
      {K::SignedVersionMismatch, UpdateFailureKind::Signature},
      {K::SignedVersionMissing, UpdateFailureKind::Signature},
      {K::Semver, UpdateFailureKind::ReleaseData},
      {K::FeedJson, UpdateFailureKind::ReleaseData},
      {K::ReleaseNotFound, UpdateFailureKind::ReleaseData},
      {K::UrlParse, UpdateFailureKind::ReleaseData},
      {K::TargetNotFound, UpdateFailureKind::ReleaseData},
      {K::NoEndpoints, UpdateFailureKind::Other},
      {K::InsecureEndpoint, UpdateFailureKind::Other},
      {K::Io, UpdateFailureKind::Other},
      {K::UnsupportedArch, UpdateFailureKind::Other},
      {K::InstallerStart, UpdateFailureKind::Other},
      {K::Other, UpdateFailureKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    EXPECT_EQ(quillet::classify_update_failure({c.error, ""}), c.kind);
  }
}

// Runs the loop on a fake service and a fake clock, so hours of waiting take no real time. The
// configuration needs a usable key, or init_updater would disable updates and start no task.
class UpdateLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_shared<fakes::FakeUpdateService>();
    u_ = fakes::make_update_app(
        service_,
        fakes::config_with_updater(usable_pubkey_setting(), {"https://updates.example/f.json"}));
  }
  // Waits for the task to end; fails (rather than hang) if it does not within a minute.
  void finish(std::future<void>& task) {
    if (task.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the update task did not end";
      // Ends the process, because returning would not end the test: the destructor of a future
      // from std::async blocks until its task is done.
      std::abort();
    }
    // Passes on an exception thrown in the task, which would otherwise be lost with the future.
    task.get();
  }

  std::shared_ptr<fakes::FakeUpdateService> service_;
  std::unique_ptr<fakes::UpdateApp> u_;
};

TEST_F(UpdateLoopTest, StartsWithAWaitOfSixtySecondsAndWaitsPerOutcome) {
  auto clock = u_->clock();
  // init_updater starts the task; the fake app's runtime runs it on this helper thread.
  auto task = std::async(std::launch::async, [&] { quillet::init_updater(*u_->app); });
  ASSERT_TRUE(fakes::await_wait_calls(*clock, 1));
  EXPECT_EQ(clock->waits().at(0), 60s);
  EXPECT_EQ(status_of(*u_), "idle");
  EXPECT_TRUE(service_->builds().empty());
  // The fake clock adds up its steps: after 59 seconds the first wait is still running and no
  // updater has been built, and the last second completes the 60.
  clock->advance(59s);
  EXPECT_EQ(clock->waits().size(), 1u);
  EXPECT_TRUE(service_->builds().empty());
  clock->advance(1s);

  // Describes one cycle by the stage at which it stops: build, check or download. An empty error
  // lets its stage succeed, and found tells whether the check then returns a release, without
  // which there is no download.
  struct Step {
    const char* name;
    std::optional<UpdateError> build_error;
    std::optional<UpdateError> check_error;
    bool found = false;
    std::optional<UpdateError> download_error;
    UpdateStatus status;
    std::chrono::seconds wait;
  };
  // Only the two network rows, the unreachable feed and the package 404, are tried again after an
  // hour (3600s). The others wait six hours (21600s), including the row that simply finds no
  // update.
  const Step steps[] = {
      {"no update", {}, {}, false, {}, {S::UpToDate}, 21600s},
      {"no endpoints",
       UpdateError{K::NoEndpoints},
       {},
       false,
       {},
       failed(UpdateFailureKind::Other),
       21600s},
      {"insecure endpoint",
       UpdateError{K::InsecureEndpoint},
       {},
       false,
       {},
       failed(UpdateFailureKind::Other),
       21600s},
      {"feed unreachable",
       {},
       UpdateError{K::HttpClient},
       false,
       {},
       failed(UpdateFailureKind::Network),
       3600s},
      {"feed not JSON",
       {},
       UpdateError{K::FeedJson},
       false,
       {},
       failed(UpdateFailureKind::ReleaseData),
       21600s},
      {"no release",
       {},
       UpdateError{K::ReleaseNotFound},
       false,
       {},
       failed(UpdateFailureKind::ReleaseData),
       21600s},
      {"package 404",
       {},
       {},
       true,
       UpdateError{K::PackageHttpStatus},
       failed(UpdateFailureKind::Network),
       3600s},
      {"bad signature",
       {},
       {},
       true,
       UpdateError{K::Minisign},
       failed(UpdateFailureKind::Signature),
       21600s},
      {"version not signed",
       {},
       {},
       true,
       UpdateError{K::SignedVersionMissing},
       failed(UpdateFailureKind::Signature),
       21600s},
  };
  std::size_t waits = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    service_->build_results = {step.build_error};
    if (step.check_error) {
      service_->check_results = {quillet::fail(*step.check_error)};
    } else if (step.found) {
      service_->check_results = {std::optional(fakes::make_update_record("0.2.0"))};
    } else {
      // An empty optional is a successful check that found nothing newer, which is not the same as
      // the error set in the first branch.
      service_->check_results = {std::optional<quillet::UpdateRecord>{}};
    }
    if (step.download_error) service_->download_results = {quillet::fail(*step.download_error)};
    // The first row runs on the 60 seconds that have already passed. From the second on, advancing
    // by the whole of the last recorded wait, 3600 or 21600 seconds, lets exactly one more cycle
    // run.
    if (waits > 1) clock->advance(clock->waits().back());
    // The next wait call marks the end of the cycle: by then the status is written and the task
    // sleeps until the clock moves, so the checks below look at a state that nobody changes. The
    // count starts at 1 for the opening wait and stands at 10 after the nine rows.
    ASSERT_TRUE(fakes::await_wait_calls(*clock, ++waits));
    EXPECT_EQ(status_of(*u_), describe(step.status));
    EXPECT_EQ(clock->waits().back(), step.wait);
    EXPECT_FALSE(u_->state().pending.has_value());
  }
  // Each cycle built its own updater from the configuration, with the 600-second timeout.
  auto builds = service_->builds();
  // The rows whose build fails count too, so nine rows make nine builds.
  ASSERT_EQ(builds.size(), std::size(steps));
  for (const auto& b : builds) {
    EXPECT_EQ(b.timeout, 600s);
    EXPECT_EQ(b.current_version, "0.1.1");
    EXPECT_EQ(b.settings.at("endpoints"), Json::array({"https://updates.example/f.json"}));
  }

  service_->check_results = {std::optional(fakes::make_update_record("0.2.0"))};
  service_->download_results = {std::string("bytes")};
  clock->advance(clock->waits().back());
  // A stored update ends the task instead of leading to another wait, so finish can return here.
  finish(task);
  EXPECT_EQ(status_of(*u_), "ready 0.2.0");
}

TEST_F(UpdateLoopTest, StoresTheUpdateWithReadyInOneHoldRefreshesTheTrayOnceAndEnds) {
  auto clock = u_->clock();
  // With the gate open and no session running, a ready update appears as the enabled item at once,
  // so the tray refresh can be seen in the menu.
  open_gate_with_no_session(*u_);
  service_->check_results = {std::optional(fakes::make_update_record("0.2.0"))};
  service_->download_results = {std::string("the package")};
  // Stops the service inside the download, which would otherwise pass too quickly for the middle
  // state to be checked.
  service_->hold_download();
  {
    std::lock_guard lock(u_->state().mutex);
    // update_check_loop is called directly here, so the test sets the idle status that
    // init_updater would have written.
    u_->state().status = {S::Idle};
  }

  auto task = std::async(std::launch::async, [&] { quillet::update_check_loop(*u_->app); });
  ASSERT_TRUE(fakes::await_wait_calls(*clock, 1));
  clock->advance(60s);
  // The status must already say downloading when the service is asked for the package, with
  // nothing pending and nothing offered in the tray.
  service_->await_download_started();
  EXPECT_EQ(status_of(*u_), "downloading 0.2.0");
  EXPECT_FALSE(u_->state().pending.has_value());
  EXPECT_FALSE(menu_has(*u_, "restart-update:Restart to update"));
  // Counted while the download is held, so the increase checked at the end covers only what the
  // task does once the package has arrived.
  int menu_sets = u_->fake().fake_tray()->menu_sets;

  // Whoever sees ready under the lock must find the pending update with it.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Starts before the download is released, so it is already reading when the task moves to ready.
  // Each pass takes the lock once and looks at both fields; if the task wrote them in two holds, a
  // pass in between could count a torn state.
  std::thread watcher([&] {
    while (!done) {
      std::lock_guard lock(u_->state().mutex);
      if (u_->state().status.kind == S::Ready && !u_->state().pending) ++torn;
    }
  });
  service_->release_download();
  finish(task);
  // Set only after the task has ended, so the watcher covers the whole change to ready. It is
  // joined before the counter is read.
  done = true;
  watcher.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(status_of(*u_), "ready 0.2.0");
  ASSERT_TRUE(u_->state().pending.has_value());
  EXPECT_EQ(u_->state().pending->record, fakes::make_update_record("0.2.0"));
  EXPECT_EQ(u_->state().pending->package, "the package");
  EXPECT_EQ(u_->fake().fake_tray()->menu_sets, menu_sets + 1);
  EXPECT_TRUE(menu_has(*u_, "restart-update:Restart to update"));
  // No further cycle: the only wait was the first one.
  EXPECT_EQ(clock->waits().size(), 1u);
  EXPECT_EQ(service_->builds().size(), 1u);
}

// ---- against a local HTTPS feed -----------------------------------------------------------------

int closed_port() {
  // Finds a port on which nothing listens: binding to port 0 lets the system choose a free one,
  // getsockname reads it back, and closing the socket gives it up again. Another process could
  // take the port later, so a caller should use it soon.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return 9;
  }
  close(fd);
  // The socket address holds the port in network byte order, and the URL needs it in the host's.
  return ntohs(addr.sin_port);
}

// Runs the same loop with the real update service against a local feed server, so that HTTPS,
// redirects, parsing and signature checks all take part; only the clock, the app shell and the end
// of the process are replaced.
class LocalFeedLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server, the certificate and the signatures depend on these programs. Skipping in SetUp
    // also keeps the test body from running.
    for (const char* program : {"node", "openssl", "minisign"}) {
      if (!fakes::have_program(program)) GTEST_SKIP() << program << " is not installed";
    }
    root_ = dir_.path() / "feed";
    temp_base_ = dir_.path() / "tmp";
    fs::create_directories(root_ / "linux" / "stable");
    fs::create_directories(root_ / "packages");
    fs::create_directories(temp_base_);
    fakes::make_test_certificate(dir_.path());
    ours_ = fakes::make_minisign_key(dir_.path(), "ours");
    other_ = fakes::make_minisign_key(dir_.path(), "other");
    // Gives the server a routes file to find when it starts. An empty object means no overrides,
    // so the files under the root are served as they are.
    set_routes(Json::object());
    server_ =
        std::make_unique<fakes::DevFeedServer>(root_, dir_.path(), dir_.path() / "requests.log");
    ASSERT_TRUE(server_->running()) << "the feed server did not start";

    quillet::UpdateServiceOptions options;
    // The server's certificate is made for this test, so the client must be told to accept it;
    // otherwise every cycle would end as a network failure.
    options.http.extra_ca_file = (dir_.path() / "cert.pem").string();
    options.platform_key = "linux-x86_64";
    options.temp_base = temp_base_;
    // The loop may only store an update. If it ever started an installer, this would fail the test
    // instead of ending the process.
    options.end_process = [](int) { ADD_FAILURE() << "nothing is installed here"; };
    // Built after the server, whose origin is part of the configured endpoint.
    u_ = fakes::make_update_app(
        quillet::make_update_service(options),
        fakes::config_with_updater(ours_.pubkey_setting,
                                   {server_->origin() + "/linux/stable/latest.json"}));
    open_gate_with_no_session(*u_);
  }

  // Replaces all the overrides at once while the server keeps running. An entry changes how one
  // path is answered, for example with another status or a redirect.
  void set_routes(const Json& routes) { fakes::write_file(root_ / "routes.json", routes.dump()); }
  void write_feed(const Json& feed) {
    fakes::write_file(root_ / "linux" / "stable" / "latest.json", feed.dump());
  }

  // Publishes a package signed by `key` with `comment` and announces `version` for it.
  Json release(const std::string& version, const std::string& comment,
               const fakes::MinisignKey& key,
               const std::string& bytes = "#!/bin/sh\necho installed\n") {
    fs::path package = root_ / "packages" / ("tavrin-" + version + ".run");
    fakes::write_file(package, bytes);
    // Signs the file on disk, so it must be written first. The comment is covered by the signature
    // and carries the version the package was signed for, which the service compares with the
    // announced one.
    std::string sig = fakes::minisign_sign(key, package, comment);
    // Remembers the bytes of the latest release, so that the end of the test can compare them with
    // the stored package.
    package_bytes_ = bytes;
    return Json{
        {"version", version},
        {"notes", "Fixes"},
        {"date", "2026-05-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", "{{origin}}/packages/tavrin-" + version + ".run"},
            {"signature", quillet::base64_encode(sig, quillet::Base64Alphabet::Standard)}}}}}};
  }
  // The good case: our key, and a signed comment that names the same version as the feed.
  Json release(const std::string& version) { return release(version, "version:" + version, ours_); }

  fakes::TempDir dir_;
  fs::path root_, temp_base_;
  fakes::MinisignKey ours_, other_;
  std::unique_ptr<fakes::DevFeedServer> server_;
  std::unique_ptr<fakes::UpdateApp> u_;
  std::string package_bytes_;
};

TEST_F(LocalFeedLoopTest, HostileAndFailingFeedsEndTheirCycleAsTheTableSaysThenAnUpdateIsStored) {
  const std::string feed_path = "/linux/stable/latest.json";
  const std::string package_path = "/packages/tavrin-0.2.0.run";
  // arrange prepares the feed just before its cycle runs. The status and the wait are what the
  // loop must show afterwards.
  struct Step {
    const char* name;
    std::function<void()> arrange;
    UpdateStatus status;
    std::chrono::seconds wait;
  };
  const Step steps[] = {
      {"same version as running", [&] { write_feed(release("0.1.1")); }, {S::UpToDate}, 21600s},
      {"feed answers 204",
       [&] {
         set_routes({{feed_path, {{"status", 204}}}});
       },
       {S::UpToDate},
       21600s},
      {"https redirect to an up-to-date feed",
       [&] {
         // The redirect leads to a feed for 0.1.0, which is older than the running 0.1.1, so it
         // ends like the same version does: up to date.
         fakes::write_file(root_ / "moved.json", release("0.1.0").dump());
         set_routes({{feed_path,
                      {{"status", 302}, {"headers", {{"location", "{{origin}}/moved.json"}}}}}});
       },
       {S::UpToDate},
       21600s},
      {"feed answers 404",
       [&] {
         // A missing feed counts as release data and waits six hours, whereas a missing package,
         // further down, counts as network and is tried again after one.
         set_routes({{feed_path, {{"status", 404}}}});
       },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"feed not JSON", [&] { fakes::write_file(root_ / "linux/stable/latest.json", "<html>"); },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"huge feed",
       [&] {
         // Answers with 2 * 1024 * 1024 = 2097152 bytes. The cycle ends as a network failure, not
         // as the release data failure that unreadable JSON gives.
         set_routes({{feed_path, {{"fill", 2 * 1024 * 1024}}}});
       },
       failed(UpdateFailureKind::Network), 3600s},
      {"feed redirected to http",
       [&] {
         // A redirect away from https fails in the HTTP client, so it counts as network. An http
         // address written in the feed itself is release data instead.
         set_routes(
             {{feed_path,
               {{"status", 302}, {"headers", {{"location", "http://127.0.0.1:9/latest.json"}}}}}});
       },
       failed(UpdateFailureKind::Network), 3600s},
      {"feed redirected to a closed port",
       [&] {
         // The port is looked up when the row runs, not when the table is built, so there is
         // little time for something else to take it.
         std::string to = "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
         set_routes({{feed_path, {{"status", 307}, {"headers", {{"location", to}}}}}});
       },
       failed(UpdateFailureKind::Network), 3600s},
      {"version ../../x",
       [&] {
         // This row and the next ones start from a complete, correctly signed release and damage
         // one field, so nothing else can explain the failure.
         Json f = release("0.2.0");
         f["version"] = "../../x";
         write_feed(f);
       },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"no platforms",
       [&] {
         Json f = release("0.2.0");
         f.erase("platforms");
         write_feed(f);
       },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"no signature",
       [&] {
         Json f = release("0.2.0");
         f["platforms"]["linux-x86_64"].erase("signature");
         write_feed(f);
       },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"no package for this platform",
       [&] {
         // The entry itself stays valid but moves to another platform's key, while the service
         // looks for linux-x86_64.
         Json f = release("0.2.0");
         f["platforms"] = {{"windows-x86_64", f["platforms"]["linux-x86_64"]}};
         write_feed(f);
       },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"http package address",
       [&] {
         Json f = release("0.2.0");
         f["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:9/packages/tavrin-0.2.0.run";
         write_feed(f);
       },
       failed(UpdateFailureKind::ReleaseData), 21600s},
      {"package answers 404",
       [&] {
         // The feed is good and announces a newer version, so the cycle gets past the check and
         // fails only at the download.
         write_feed(release("0.2.0"));
         set_routes({{package_path, {{"status", 404}}}});
       },
       failed(UpdateFailureKind::Network), 3600s},
      {"package redirected to http",
       [&] {
         write_feed(release("0.2.0"));
         set_routes({{package_path,
                      {{"status", 301}, {"headers", {{"location", "http://127.0.0.1:9/p.run"}}}}}});
       },
       failed(UpdateFailureKind::Network), 3600s},
      {"signed by another key", [&] { write_feed(release("0.2.0", "version:0.2.0", other_)); },
       failed(UpdateFailureKind::Signature), 21600s},
      {"tampered package",
       [&] {
         // Written after release has signed the original bytes, so the signature stays genuine but
         // no longer fits the file.
         write_feed(release("0.2.0"));
         fakes::write_file(root_ / "packages/tavrin-0.2.0.run", "#!/bin/sh\necho evil\n");
       },
       failed(UpdateFailureKind::Signature), 21600s},
      {"signed for another version", [&] { write_feed(release("0.2.0", "version:0.3.0", ours_)); },
       failed(UpdateFailureKind::Signature), 21600s},
      {"signature names no version",
       [&] { write_feed(release("0.2.0", "file:tavrin-0.2.0.run", ours_)); },
       failed(UpdateFailureKind::Signature), 21600s},
      {"signature not Base64",
       [&] {
         // The spaces and the colon are not Base64 characters, so decoding fails before there is a
         // signature to verify. That still counts as a signature failure.
         Json f = release("0.2.0");
         f["platforms"]["linux-x86_64"]["signature"] = "untrusted comment: raw text";
         write_feed(f);
       },
       failed(UpdateFailureKind::Signature), 21600s},
  };

  auto clock = u_->clock();
  auto task = std::async(std::launch::async, [&] { quillet::update_check_loop(*u_->app); });
  ASSERT_TRUE(fakes::await_wait_calls(*clock, 1));
  EXPECT_EQ(clock->waits().at(0), 60s);
  EXPECT_FALSE(
      fs::exists(dir_.path() / "requests.log"));  // nothing asked before the first wait ends

  std::size_t waits = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Clears the overrides of the row before, which would otherwise go on answering for their
    // paths. The feed file is not reset, so a row that depends on its content writes it again.
    set_routes(Json::object());
    step.arrange();
    // The clock moves only after the files are in place, as the cycle reads them as soon as its
    // wait ends.
    clock->advance(clock->waits().back());
    ASSERT_TRUE(fakes::await_wait_calls(*clock, ++waits));
    EXPECT_EQ(status_of(*u_), describe(step.status));
    EXPECT_EQ(clock->waits().back(), step.wait);
    EXPECT_FALSE(u_->state().pending.has_value());
    EXPECT_FALSE(menu_has(*u_, "restart-update:Restart to update"));
  }
  // Nothing of any cycle reached the disk.
  EXPECT_TRUE(fs::is_empty(temp_base_));

  // Publishes 0.2.0 once more. This also overwrites the tampered package and the feed with the
  // broken signature left by earlier rows, and shows that twenty cycles without an update do not
  // stop a good one.
  set_routes(Json::object());
  write_feed(release("0.2.0"));
  int menu_sets = u_->fake().fake_tray()->menu_sets;
  clock->advance(clock->waits().back());
  if (task.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the update task did not end after a good release";
    // The future would block in its destructor while the task runs, so a plain failure here would
    // hang the test.
    std::abort();
  }
  EXPECT_EQ(status_of(*u_), "ready 0.2.0");
  ASSERT_TRUE(u_->state().pending.has_value());
  EXPECT_EQ(u_->state().pending->package, package_bytes_);
  EXPECT_EQ(u_->state().pending->record.version, "0.2.0");
  EXPECT_EQ(u_->fake().fake_tray()->menu_sets, menu_sets + 1);
  EXPECT_TRUE(menu_has(*u_, "restart-update:Restart to update"));
  // Still 21, the opening wait and one for each of the twenty rows: the task ended with the stored
  // update and did not wait again.
  EXPECT_EQ(clock->waits().size(), waits);
  EXPECT_TRUE(fs::is_empty(temp_base_));
  std::string log = fakes::read_file(dir_.path() / "requests.log");
  // Takes the log from its last "GET " to the end, which must be the package request and nothing
  // after it: once the package is loaded, the task asks the server for nothing more.
  EXPECT_EQ(log.substr(log.rfind("GET ", log.size() - 2)), "GET " + package_path + "\n");
}

}  // namespace
