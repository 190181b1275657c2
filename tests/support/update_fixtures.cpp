/*
 * Supplies update tests with minisign keys and signatures, a self-signed certificate, a local
 * HTTPS feed run by node, and an app built around a given update service. The key, signature and
 * certificate helpers run outside programs through run_command() and abort when one fails. The
 * steps meet on disk: make_test_certificate() has to fill the folder that DevFeedServer gets as
 * cert_dir before the server starts.
 */
#include "support/update_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/links.h"
#include "app/shared_state.h"
#include "companion/window_control.h"
#include "desktop/tray.h"
#include "util/encoding.h"

namespace fakes {

namespace fs = std::filesystem;

CommandResult run_command(const std::vector<std::string>& argv) {
  ChildProcess child(argv, {.merge_stderr = true});
  CommandResult result;
  if (!child.started()) return result;
  // A program that reads its input then sees the end of it instead of waiting for a person to
  // type.
  child.close_stdin();
  // Output is drained before the wait; a child blocked on a full pipe would never exit.
  result.output = child.read_all();
  int status = child.wait();
  // A child ended by a signal has no exit code and is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_program(const std::string& name) {
  return program_on_path(name);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// -W makes a key without a password, so nothing prompts, and -f overwrites files of that name.
// pubkey_setting is the base64 of the whole .pub file, comment line included, not of the key line
// alone.
MinisignKey make_minisign_key(const fs::path& dir, const std::string& name) {
  MinisignKey key;
  key.public_file = dir / (name + ".pub");
  key.secret_file = dir / (name + ".key");
  auto r = run_command({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s",
                        key.secret_file.string()});
  if (r.exit_code != 0) {
    std::fprintf(stderr, "minisign -G failed: %s\n", r.output.c_str());
    std::abort();
  }
  key.public_text = read_file(key.public_file);
  key.pubkey_setting = quillet::base64_encode(key.public_text, quillet::Base64Alphabet::Standard);
  return key;
}

// The signature is left beside the file, "a.tar" giving "a.tar.minisig", and its text is returned.
// With an empty trusted_comment, minisign puts in its own default.
std::string minisign_sign(const MinisignKey& key, const fs::path& file,
                          const std::string& trusted_comment, bool legacy) {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",          "-s", key.secret_file.string(),
                                   "-m",       file.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  auto r = run_command(argv);
  if (r.exit_code != 0) {
    std::fprintf(stderr, "minisign -S failed: %s\n", r.output.c_str());
    std::abort();
  }
  return read_file(sig);
}

// The address is also given as a subjectAltName, since TLS clients check an IP address against
// that entry. -nodes leaves the key unencrypted, so it loads without a passphrase.
void make_test_certificate(const fs::path& dir) {
  auto r = run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days",
                        "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (r.exit_code != 0) {
    std::fprintf(stderr, "openssl failed: %s\n", r.output.c_str());
    std::abort();
  }
}

DevFeedServer::DevFeedServer(const fs::path& root, const fs::path& cert_dir, const fs::path& log)
    // Standard input is the server's lifeline: it stops when the pipe closes with this object.
    : process_({"node", std::string(QUILLET_SOURCE_DIR) + "/tools/dev-update-feed/serve.js",
                "--root", root.string(), "--cert", (cert_dir / "cert.pem").string(), "--key",
                (cert_dir / "key.pem").string(), "--log", log.string(), "--stdin-lifeline"}) {
  if (!process_.started()) return;
  auto line = process_.read_line();
  // origin_ is set only when the first line printed is an address of the expected form; a failed
  // start or any other line leaves it untouched.
  if (line && line->rfind("https://127.0.0.1:", 0) == 0) origin_ = *line;
}

// Polls every millisecond against the real steady clock, because the fake one does not measure how
// long this thread has waited. Gives up after a minute.
bool await_wait_calls(const quillet::FakeClock& clock, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (clock.waits().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::unique_ptr<UpdateApp> make_update_app(std::shared_ptr<quillet::UpdateService> service,
                                           shell::AppConfig config) {
  // The backend lives inside this heap object, so its address stays the same when the result is
  // handed to the caller.
  auto out = std::make_unique<UpdateApp>();
  shell::Builder builder;
  builder.service(std::move(service));
  builder.register_state([](shell::StateRegistry& r) { quillet::register_shared_state(r); });
  auto built = builder.build(out->backend, std::move(config), nullptr, {});
  if (!built.ok()) std::abort();
  out->app = std::move(built.value());
  quillet::connect_subsystems(*out->app, std::make_shared<quillet::UserDataOwner>());
  if (!quillet::create_tray(*out->app).ok()) std::abort();
  return out;
}

shell::AppConfig config_with_updater(const std::string& pubkey_setting,
                                     const std::vector<std::string>& endpoints) {
  // Starts from the real configuration and changes just these two updater settings, so the rest is
  // what the app itself runs with.
  shell::AppConfig config = load_real_config();
  config.plugins["updater"]["pubkey"] = pubkey_setting;
  config.plugins["updater"]["endpoints"] = endpoints;
  return config;
}

}  // namespace fakes
