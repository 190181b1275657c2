#pragma once
// Real tools for the update tests: temporary folders, running a program, minisign key pairs and
// signatures made by the minisign tool, a certificate made by openssl and the development feed
// server (tools/dev-update-feed/serve.js) on 127.0.0.1.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "update/update_loop.h"
#include "util/clock.h"

namespace fakes {

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string output;  // standard output and standard error together
};
// Runs argv[0] (looked up in PATH) and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);
bool have_program(const std::string& name);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

struct MinisignKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_text;     // the public-key file
  std::string pubkey_setting;  // Base64 of the file: the configuration's "pubkey"
};
// An unencrypted key pair made by `minisign -G -W`.
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name);
// Signs `file` with minisign (prehashed unless `legacy`) and answers the signature file's text.
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                          const std::string& trusted_comment, bool legacy = false);

// A self-signed certificate for 127.0.0.1: dir/cert.pem and dir/key.pem.
void make_test_certificate(const std::filesystem::path& dir);

// node tools/dev-update-feed/serve.js over `root`; stopped when destroyed.
class DevFeedServer {
 public:
  DevFeedServer(const std::filesystem::path& root, const std::filesystem::path& cert_dir,
                const std::filesystem::path& log);
  DevFeedServer(const DevFeedServer&) = delete;
  DevFeedServer& operator=(const DevFeedServer&) = delete;
  bool running() const { return !origin_.empty(); }
  const std::string& origin() const { return origin_; }

 private:
  ChildProcess process_;
  std::string origin_;
};

// Blocks until wait_for has been called `count` times on the clock (the count-th wait has begun).
// A rendezvous with a worker thread; gives up after a minute of real time.
bool await_wait_calls(const quillet::FakeClock& clock, std::size_t count);

// An application with the update state, the tray store and gate, the companion flags, a tray, and
// `service` registered as the update service, built by the fake backend and connected as start-up
// connects it.
struct UpdateApp {
  FakeBackend backend;
  std::shared_ptr<shell::App> app;
  FakeApp& fake() const { return *backend.app; }
  quillet::UpdateState& state() const { return *app->state_of<quillet::UpdateState>(); }
  std::shared_ptr<quillet::FakeClock> clock() const { return backend.app->fake.clock; }
};
std::unique_ptr<UpdateApp> make_update_app(std::shared_ptr<quillet::UpdateService> service,
                                           shell::AppConfig config = load_real_config());
// The repository configuration with the updater's key and endpoints replaced.
shell::AppConfig config_with_updater(const std::string& pubkey_setting,
                                     const std::vector<std::string>& endpoints);

}  // namespace fakes
