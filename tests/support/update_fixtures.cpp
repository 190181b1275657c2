#include "support/update_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tray.h"
#include "util/encoding.h"
#include "windows.h"

extern char** environ;

namespace fakes {

namespace fs = std::filesystem;

CommandResult run_command(const std::vector<std::string>& argv) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  CommandResult result;
  if (rc != 0) {
    close(pipefd[0]);
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) result.output.append(buf, static_cast<std::size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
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

DevFeedServer::DevFeedServer(const fs::path& root, const fs::path& cert_dir, const fs::path& log) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);  // closes when this process goes
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv = {
      "node",
      std::string(QUILLET_SOURCE_DIR) + "/tools/dev-update-feed/serve.js",
      "--root",
      root.string(),
      "--cert",
      (cert_dir / "cert.pem").string(),
      "--key",
      (cert_dir / "key.pem").string(),
      "--log",
      log.string(),
      "--stdin-lifeline"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  if (rc != 0) {
    close(out[0]);
    close(in[1]);
    return;
  }
  pid_ = pid;
  lifeline_ = in[1];
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  if (line.rfind("https://127.0.0.1:", 0) == 0) origin_ = line;
}

DevFeedServer::~DevFeedServer() {
  if (lifeline_ >= 0) close(lifeline_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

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
  auto out = std::make_unique<UpdateApp>();
  shell::Builder builder;
  builder.service(std::move(service));
  builder.manage(std::make_shared<quillet::UpdateState>())
      .manage(std::make_shared<quillet::TrayStore>())
      .manage(std::make_shared<quillet::TrayGate>())
      .manage(std::make_shared<quillet::ZukiWindowState>());
  auto built = builder.build(out->backend, std::move(config), nullptr, {});
  if (!built.ok()) std::abort();
  out->app = std::move(built.value());
  if (!quillet::create_tray(*out->app).ok()) std::abort();
  return out;
}

shell::AppConfig config_with_updater(const std::string& pubkey_setting,
                                     const std::vector<std::string>& endpoints) {
  shell::AppConfig config = load_real_config();
  config.plugins["updater"]["pubkey"] = pubkey_setting;
  config.plugins["updater"]["endpoints"] = endpoints;
  return config;
}

}  // namespace fakes
