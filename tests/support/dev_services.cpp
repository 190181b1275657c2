#include "support/dev_services.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fakes {

namespace {

bool in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::string source_path(const std::string& relative) {
  return std::string(QUILLET_SOURCE_DIR) + "/" + relative;
}

std::string missing_dev_tools() {
  std::string missing;
  for (const char* p : {"node", "openssl"}) {
    if (!in_path(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
  }
  return missing.empty() ? "" : "not installed: " + missing;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env,
                           bool capture_stdout) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_text;
  for (auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> cenv, cargv;
  for (auto& s : env_text) cenv.push_back(s.data());
  cenv.push_back(nullptr);
  for (auto& s : argv) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  if (capture_stdout && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  stdout_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  kill_now();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::optional<std::string> ChildProcess::read_line() {
  while (true) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char buf[512];
    ssize_t n = stdout_fd_ < 0 ? 0 : ::read(stdout_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

int ChildProcess::wait() {
  if (pid_ > 0 && !reaped_) {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return status_;
}

void ChildProcess::kill_now() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    wait();
  }
}

DevAccountService::DevAccountService(const std::string& state_dir) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"node", source_path("tools/dev-account-service/server.mjs"),
                               "--state-dir", state_dir},
      std::map<std::string, std::string>{}, true);
  if (!process_->started()) return;
  auto line = process_->read_line();
  if (!line) return;
  auto info = quillet::Json::parse(*line, nullptr, false);
  if (!info.is_object()) return;
  origin = info.value("origin", "");
  control_url = info.value("control", "");
  ca_file = info.value("caFile", "");
  quillet::HttpSettings settings;
  settings.allow_plain_http_loopback = true;
  http_ = quillet::make_curl_http_client(settings);
}

quillet::Json DevAccountService::control(const std::string& method, const std::string& path,
                                         const quillet::Json& body) {
  quillet::HttpRequest req;
  req.method = method;
  req.url = control_url + path;
  if (method == "POST") {
    req.body = body.dump();
    req.headers.emplace_back("Content-Type", "application/json");
  }
  auto res = http_->send(req);
  if (!res.ok()) return quillet::Json{{"error", res.error().message}};
  auto parsed = quillet::Json::parse(res.value().body, nullptr, false);
  return parsed.is_discarded() ? quillet::Json{{"error", "unreadable control reply"}} : parsed;
}

void DevAccountService::fail(const std::string& endpoint, const std::string& mode,
                             quillet::Json extra) {
  extra["endpoint"] = endpoint;
  extra["mode"] = mode;
  control("POST", "/fail", extra);
}

void DevAccountService::reset() {
  control("POST", "/reset");
}

std::vector<quillet::Json> DevAccountService::requests(const std::string& path) {
  std::vector<quillet::Json> out;
  auto all = control("GET", "/requests");
  for (const auto& r : all.value("requests", quillet::Json::array())) {
    if (r.value("path", "") == path) out.push_back(r);
  }
  return out;
}

DevBrowser::DevBrowser(const std::string& url, const std::string& steps,
                       const std::string& log_file, const std::string& ca_file)
    : log_file_(log_file),
      process_({"node", source_path("tools/dev-browser/browser.mjs"), "--steps", steps, "--log",
                log_file, url},
               {{"TAVRIN_DEV_CA_FILE", ca_file}}) {}

std::vector<quillet::Json> DevBrowser::wait() {
  process_.wait();
  std::vector<quillet::Json> out;
  std::ifstream in(log_file_);
  std::string line;
  while (std::getline(in, line)) out.push_back(quillet::Json::parse(line, nullptr, false));
  return out;
}

}  // namespace fakes
