#pragma once
// The development account service and the development browser (tools/, Node) as subprocesses
// of a test. Tests skip when node or openssl is missing.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "support/child_process.h"
#include "util/json.h"

namespace fakes {

// Empty when the programs the development tools need are installed; else what is missing.
std::string missing_dev_tools();

class DevAccountService {
 public:
  // Starts tools/dev-account-service with its state (certificates) in `state_dir`.
  explicit DevAccountService(const std::string& state_dir);

  bool ok() const { return !origin.empty(); }
  std::string origin;  // https://127.0.0.1:port
  std::string control_url;
  std::string ca_file;

  // A control request; answers the reply's JSON (an object with "error" when it failed).
  quillet::Json control(const std::string& method, const std::string& path,
                        const quillet::Json& body = quillet::Json::object());
  void fail(const std::string& endpoint, const std::string& mode,
            quillet::Json extra = quillet::Json::object());
  void reset();  // as at start: no failures, nothing held or recorded, no sessions
  std::vector<quillet::Json> requests(const std::string& path);

 private:
  std::unique_ptr<ChildProcess> process_;
  std::shared_ptr<quillet::HttpClient> http_;
};

// One run of tools/dev-browser for `url`; its log lines come back from wait().
class DevBrowser {
 public:
  DevBrowser(const std::string& url, const std::string& steps, const std::string& log_file,
             const std::string& ca_file);
  std::vector<quillet::Json> wait();

 private:
  std::string log_file_;
  ChildProcess process_;
};

std::string source_path(const std::string& relative);

}  // namespace fakes
