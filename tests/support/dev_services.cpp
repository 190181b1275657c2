/*
 * Runs the Node development tools as child processes on behalf of a test. DevAccountService starts
 * its server, learns the addresses from one JSON line of its output and then steers it over HTTP
 * through control, on which fail, reset and requests are built. DevBrowser reports through a log
 * file that wait reads back.
 */
#include "support/dev_services.h"

#include <fstream>

namespace fakes {

std::string source_path(const std::string& relative) {
  return std::string(QUILLET_SOURCE_DIR) + "/" + relative;
}

// With both programs absent the answer is "not installed: node, openssl".
std::string missing_dev_tools() {
  std::string missing;
  for (const char* p : {"node", "openssl"}) {
    if (!program_on_path(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
  }
  return missing.empty() ? "" : "not installed: " + missing;
}

DevAccountService::DevAccountService(const std::string& state_dir) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"node", source_path("tools/dev-account-service/server.mjs"),
                               "--state-dir", state_dir},
      ChildOptions{.pipe_stdin = false});
  // Each early return leaves origin empty and http_ null, so ok() must hold before control is
  // called.
  if (!process_->started()) return;
  auto line = process_->read_line();
  if (!line) return;
  // With exceptions off, text that does not parse gives a discarded value, which the object check
  // below turns away.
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
  // The body goes out with POST only; for other methods it is ignored.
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
  // Written after the caller's fields, so these two win over the same keys in `extra`.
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
  // A failed control request answers an object with only "error", so the list is then empty.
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
               {.env = {{"TAVRIN_DEV_CA_FILE", ca_file}},
                .pipe_stdin = false,
                .capture_stdout = false}) {}

std::vector<quillet::Json> DevBrowser::wait() {
  // The log is read only once the process has ended, so that no late lines are missed. An
  // unparsable line stays in the result as a discarded value, and a missing log gives an empty
  // list.
  process_.wait();
  std::vector<quillet::Json> out;
  std::ifstream in(log_file_);
  std::string line;
  while (std::getline(in, line)) out.push_back(quillet::Json::parse(line, nullptr, false));
  return out;
}

}  // namespace fakes
